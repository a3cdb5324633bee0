// The fast path of the exact sine and cosine, written once for a double and
// for GCC/clang vectors of doubles (the array forms), so every lane does the
// scalar's operations in the scalar's order. Only + - x on doubles, and bit
// operations to read the table index: no fused multiply-add, which
// -ffp-contract=off keeps the compiler from forming.
//
// x = k pi / 256 + r, |r| <= pi / 512 (Cody-Waite below 2^24, Payne-Hanek
// above, dsp/accurate_sine.cpp). With a = (k mod 512) pi / 256 and the table's
// S = sin a and C = cos a as double-doubles,
//   sin x = S + C r + S (cos r - 1) + C (sin r - r),
// the first three terms in double-double, the last (below 2^-24.6) in double.
// The result comes as a double-double with a bound on its error; where the
// bound leaves the rounding open, the caller takes the accurate path.
#pragma once

#include <bit>
#include <cstdint>

#include "dsp/exact_math_tables.h"

namespace zeb::sine_kernel {

// Arguments up to 2^24 (oscillator phases reach 10^7 radians) reduce by
// Cody-Waite: k < 2^31, so k times a 22-bit piece of pi / 256 is exact.
inline constexpr double kCodyWaiteLimit = 0x1p24;
// Below this, sin x rounds to x and cos x to 1 (|x|^3 / 6 and x^2 / 2 are
// under a quarter of the spacing below).
inline constexpr double kTinyLimit = 0x1p-27;

inline constexpr double kInversePiOver256 = 0x1.45f306dc9c883p+6;
// pi / 256 = kPart1 + kPart2 + kPart3 + kPart4 + (under 2^-129): the first
// three of 22 bits each, cut toward zero.
inline constexpr double kPart1 = 0x1.921fbp-7;
inline constexpr double kPart2 = 0x1.5110bp-29;
inline constexpr double kPart3 = 0x1.184698p-51;
inline constexpr double kPart4 = 0x1.3198a2e037073p-76;
// Adding it rounds to an integer and leaves that integer in the low bits.
inline constexpr double kRoundingShift = 0x1.8p52;
// Veltkamp's splitter, 2^27 + 1: halves of 26 and 27 bits multiply exactly.
inline constexpr double kSplitter = 134217729.0;

// --- Lanes: a double or a vector of them -------------------------------------

template <class D>
struct LaneTraits {
  typedef int64_t Int __attribute__((vector_size(sizeof(D))));
  static constexpr int kLanes = sizeof(D) / sizeof(double);
};
template <>
struct LaneTraits<double> {
  using Int = int64_t;
  static constexpr int kLanes = 1;
};

inline double Abs(double x) { return std::bit_cast<double>(std::bit_cast<uint64_t>(x) & 0x7fffffffffffffffull); }
template <class D>
D Abs(D x) {
  using Int = typename LaneTraits<D>::Int;
  return (D)((Int)x & 0x7fffffffffffffffll);
}

inline int64_t BitsOf(double x) { return std::bit_cast<int64_t>(x); }
template <class D>
typename LaneTraits<D>::Int BitsOf(D x) {
  return (typename LaneTraits<D>::Int)x;
}

inline void LoadEntry(int64_t index, double& high, double& low) {
  const DoubleDouble& entry = kSineTable[index & (kSineTableSize - 1)];
  high = entry.high;
  low = entry.low;
}
template <class D, class Int>
void LoadEntry(Int index, D& high, D& low) {
  for (int i = 0; i < LaneTraits<D>::kLanes; ++i) {
    const DoubleDouble& entry = kSineTable[index[i] & (kSineTableSize - 1)];
    high[i] = entry.high;
    low[i] = entry.low;
  }
}

// --- Error-free transformations -----------------------------------------------

template <class D>
void TwoSum(D a, D b, D& sum, D& error) {
  sum = a + b;
  const D bVirtual = sum - a;
  error = (a - (sum - bVirtual)) + (b - bVirtual);
}

// Needs |a| >= |b| (or a = 0).
template <class D>
void FastTwoSum(D a, D b, D& sum, D& error) {
  sum = a + b;
  error = b - (sum - a);
}

template <class D>
void Split(D a, D& high, D& low) {
  const D c = kSplitter * a;
  high = c - (c - a);
  low = a - high;
}

// Dekker's product: product + error = a b exactly.
template <class D>
void TwoProduct(D a, D b, D& product, D& error) {
  D aHigh, aLow, bHigh, bLow;
  Split(a, aHigh, aLow);
  Split(b, bHigh, bLow);
  product = a * b;
  error = ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

// --- The two reductions' common end ---------------------------------------

// r = rHigh + rLow within reductionError of x - k pi / 256, and index = k
// (only its low 9 bits are read). offset: 0 for the sine, 128 (a quarter
// turn) for the cosine. Returns the result's double-double and its bound.
template <class D, class Int>
void Evaluate(Int index, D rHigh, D rLow, D reductionError, int offset, D& high, D& low, D& bound) {
  D sHigh, sLow, cHigh, cLow;
  LoadEntry(index + offset, sHigh, sLow);
  LoadEntry(index + (offset + 128), cHigh, cLow);

  const D z = rHigh * rHigh;
  // sin r - r to r^11 / 11!, with the first-order effect of rLow.
  const D sinTail = rHigh * z *
                        (-0x1.5555555555555p-3 +
                         z * (0x1.1111111111111p-7 + z * (-0x1.a01a01a01a01ap-13 + z * 0x1.71de3a556c734p-19))) -
                    0.5 * z * rLow;
  // cos r - 1 + r^2 / 2 to r^10 / 10!.
  const D cosTail = z * z * (0x1.5555555555555p-5 + z * (-0x1.6c16c16c16c17p-10 + z * 0x1.a01a01a01a01ap-16));

  D square, squareError;  // rHigh^2, exactly
  TwoProduct(rHigh, rHigh, square, squareError);
  // cos r - 1 = -square / 2 + cosLow
  const D cosLow = (cosTail - 0.5 * squareError) - rHigh * rLow;
  D sTimesSquare, sTimesSquareError, cTimesR, cTimesRError;
  TwoProduct(sHigh, square, sTimesSquare, sTimesSquareError);
  TwoProduct(cHigh, rHigh, cTimesR, cTimesRError);

  D a, aError, b, bError;
  TwoSum(sHigh, cTimesR, a, aError);
  TwoSum(a, -0.5 * sTimesSquare, b, bError);
  const D rest = aError + bError + sLow + cTimesRError - 0.5 * sTimesSquareError + cHigh * rLow + cLow * rHigh +
                 sHigh * cosLow - 0.5 * sLow * square + cHigh * sinTail;
  FastTwoSum(b, rest, high, low);
  // The double terms' roundings (a few units of 2^-53 of the tail terms),
  // the table's and the products' last bits, and the reduction (sin and cos
  // move by at most as much as their argument).
  bound =
      0x1p-47 * (Abs(cHigh * sinTail) + Abs(sHigh * cosTail)) + 0x1p-97 * (Abs(sHigh) + Abs(cTimesR)) + reductionError;
}

// Whether high + low within bound can only round to high. Monotone rounding
// of high + (low -+ bound) carries the whole interval; the bound's generous
// constants cover the rounding of low -+ bound itself.
inline bool Decided(double high, double low, double bound) {
  return high + (low - bound) == high && high + (low + bound) == high;
}
template <class D>
typename LaneTraits<D>::Int Decided(D high, D low, D bound) {
  return (high + (low - bound) == high) & (high + (low + bound) == high);
}

// Cody-Waite for kTinyLimit <= |x| <= kCodyWaiteLimit (other lanes give
// garbage that the caller discards).
template <class D>
void SineOrCosine(D x, int offset, D& high, D& low, D& bound) {
  const D shifted = x * kInversePiOver256 + kRoundingShift;
  const D k = shifted - kRoundingShift;
  // Both exact: x and k kPart1 are multiples of ulp(x) and within a factor
  // of two of each other (kPart1 is cut toward zero); k kPart2 is a multiple
  // of 2^-50 and the difference is below pi / 256 (or below 2 |x|).
  const D s = (x - k * kPart1) - k * kPart2;
  D h, hError;
  TwoSum(s, -(k * kPart3), h, hError);
  D rHigh, rLow;
  TwoSum(h, hError - k * kPart4, rHigh, rLow);
  // k kPart4's rounding and cut (each under |k| 2^-128) and the low sum's.
  const D reductionError = Abs(k) * 0x1p-124 + 0x1p-110;
  Evaluate(BitsOf(shifted), rHigh, rLow, reductionError, offset, high, low, bound);
}

}  // namespace zeb::sine_kernel
