// Effect machines, in nanoseconds per stereo frame: one tick of 3,891 frames
// (170 bpm, 4 ticks per beat) per iteration, with settings from the embedded
// song and a signal that keeps every line and filter busy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/module_writer.h"
#include "machines/effects/delay.h"
#include "machines/effects/distortion.h"
#include "machines/effects/equalizer.h"
#include "machines/effects/filter.h"
#include "machines/effects/flanger.h"
#include "machines/effects/reverb.h"

namespace {

constexpr int kTickFrames = 3891;

template <class M>
std::unique_ptr<M> Configured(const zeb::Row& row) {
  // One row: the column-major pattern is the row itself.
  auto machine = std::make_unique<M>(1, row.data());
  machine->ApplyRow();
  return machine;
}

std::vector<float> Signal() {
  std::vector<float> samples(2 * kTickFrames);
  for (size_t k = 0; k < samples.size(); ++k)
    samples[k] = static_cast<float>(0.5 * std::sin(k * 0.0131) + 0.25 * std::sin(k * 0.917));
  return samples;
}

template <class M>
void RunEffect(benchmark::State& state, const zeb::Row& row) {
  auto machine = Configured<M>(row);
  const std::vector<float> input = Signal();
  std::vector<float> buffer(input.size());
  for (auto _ : state) {
    // Fresh input each tick, as the mixer hands over; the copy is a small
    // part of the cost and keeps the effect from feeding on its own output.
    buffer = input;
    machine->ProcessBlock(buffer.data(), kTickFrames);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * kTickFrames);
}

void BM_Distortion(benchmark::State& state) { RunEffect<zeb::DistortionMachine>(state, {90, 3, 12}); }
BENCHMARK(BM_Distortion);

void BM_Delay(benchmark::State& state) {
  RunEffect<zeb::DelayMachine>(state, {254, 254, 192, 192, 35, 46, 254, 254, 102, 102});
}
BENCHMARK(BM_Delay);

void BM_Reverb(benchmark::State& state) { RunEffect<zeb::ReverbMachine>(state, {254, 106, 237, 15, 32}); }
BENCHMARK(BM_Reverb);

void BM_Filter(benchmark::State& state) { RunEffect<zeb::FilterMachine>(state, {2, 141, 142}); }
BENCHMARK(BM_Filter);

void BM_Equalizer(benchmark::State& state) {
  RunEffect<zeb::EqualizerMachine>(state, {128, 149, 128, 25, 160, 17, 204, 208, 160});
}
BENCHMARK(BM_Equalizer);

void BM_Flanger(benchmark::State& state) { RunEffect<zeb::FlangerMachine>(state, {72, 254, 1}); }
BENCHMARK(BM_Flanger);

}  // namespace
