// Drum machine and sampler costs, in nanoseconds per frame, on blocks of one
// tick of the embedded tempo (3,891 frames).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dsp/tables.h"
#include "machines/drums/drum_machine.h"
#include "machines/sampler/gsm_codec.h"
#include "machines/sampler/sampler_machine.h"

namespace {

constexpr int kTickFrames = 3891;

// All three layers sounding on every frame: each block retriggers them with
// long envelopes.
void BM_DrumMachineAllLayers(benchmark::State& state) {
  zeb::DspContext dsp;
  dsp.Build();
  zeb::DrumMachine drums(0, nullptr, dsp);
  const uint8_t row[zeb::DrumColumn::kCount] = {48, 3, 255, 224, 255, 64, 48, 128, 255, 224, 255, 64, 255, 240};
  std::copy(std::begin(row), std::end(row), drums.parameters.begin());
  std::vector<float> buffer(2 * kTickFrames);
  for (auto _ : state) {
    drums.parameters[zeb::DrumColumn::kToneTrigger] = 200;
    drums.parameters[zeb::DrumColumn::kBlendTrigger] = 200;
    drums.parameters[zeb::DrumColumn::kNoiseTrigger] = 200;
    benchmark::DoNotOptimize(drums.ProcessBlock(buffer.data(), kTickFrames));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTickFrames);
}
BENCHMARK(BM_DrumMachineAllLayers);

// One track with both voices playing: a note every tick, so voice A plays on
// and voice B restarts, on a wave far longer than a tick.
void BM_SamplerTrackTwoVoices(benchmark::State& state) {
  std::vector<int16_t> pcm(60 * zeb::kGsmBlockSamples);
  for (size_t j = 0; j < pcm.size(); ++j) pcm[j] = static_cast<int16_t>((j * 97) % 20000 - 10000);
  std::vector<uint8_t> data = zeb::WriteWaveBlock({zeb::EncodeWave(0, 22050, pcm)});
  const uint8_t note[] = {70, 0, 128, 255, 255};  // column-major, one row
  data.insert(data.end(), std::begin(note), std::end(note));
  auto sampler = std::make_unique<zeb::SamplerMachine>(1, data.data(), 1);
  std::vector<float> buffer(2 * kTickFrames);
  for (auto _ : state) {
    sampler->rowCursor = 0;
    sampler->ApplyRow();
    benchmark::DoNotOptimize(sampler->ProcessBlock(buffer.data(), kTickFrames));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTickFrames);
}
BENCHMARK(BM_SamplerTrackTwoVoices);

}  // namespace
