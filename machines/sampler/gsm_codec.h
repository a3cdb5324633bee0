// GSM 06.10 in the block layout of WAVE_FORMAT_GSM610 ("WAV49"): every
// 65-byte block carries two full-rate frames of 160 samples, the first in 32
// bytes and a half, the second in the remaining 32 and a half, 320 samples in
// all. The codec is zeb's own fixed-point GSM 06.10 (gsm_encoder.h,
// gsm_decoder.h), bit-exact with libgsm's; this file walks the block layout.
//
// The codec keeps prediction state from frame to frame, so a wave is decoded
// (and encoded) as one stream, start to end, with a fresh state per wave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/constants.h"

namespace zeb {

inline constexpr int kGsmFrameSamples = 160;  // samples of one of its two frames

// Decodes whole blocks of `stored` into `out`, as many as both sides allow:
// a trailing partial block is dropped, and decoding stops where `out` has no
// room for another 320 samples. Any bytes decode (the layout carries no
// check bits), so damaged data gives noise, never a failure. Returns the
// number of samples written from the start of `out`.
size_t DecodeGsmBlocks(std::span<const uint8_t> stored, std::span<int16_t> out);

// Encodes 16-bit mono PCM into blocks; the last block is padded with silence.
// An empty input gives no blocks.
std::vector<uint8_t> EncodeGsmBlocks(std::span<const int16_t> pcm);

}  // namespace zeb
