// Helpers shared by the effect tests: machines built from rows as a module
// section would hold them, stereo buffers, and a three-machine song that runs
// an effect through the engine fed by a scripted test signal.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/machine.h"
#include "engine/mixer.h"
#include "engine/module_format.h"
#include "engine/module_writer.h"
#include "machines/synth/synth_machine.h"
#include "tests/fixtures.h"

namespace zeb::test {

inline uint32_t Bits(float x) { return std::bit_cast<uint32_t>(x); }
inline float FromBits(uint32_t bits) { return std::bit_cast<float>(bits); }

// The rows laid out column by column, as a section's pattern is stored.
inline std::vector<uint8_t> ColumnMajor(const std::vector<Row>& rows) {
  const size_t columns = rows.empty() ? 0 : rows[0].size();
  std::vector<uint8_t> pattern(columns * rows.size());
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < columns; ++c) pattern[c * rows.size() + r] = rows[r][c];
  return pattern;
}

// A machine of kind M built from rows; `applied` of them already taken.
template <class M>
std::unique_ptr<M> MakeEffect(const std::vector<Row>& rows, int applied = 1) {
  const std::vector<uint8_t> pattern = ColumnMajor(rows);
  auto machine = std::make_unique<M>(static_cast<int32_t>(rows.size()), pattern.data());
  for (int i = 0; i < applied; ++i) machine->ApplyRow();
  return machine;
}

// Interleaved stereo frames; Left/Right index a frame's samples.
struct Stereo {
  std::vector<float> samples;
  explicit Stereo(int frames, float fill = 0.0f) : samples(2 * static_cast<size_t>(frames), fill) {}
  int Frames() const { return static_cast<int>(samples.size() / 2); }
  float& Left(int n) { return samples.at(2 * static_cast<size_t>(n)); }
  float& Right(int n) { return samples.at(2 * static_cast<size_t>(n) + 1); }
  float* data() { return samples.data(); }
};

// Runs `machine` over the whole buffer in blocks of at most `block` frames.
template <class M>
void ProcessInBlocks(M& machine, Stereo& buffer, int block) {
  for (int start = 0; start < buffer.Frames(); start += block)
    machine.ProcessBlock(buffer.data() + 2 * static_cast<size_t>(start), std::min(block, buffer.Frames() - start));
}

// A generator that plays a fixed stream of interleaved samples, block after
// block, then silence. It takes the place of a synth slot once the song is
// loaded, so the effect under test gets a signal the placeholders can't give.
class ScriptedSource final : public Machine {
 public:
  explicit ScriptedSource(std::vector<float> samples) : samples_(std::move(samples)) {}
  void ApplyRow() override {}
  bool ProcessBlock(float* buffer, int frames) override {
    for (int k = 0; k < 2 * frames; ++k) buffer[k] = next_ < samples_.size() ? samples_[next_++] : 0.0f;
    return true;
  }
  std::unique_ptr<MachineState> SaveState() const override { return SaveCopy(*this); }
  void RestoreState(const MachineState& saved) override {
    *this = static_cast<const CopiedState<ScriptedSource>&>(saved).machine;
  }

 private:
  std::vector<float> samples_;
  size_t next_ = 0;
};

// Song of three machines: master (0) <- effect (2) <- source (1), both gains
// 255 (exactly 1.0). The source occupies a synth slot whose window keeps it
// running up to tick sourceLastTick - 1.
struct EffectChain {
  static constexpr int kSource = 1;
  static constexpr int kEffect = 2;

  std::unique_ptr<Engine> engine;
  std::vector<float> master;  // every mixed frame, interleaved
  std::vector<int> tickFrames;

  EffectChain(uint8_t effectType, std::vector<Row> effectRows, std::vector<float> source, int ticks,
              uint16_t sourceLastTick = 65535) {
    ModuleDesign design = MinimalDesign(ticks);
    MachineDesign synth;
    synth.type = kSynth;
    synth.trackCount = 1;
    synth.lastActiveTick = sourceLastTick;
    synth.rows = {UnchangedRow(ColumnCount(kSynth, 1))};
    MachineDesign effect;
    effect.type = effectType;
    effect.rows = std::move(effectRows);
    design.machines.push_back(synth);
    design.machines.push_back(effect);
    design.connections = {{kSource, kEffect, 255}, {kEffect, 0, 255}};
    engine = StartTestEngine(WriteModule(design));
    engine->machines[kSource] = std::make_unique<ScriptedSource>(std::move(source));
    std::vector<float> out(2 * static_cast<size_t>(kMachineBufferFrames));
    for (int t = 0; t < ticks; ++t) {
      BeginTick(*engine);
      const int frames = engine->samplesPerTick;
      Mix(*engine, out.data(), frames);
      master.insert(master.end(), out.begin(), out.begin() + 2 * frames);
      tickFrames.push_back(frames);
    }
  }

  template <class M>
  M& Effect() {
    return static_cast<M&>(*engine->machines[kEffect]);
  }
};

}  // namespace zeb::test
