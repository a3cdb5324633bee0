// Whole renders, as times real time, by thread count:
//   BM_EmbeddedSong  the song compiled into the programs, every tick;
//   BM_Workload      a synthesis workload like the ones other engines are
//                    measured with: two synths of eight tracks, each track
//                    one long note (sixteen voices sounding all 60 s),
//                    unison 8, saw / square / saw at equal volume with small
//                    transpositions, a resonant low-pass whose cutoff a filter
//                    envelope and an LFO move every sample, both synths
//                    straight into the master.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/module_format.h"
#include "engine/module_writer.h"
#include "engine/engine.h"
#include "machines/synth/synth_machine.h"
#include "renderer/embedded_module.h"
#include "engine/tick_loop.h"

namespace {

using zeb::SynthMachine;
using C = SynthMachine::Column;

constexpr int kWorkloadTicks = 680;  // 60 s at 3,891 frames a tick

zeb::MachineDesign WorkloadSynth(int transposition) {
  zeb::Row sound(SynthMachine::kParameterCount + 8, 0);
  sound[C::kUnison] = 8;
  const uint8_t waveforms[3] = {zeb::kSaw, zeb::kSquare, zeb::kSaw};
  for (int k = 0; k < 3; ++k) {
    sound[C::kWaveform0 + 3 * k] = waveforms[k];
    sound[C::kVolume0 + 3 * k] = 150;
    sound[C::kTranspose0 + 3 * k] = static_cast<uint8_t>(128 + transposition + (k == 1 ? 7 : k == 2 ? -12 : 0));
  }
  sound[C::kDetune] = 90;
  sound[C::kFilterType] = zeb::kLowPass;
  sound[C::kCutoff] = 120;
  sound[C::kResonance] = 80;
  sound[C::kAmpAttack] = 2;
  sound[C::kAmpSustainLevel] = 200;
  sound[C::kAmpSustainTime] = 254;  // 25.4 s, then a new note keeps the voice going
  sound[C::kAmpRelease] = 20;
  sound[C::kFilterAttack] = 150;
  sound[C::kFilterDecay] = 200;
  sound[C::kFilterSustainLevel] = 100;
  sound[C::kFilterSustainTime] = 254;
  sound[C::kEnvelopeDepth] = 180;
  sound[C::kLfoRate] = 60;
  sound[C::kLfoDepth] = 150;
  sound[C::kSpread] = 60;
  sound[C::kGlide] = 1;  // a note on a sounding voice holds it, restarting its sustain
  zeb::MachineDesign synth;
  synth.type = zeb::kSynth;
  synth.trackCount = 8;
  synth.rows.assign(kWorkloadTicks, zeb::UnchangedRow(SynthMachine::kParameterCount + 8));
  synth.rows[0] = sound;
  // Every track one long note, struck again each 20 s (glide mode holds
  // the sounding voice) so that it never releases: sixteen voices sound
  // from start to end.
  const uint8_t notes[8] = {0x31, 0x35, 0x38, 0x3C, 0x41, 0x45, 0x48, 0x4C};
  for (int tick = 0; tick < kWorkloadTicks; tick += 226)
    for (int t = 0; t < 8; ++t) synth.rows[tick][SynthMachine::kNotes + t] = notes[t];
  for (auto& row : synth.rows)
    for (int t = 0; t < 8; ++t)
      if (row[SynthMachine::kNotes + t] == zeb::kNoChange) row[SynthMachine::kNotes + t] = 0;
  return synth;
}

std::vector<uint8_t> WorkloadModule() {
  zeb::ModuleDesign design;
  design.beatsPerMinute = 170;
  design.ticksPerBeat = 4;
  design.songLength = kWorkloadTicks;
  design.machines = {zeb::MasterDesign(200, 255, 255), WorkloadSynth(0), WorkloadSynth(2)};
  design.connections = {{1, 0, 255}, {2, 0, 255}};
  return zeb::WriteModule(design);
}

// Renders the module once per iteration on `threads` threads and reports
// seconds of audio per second of wall time.
void RenderWhole(benchmark::State& state, const std::vector<uint8_t>& module) {
  const int threads = static_cast<int>(state.range(0));
  double audioSeconds = 0, wallSeconds = 0;
  for (auto _ : state) {
    auto engine = std::make_unique<zeb::Engine>();
    std::string error;
    if (!zeb::StartEngine(*engine, module, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    zeb::SetRenderThreads(*engine, threads);
    const auto start = std::chrono::steady_clock::now();
    int64_t frames = 0;
    zeb::RenderTicks(*engine, engine->songLength, [&](const zeb::TickBlock& block) {
      frames += block.frames;
      return true;
    });
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    audioSeconds += static_cast<double>(frames) / zeb::kSampleRate;
  }
  state.counters["x_real_time"] = audioSeconds / wallSeconds;
  state.counters["audio_s"] = audioSeconds / static_cast<double>(state.iterations());
}

void BM_EmbeddedSong(benchmark::State& state) {
  static const std::vector<uint8_t> module(zeb::EmbeddedModule().begin(), zeb::EmbeddedModule().end());
  RenderWhole(state, module);
}
BENCHMARK(BM_EmbeddedSong)->ArgName("threads")->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Workload(benchmark::State& state) {
  static const std::vector<uint8_t> module = WorkloadModule();
  RenderWhole(state, module);
}
BENCHMARK(BM_Workload)->ArgName("threads")->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
