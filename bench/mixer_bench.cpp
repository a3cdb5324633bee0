// Mixer and conversion costs, in nanoseconds per frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/mixer.h"

namespace {

// Runs over one tick of interleaved stereo, 2 × 3,891 floats, reported as 3,891 frames. The
// destination is never reset, so it grows by 0.25 × 0.266666681 on every iteration.
void BM_AccumulateScaled(benchmark::State& state) {
  std::vector<float> source(2 * 3891, 0.25f), destination(2 * 3891, 0.0f);
  for (auto _ : state) {
    zeb::AccumulateScaled(source.data(), destination.data(), 0.266666681f, 2 * 3891);
    benchmark::DoNotOptimize(destination.data());
  }
  state.SetItemsProcessed(state.iterations() * 3891);
}
BENCHMARK(BM_AccumulateScaled);

// Converts a constant 0.5 input with 254 as the first argument; DoNotOptimize keeps the output
// from being discarded.
void BM_ConvertToPcm(benchmark::State& state) {
  std::vector<float> input(2 * 3891, 0.5f);
  std::vector<int16_t> output(2 * 3891);
  for (auto _ : state) {
    zeb::ConvertToPcm(254, input.data(), output.data(), 2 * 3891);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(state.iterations() * 3891);
}
BENCHMARK(BM_ConvertToPcm);

}  // namespace
