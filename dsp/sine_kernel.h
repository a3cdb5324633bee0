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
// bound leaves the rounding open, the caller takes a more precise path (the
// scalar fast path, then the accurate one).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "dsp/exact_math_tables.h"

// Everything here inlines into the lane loop: as calls, the vectors would
// go through memory.
#define ZEB_KERNEL_INLINE inline __attribute__((always_inline))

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
// What kPart1 and kPart2 leave, rounded: within 2^-109 of it.
inline constexpr double kPart3Rounded = 0x1.18469898cc517p-51;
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
ZEB_KERNEL_INLINE D Abs(D x) {
  using Int = typename LaneTraits<D>::Int;
  return (D)((Int)x & 0x7fffffffffffffffll);
}

inline int64_t BitsOf(double x) { return std::bit_cast<int64_t>(x); }
template <class D>
typename LaneTraits<D>::Int BitsOf(D x) {
  return (typename LaneTraits<D>::Int)x;
}

inline void LoadEntry(int64_t index, double& high, double& low) {
  const DoubleDouble& entry = kExactSineTable[index & (kExactSineTableSize - 1)];
  high = entry.high;
  low = entry.low;
}
// Lane by lane (on the machines measured, faster than a gather
// instruction), built as one vector: inserting lane by lane goes through
// memory.
template <class D, class Int, std::size_t... kLane>
ZEB_KERNEL_INLINE D TableLanes(const double* table, Int at, std::index_sequence<kLane...>) {
  return D{table[at[kLane]]...};
}

template <class D, class Int>
ZEB_KERNEL_INLINE void LoadEntry(Int index, D& high, D& low) {
  const Int at = (index & (kExactSineTableSize - 1)) * 2;
  const double* table = &kExactSineTable[0].high;
  high = TableLanes<D>(table, at, std::make_index_sequence<LaneTraits<D>::kLanes>());
  low = TableLanes<D>(table + 1, at, std::make_index_sequence<LaneTraits<D>::kLanes>());
}

// --- Error-free transformations -----------------------------------------------

template <class D>
ZEB_KERNEL_INLINE void TwoSum(D a, D b, D& sum, D& error) {
  sum = a + b;
  const D bVirtual = sum - a;
  error = (a - (sum - bVirtual)) + (b - bVirtual);
}

// Needs |a| >= |b| (or a = 0).
template <class D>
ZEB_KERNEL_INLINE void FastTwoSum(D a, D b, D& sum, D& error) {
  sum = a + b;
  error = b - (sum - a);
}

template <class D>
ZEB_KERNEL_INLINE void Split(D a, D& high, D& low) {
  const D c = kSplitter * a;
  high = c - (c - a);
  low = a - high;
}

