// The tables of the exact sine, cosine and power (dsp/exact_math.h): sines
// of the table points and the bits of 2 / pi, pi / 2 and ln 2.
#pragma once

#include <cstdint>

#include "dsp/wide_fixed.h"

namespace zeb {

struct DoubleDouble {
  double high;
  double low;
};

// sin(j pi / 256), j = 0 .. 511; cos(j pi / 256) is entry j + 128 (mod 512).
inline constexpr int kExactSineTableSize = 512;
extern const DoubleDouble kExactSineTable[kExactSineTableSize];

// 2560 bits of 2 / pi: enough for a multiple of pi / 2 near any double (the
// largest, 2^1024, needs the first 1025 bits to reach its fraction) with a
// thousand bits of fraction left.
inline constexpr int kTwoOverPiLimbs = 40;
extern const uint64_t kTwoOverPiBits[kTwoOverPiLimbs];

extern const uint64_t kHalfPiLimbs[WideFixed::kMaxLimbs];
extern const uint64_t kLn2Limbs[WideFixed::kMaxLimbs];

}  // namespace zeb
