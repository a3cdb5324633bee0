// A small song with a sampler and a drum machine, both routed to the master:
// built with the module writer, loaded by the engine and mixed tick by tick.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/mixer.h"
#include "engine/module_format.h"
#include "machines/drums/drum_machine.h"
#include "machines/sampler/sampler_machine.h"
#include "tests/fixtures.h"
#include "tests/wave_fixtures.h"

namespace zeb {
namespace drums_sampler_song_test {

constexpr int kTicks = 4;

std::vector<uint8_t> DrumsAndSamplerModule() {
  ModuleDesign design = test::MinimalDesign(kTicks);
  MachineDesign sampler;
  sampler.type = kSampler;
  sampler.trackCount = 1;
  sampler.block = WriteWaveBlock({test::StandardWave(0), test::StandardWave(1, 40)});
  sampler.rows = {{65, 0, 255, 255, 255}, {0, 0, 0, 255, 255}, {70, 1, 128, 255, 255}, {0, 0, 0, 255, 255}};
  MachineDesign drums;
  drums.type = kDrums;
  Row first = {48, 3, 32, 224, 96, 64, 48, 128, 32, 224, 96, 64, 16, 240, 240, 0, 240};
  Row snare = UnchangedRow(DrumColumn::kCount);
  snare[DrumColumn::kBlendTrigger] = 200;
  drums.rows = {first, UnchangedRow(DrumColumn::kCount), snare, UnchangedRow(DrumColumn::kCount)};
  design.machines.push_back(sampler);  // 1
  design.machines.push_back(drums);    // 2
  design.connections = {{1, 0, 255}, {2, 0, 255}};
  return WriteModule(design);
}

uint64_t Fnv1a(const float* values, size_t count) { return test::Fnv1a(values, sizeof(float) * count); }

bool Heard(const float* buffer, size_t count) {
  for (size_t k = 0; k < count; ++k)
    if (buffer[k] != 0.0f) return true;
  return false;
}

TEST(DrumsAndSamplerSong, BothMachinesAreHeardInTheMaster) {
  const std::vector<uint8_t> module = DrumsAndSamplerModule();
  auto song = test::StartTestEngine(module);
  ASSERT_TRUE(song);
  ASSERT_EQ(song->samplesPerTick, 3891);
  // Per tick, a hash of the master's floats: pins the exact output and says
  // which tick moved.
  const uint64_t golden[kTicks] = {0x25940cdea9f313cdull, 0x09a6956413539691ull, 0x6877cf5729fe7015ull,
                                   0x173ca1866e250fa1ull};
  std::vector<float> output(2 * 3891);
  for (int tick = 0; tick < kTicks; ++tick) {
    SCOPED_TRACE(tick);
    BeginTick(*song);
    const int frames = song->samplesPerTick;
    const size_t count = 2 * static_cast<size_t>(frames);
    Mix(*song, output.data(), frames);
    const float* sampler = song->MachineBuffer(1);
    const float* drums = song->MachineBuffer(2);
    EXPECT_TRUE(Heard(sampler, count));
    EXPECT_TRUE(Heard(drums, count));
    // Gain 255 is exactly 1: the master is the sum, sampler first.
    for (size_t k = 0; k < count; ++k)
      ASSERT_EQ(output[k], static_cast<float>(static_cast<double>(sampler[k]) + drums[k])) << "sample " << k;
    EXPECT_EQ(Fnv1a(output.data(), count), golden[tick]);
  }
}

}  // namespace drums_sampler_song_test
}  // namespace zeb