// Dekker's product: product + error = a b exactly.
template <class D>
ZEB_KERNEL_INLINE void TwoProduct(D a, D b, D& product, D& error) {
  D aHigh, aLow, bHigh, bLow;
  Split(a, aHigh, aLow);
  Split(b, bHigh, bLow);
  product = a * b;
  error = ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

// --- The two reductions' common end ---------------------------------------

template <class D>
struct TablePoint {
  D sHigh, sLow, cHigh, cLow;
};

// S and C at table point `index`, moved on by offset (128 for the cosine).
template <class D, class Int>
ZEB_KERNEL_INLINE TablePoint<D> LoadPoint(Int index, int offset) {
  TablePoint<D> p;
  LoadEntry(index + offset, p.sHigh, p.sLow);
  LoadEntry(index + (offset + 128), p.cHigh, p.cLow);
  return p;
}

// The cosine's S and C from the sine's: cos(a + r) = sin(a + pi / 2 + r).
template <class D>
ZEB_KERNEL_INLINE TablePoint<D> QuarterTurnOn(const TablePoint<D>& p) {
  return {p.cHigh, p.cLow, -p.sHigh, -p.sLow};
}

// r = rHigh + rLow within reductionError of x - a with a the table point
// (S = sin a, C = cos a). Returns sin(a + r)'s double-double and its bound.
// kQuick leaves S (cos r - 1) in double: within 2^-69 |S| (2^-66 of the
// result at worst), it fails the rounding test about once in 10^3, and the
// vectors hand those lanes to the scalar form, which is never quick.
template <bool kQuick, class D>
ZEB_KERNEL_INLINE void Evaluate(const TablePoint<D>& point, D rHigh, D rLow, D reductionError, D& high, D& low,
                                D& bound) {
  const D sHigh = point.sHigh, sLow = point.sLow, cHigh = point.cHigh, cLow = point.cLow;

  const D z = rHigh * rHigh;
  // sin r - r to r^11 / 11! (r^9 / 9! at most 2^-77 |r|, which the quick
  // bound covers many times), with the first-order effect of rLow.
  const D sinTail =
      kQuick ? rHigh * z * (-0x1.5555555555555p-3 + z * (0x1.1111111111111p-7 + z * -0x1.a01a01a01a01ap-13)) -
                   0.5 * z * rLow
             : rHigh * z *
                       (-0x1.5555555555555p-3 +
                        z * (0x1.1111111111111p-7 + z * (-0x1.a01a01a01a01ap-13 + z * 0x1.71de3a556c734p-19))) -
                   0.5 * z * rLow;
  // cos r - 1 + r^2 / 2 to r^10 / 10!.
  const D cosTail = z * z * (0x1.5555555555555p-5 + z * (-0x1.6c16c16c16c17p-10 + z * 0x1.a01a01a01a01ap-16));

  D cTimesR, cTimesRError;
  TwoProduct(cHigh, rHigh, cTimesR, cTimesRError);
  // Both sums below are fast: |S| >= 0.012 > |C r| unless S = 0, and
  // |S + C r| > 0.006 > |S (cos r - 1)| unless S = 0.
  D a, aError, b, bError;
  FastTwoSum(sHigh, cTimesR, a, aError);
  if constexpr (kQuick) {
    FastTwoSum(a, sHigh * ((cosTail - 0.5 * z) - rHigh * rLow), b, bError);
    const D rest =
        aError + bError + sLow + cTimesRError + cHigh * rLow + cLow * rHigh - 0.5 * sLow * z + cHigh * sinTail;
    FastTwoSum(b, rest, high, low);
  } else {
    D square, squareError;  // rHigh^2, exactly
    TwoProduct(rHigh, rHigh, square, squareError);
    // cos r - 1 = -square / 2 + cosLow
    const D cosLow = (cosTail - 0.5 * squareError) - rHigh * rLow;
    D sTimesSquare, sTimesSquareError;
    TwoProduct(sHigh, square, sTimesSquare, sTimesSquareError);
    FastTwoSum(a, -0.5 * sTimesSquare, b, bError);
    const D rest = aError + bError + sLow + cTimesRError - 0.5 * sTimesSquareError + cHigh * rLow + cLow * rHigh +
                   sHigh * cosLow - 0.5 * sLow * square + cHigh * sinTail;
    FastTwoSum(b, rest, high, low);
  }
  // The double terms' roundings (a few units of 2^-53 of the tail terms,
  // and in the quick form of S (cos r - 1), whose bound also covers S's
  // tail), the table's and the products' last bits (2^-104 of |S| + |C r|,
  // which is below 3 |result|), and the reduction (sin and cos move by at
  // most as much as their argument).
  if constexpr (kQuick) {
    bound = 0x1p-47 * Abs(cHigh * sinTail) + 0x1p-48 * Abs(sHigh * z) + 0x1p-97 * Abs(high) + reductionError;
  } else {
    bound = 0x1p-47 * (Abs(cHigh * sinTail) + Abs(sHigh * cosTail)) + 0x1p-97 * Abs(high) + reductionError;
  }
}

// Whether high + low within bound can only round to high. Monotone rounding
// of high + (low -+ bound) carries the whole interval; the bound's generous
// constants cover the rounding of low -+ bound itself.
inline bool Decided(double high, double low, double bound) {
  return high + (low - bound) == high && high + (low + bound) == high;
}
template <class D>
ZEB_KERNEL_INLINE typename LaneTraits<D>::Int Decided(D high, D low, D bound) {
  return (high + (low - bound) == high) & (high + (low + bound) == high);
}

// x = index pi / 256 + high + low, within error (only index's low 9 bits
// count).
template <class D>
struct Reduced {
  typename LaneTraits<D>::Int index;
  D high, low, error;
};

// Cody-Waite for kTinyLimit <= |x| <= kCodyWaiteLimit (other lanes give
// garbage that the caller discards).
template <bool kQuick, class D>
ZEB_KERNEL_INLINE Reduced<D> CodyWaite(D x) {
  const D shifted = x * kInversePiOver256 + kRoundingShift;
  const D k = shifted - kRoundingShift;
  // Both exact: x and k kPart1 are multiples of ulp(x) and within a factor
  // of two of each other (kPart1 is cut toward zero); k kPart2 is a multiple
  // of 2^-50 and the difference is below pi / 256 (or below 2 |x|).
  const D s = (x - k * kPart1) - k * kPart2;
  Reduced<D> r;
  r.index = BitsOf(shifted);
  if constexpr (kQuick) {
    // Three pieces: k kPart3Rounded's rounding and cut (below |k| 2^-103,
    // 2^-72 at most) are far below the quick form's other errors.
    TwoSum(s, -(k * kPart3Rounded), r.high, r.low);
    r.error = Abs(k) * 0x1p-103;
  } else {
    D h, hError;
    TwoSum(s, -(k * kPart3), h, hError);
    TwoSum(h, hError - k * kPart4, r.high, r.low);
    // k kPart4's rounding and cut (each under |k| 2^-128) and the low sum's.
    r.error = Abs(k) * 0x1p-124 + 0x1p-110;
  }
  return r;
}

// sin x (offset 0) or cos x (offset 128) by Cody-Waite.
template <bool kQuick, class D>
ZEB_KERNEL_INLINE void SineOrCosine(D x, int offset, D& high, D& low, D& bound) {
  const Reduced<D> r = CodyWaite<kQuick>(x);
  Evaluate<kQuick>(LoadPoint<D>(r.index, offset), r.high, r.low, r.error, high, low, bound);
}

}  // namespace zeb::sine_kernel
