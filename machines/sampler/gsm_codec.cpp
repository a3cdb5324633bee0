/*
 * Converts between 16-bit PCM and 65-byte GSM blocks, each holding two frames of 160 samples. One
 * decoder or encoder serves the whole call, so prediction state runs on from block to block.
 */
#include "machines/sampler/gsm_codec.h"

#include <algorithm>
#include <array>

#include "machines/sampler/gsm_decoder.h"
#include "machines/sampler/gsm_encoder.h"
#include "machines/sampler/gsm_frame.h"

namespace zeb {

// Ties this file's block constants to the frame layout: 65 bytes per block, and two 160-sample
// frames making 320 samples.
static_assert(gsm610::kBlockBytes == kGsmBlockBytes && 2 * gsm610::kFrameSamples == kGsmBlockSamples &&
              gsm610::kFrameSamples == kGsmFrameSamples);

size_t DecodeGsmBlocks(std::span<const uint8_t> stored, std::span<int16_t> out) {
  // For example, 200 bytes and room for 1000 samples give min(3, 3) = 3 blocks, so 960 samples.
  const size_t blocks = std::min(stored.size() / kGsmBlockBytes, out.size() / kGsmBlockSamples);
  gsm610::GsmDecoder decoder;
  gsm610::GsmFrame first;
  gsm610::GsmFrame second;
  for (size_t b = 0; b < blocks; ++b) {
    gsm610::UnpackBlock(stored.data() + b * kGsmBlockBytes, first, second);
    int16_t* samples = out.data() + b * kGsmBlockSamples;
    decoder.Decode(first, samples);
    decoder.Decode(second, samples + kGsmFrameSamples);
  }
  return blocks * kGsmBlockSamples;
}

std::vector<uint8_t> EncodeGsmBlocks(std::span<const int16_t> pcm) {
  // Rounds up: 321 samples make 2 blocks, and the second holds one sample followed by zeros from
  // the fill below.
  const size_t blocks = (pcm.size() + kGsmBlockSamples - 1) / kGsmBlockSamples;
  std::vector<uint8_t> stored(blocks * kGsmBlockBytes, 0);
  gsm610::GsmEncoder encoder;
  gsm610::GsmFrame first;
  gsm610::GsmFrame second;
  std::array<int16_t, kGsmBlockSamples> samples;
  for (size_t b = 0; b < blocks; ++b) {
    const size_t from = b * kGsmBlockSamples;
    samples.fill(0);
    std::copy_n(pcm.data() + from, std::min<size_t>(kGsmBlockSamples, pcm.size() - from), samples.begin());
    encoder.Encode(samples.data(), first);
    encoder.Encode(samples.data() + kGsmFrameSamples, second);
    gsm610::PackBlock(first, second, stored.data() + b * kGsmBlockBytes);
  }
  return stored;
}

}  // namespace zeb
