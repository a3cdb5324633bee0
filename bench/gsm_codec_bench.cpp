// GSM 06.10 decoding (at load) and encoding (in the song compiler), zeb's
// codec next to libgsm, the reference it matches to the bit: nanoseconds
// per sample on 100 blocks (32,000 samples) of a tone with noise.
#include <benchmark/benchmark.h>
#include <gsm.h>

#include <cmath>
#include <vector>

#include "machines/sampler/gsm_codec.h"

namespace {

// Builds 100 blocks of samples, the same on every run because the generator always starts from 1.
// A 12,000-amplitude tone is mixed with noise: the linear congruential state's top 16 bits, read
// as a signed int16 and divided by 16, stay within about ±2,048. The sum therefore stays within
// ±14,048 and fits int16 without wrapping.
std::vector<int16_t> TestSignal() {
  std::vector<int16_t> pcm(100 * zeb::kGsmBlockSamples);
  uint32_t state = 1;
  for (size_t j = 0; j < pcm.size(); ++j) {
    state = state * 1664525u + 1013904223u;
    const double tone = 12000.0 * std::sin(0.03 * static_cast<double>(j));
    pcm[j] = static_cast<int16_t>(tone + static_cast<int16_t>(state >> 16) / 16);
  }
  return pcm;
}

// Returns a libgsm handle in WAV49 mode, where each stored block holds two 160-sample frames. The
// handle tracks which half of a block comes next, so calls must come in pairs and in order. The
// caller must destroy the handle.
gsm Wav49() {
  gsm handle = gsm_create();
  int one = 1;
  gsm_option(handle, GSM_OPT_WAV49, &one);
  return handle;
}

// The signal is encoded once, outside the timed loop, so only decoding is measured. The output is
// sized as stored blocks times samples per block: for example, 100 blocks give 32,000 samples.
void BM_GsmDecodeZeb(benchmark::State& state) {
  const std::vector<uint8_t> stored = zeb::EncodeGsmBlocks(TestSignal());
  std::vector<int16_t> pcm(stored.size() / zeb::kGsmBlockBytes * zeb::kGsmBlockSamples);
  for (auto _ : state) benchmark::DoNotOptimize(zeb::DecodeGsmBlocks(stored, pcm));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pcm.size()));
}
BENCHMARK(BM_GsmDecodeZeb);

// The handle is created and destroyed inside each iteration, so its setup cost is counted too.
// ClobberMemory keeps the writes into pcm from being optimized away.
void BM_GsmDecodeLibgsm(benchmark::State& state) {
  std::vector<uint8_t> stored = zeb::EncodeGsmBlocks(TestSignal());
  std::vector<int16_t> pcm(stored.size() / zeb::kGsmBlockBytes * zeb::kGsmBlockSamples);
  for (auto _ : state) {
    gsm handle = Wav49();  // a fresh state per wave, as the engine decodes
    for (size_t b = 0; b < stored.size() / zeb::kGsmBlockBytes; ++b) {
      gsm_decode(handle, stored.data() + b * zeb::kGsmBlockBytes, pcm.data() + b * zeb::kGsmBlockSamples);
      // Second frame of the block: it is read from byte 33 of the block and written from sample
      // 160.
      gsm_decode(handle, stored.data() + b * zeb::kGsmBlockBytes + 33, pcm.data() + b * zeb::kGsmBlockSamples + 160);
    }
    gsm_destroy(handle);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pcm.size()));
}
BENCHMARK(BM_GsmDecodeLibgsm);

// Each iteration returns a fresh vector, so allocating the encoded bytes is part of the measured
// cost.
void BM_GsmEncodeZeb(benchmark::State& state) {
  const std::vector<int16_t> pcm = TestSignal();
  for (auto _ : state) benchmark::DoNotOptimize(zeb::EncodeGsmBlocks(pcm));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pcm.size()));
}
BENCHMARK(BM_GsmEncodeZeb);

void BM_GsmEncodeLibgsm(benchmark::State& state) {
  std::vector<int16_t> pcm = TestSignal();
  std::vector<uint8_t> stored(pcm.size() / zeb::kGsmBlockSamples * zeb::kGsmBlockBytes);
  for (auto _ : state) {
    gsm handle = Wav49();
    for (size_t b = 0; b < pcm.size() / zeb::kGsmBlockSamples; ++b) {
      gsm_encode(handle, pcm.data() + b * zeb::kGsmBlockSamples, stored.data() + b * zeb::kGsmBlockBytes);
      // Second frame of the block: it is written at byte 32 of the block, unlike the decode loop's
      // 33.
      gsm_encode(handle, pcm.data() + b * zeb::kGsmBlockSamples + 160, stored.data() + b * zeb::kGsmBlockBytes + 32);
    }
    gsm_destroy(handle);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pcm.size()));
}
BENCHMARK(BM_GsmEncodeLibgsm);

}  // namespace
