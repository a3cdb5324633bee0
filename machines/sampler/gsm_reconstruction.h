// What the GSM 06.10 encoder and decoder both compute from the coded
// parameters: the reflection coefficients of the short-term filters,
// interpolated from frame to frame, and the regular-pulse excitation of a
// subframe. The encoder runs the decoder's half to predict from exactly
// what the decoder will have.
#pragma once

#include <array>
#include <cstdint>

#include "machines/sampler/gsm_frame.h"

namespace zeb::gsm610 {

// QLB: the long-term prediction gains that bc codes, Q15.
inline constexpr std::array<int16_t, 4> kLtpGains = {3277, 11469, 21299, 32767};

// The log-area ratio quantiser, ratio by ratio: LARc = A x LAR + B, scaled,
// kept within MIC..-MIC-1 and stored less MIC, so every code is positive.
inline constexpr std::array<int16_t, 8> kLarScale = {20480, 20480, 20480, 20480, 13964, 15360, 8534, 9036};  // A
inline constexpr std::array<int16_t, 8> kLarOffset = {0, 0, 2048, -2560, 94, -1792, -341, -1144};            // B
inline constexpr std::array<int16_t, 8> kLarLowest = {-32, -32, -16, -16, -8, -8, -4, -4};                   // MIC

// The reflection coefficients change over a frame's first 40 samples in
// three steps from last frame's towards this frame's, which hold from
// sample 40 on: segment s covers samples kSegmentStart[s] up to the next.
inline constexpr int kSegments = 4;
inline constexpr std::array<int, kSegments + 1> kSegmentStart = {0, 13, 27, 40, 160};

using ReflectionCoefficients = std::array<int16_t, 8>;  // rp, Q15

// The decoded log-area ratios (LARpp) of this frame and the last.
struct LogAreaRatioPair {
  std::array<int16_t, 8> previous{};
  std::array<int16_t, 8> current{};

  // Moves this frame's ratios to `previous` and decodes the new ones.
  void Decode(const std::array<int16_t, 8>& coded);
  // The coefficients for one segment of the frame.
  ReflectionCoefficients ForSegment(int segment) const;
};

// The block maximum's exponent (-4..6) and mantissa (0..7) as the decoder
// sees them, with xmaxc = 8 x exponent + mantissa only for the larger codes.
void BlockMaximumExponentAndMantissa(int16_t blockMaximum, int16_t& exponent, int16_t& mantissa);

// A subframe's excitation: the 13 pulses, dequantised with the block
// maximum, on every third sample from the grid offset; zeros between.
void DecodeExcitation(const GsmSubframe& subframe, int16_t* excitation /* kSubframeSamples */);

}  // namespace zeb::gsm610
