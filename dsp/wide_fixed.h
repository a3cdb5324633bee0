// Fixed-point numbers of a few hundred to a thousand bits, for the rare
// arguments whose correctly rounded sine, cosine or power the double-double
// paths cannot decide (dsp/exact_math.h). Only integer operations: every
// compiler and machine gives the same limbs. Products go through
// unsigned __int128, which GCC, clang and emscripten all have.
#pragma once

#include <cstdint>

namespace zeb {

// A non-negative number: limb[0] is its integer part, limb[i] the i-th 64
// bits after the point. Operations truncate, so each is low by less than one
// unit of the last limb (an "ulp" below).
struct WideFixed {
  static constexpr int kMaxLimbs = 20;
  int limbs = 0;
  uint64_t limb[kMaxLimbs] = {};

  static WideFixed Zero(int limbs);
  static WideFixed Integer(int limbs, uint64_t value);
  // The first `limbs` limbs of a constant written in this layout.
  static WideFixed FromLimbs(int limbs, const uint64_t* source);

  bool IsZero() const;
  bool operator<(const WideFixed& other) const;
  // this / 2 >= 1 / 2, i.e. the first bit after the point.
  bool FractionAtLeastHalf() const { return (limb[1] >> 63) != 0; }

  void Add(const WideFixed& other);
  // Needs other <= this.
  void Subtract(const WideFixed& other);
  void MultiplySmall(uint64_t factor);  // the integer part must not overflow
  void DivideSmall(uint64_t divisor);
  void ShiftLeft(int bits);
  void ShiftRight(int bits);
  void AddUlps(uint64_t ulps);
  // Needs ulps <= this.
  void SubtractUlps(uint64_t ulps);
};

WideFixed Multiply(const WideFixed& a, const WideFixed& b);

// The double nearest to value x 2^scale (ties to even), negated if
// `negative`: subnormal results and infinities included.
double RoundToDouble(const WideFixed& value, int scale, bool negative);

// value truncated to a pair of doubles, the first holding its top 53 bits
// and the second the next 53: together within 2^-105 of value, relatively.
void ToDoubleDouble(const WideFixed& value, double& high, double& low);

// A double as a 53-bit integer and a power of two: |x| = mantissa x 2^exponent.
// x must be finite and nonzero.
void SplitDouble(double x, uint64_t& mantissa, int& exponent);

// 2^e for -1022 <= e <= 1023.
double PowerOfTwo(int e);

}  // namespace zeb
