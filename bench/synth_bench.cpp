// Synth voice cost in nanoseconds per voice-frame, by unison count and waveform.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "machines/synth/synth_machine.h"

namespace {

using zeb::SynthMachine;
using C = SynthMachine::Column;

// Runs 15 cases, unison 1, 8 or 32 times five waveforms. All three oscillators share the waveform
// and volume 200 and have transpose bytes 128, 135 and 142. The single note, 0x41, goes to the
// first notes column of a one-track machine.
void BM_SynthVoice(benchmark::State& state) {
  const int unison = static_cast<int>(state.range(0));
  const int waveform = static_cast<int>(state.range(1));
  std::vector<uint8_t> row(30, 0);
  row[C::kUnison] = static_cast<uint8_t>(unison);
  for (int k = 0; k < 3; ++k) {
    row[C::kWaveform0 + 3 * k] = static_cast<uint8_t>(waveform);
    row[C::kVolume0 + 3 * k] = 200;
    row[C::kTranspose0 + 3 * k] = static_cast<uint8_t>(128 + 7 * k);
  }
  row[C::kDetune] = 120;
  row[C::kFilterType] = zeb::kLowPass;
  row[C::kCutoff] = 150;
  row[C::kResonance] = 60;
  row[C::kAmpSustainLevel] = 200;
  row[C::kAmpSustainTime] = 254;
  row[C::kEnvelopeDepth] = 170;
  row[C::kLfoRate] = 40;
  row[C::kLfoDepth] = 140;
  row[C::kSpread] = 60;
  row[C::kNotes] = 0x41;
  zeb::DspContext dsp;
  SynthMachine synth(1, row.data(), 1, dsp);
  synth.ApplyRow();
  constexpr int kFrames = 3891;
  std::vector<float> buffer(2 * kFrames);
  for (auto _ : state) {
    // Resetting only voice 0's amp envelope before each block keeps the note held for the whole
    // run, so every iteration measures a sounding voice.
    synth.voices[0].ampEnvelope.position = 0;  // keep the note sounding
    synth.ProcessBlock(buffer.data(), kFrames);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  // kIsRate divides the frame count by the elapsed time, and kInvert turns that into seconds per
  // frame of the one voice played. For example, 3,891 frames in 39 µs read as about 10 ns.
  state.counters["ns_per_voice_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SynthVoice)
    ->ArgNames({"unison", "waveform"})
    ->ArgsProduct({{1, 8, 32}, {zeb::kSine, zeb::kSaw, zeb::kSquare, zeb::kNoise, zeb::kTriangle}});

}  // namespace
