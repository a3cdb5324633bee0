#include "dsp/accurate_sine.h"

#include "dsp/exact_math_tables.h"
#include "dsp/sine_kernel.h"

namespace zeb {

namespace {

using u128 = unsigned __int128;

// pi / 256 as a double-double.
constexpr double kPiOver256High = 0x1.921fb54442d18p-7;
constexpr double kPiOver256Low = 0x1.1a62633145c07p-61;

// Limb counts of the Ziv loop: 192, 320, 576 and 1088 bits after the point.
// The loop ends: sin x and cos x of a double x != 0 are transcendental
// (Lindemann-Weierstrass), never a double nor half-way between two, so some
// precision decides them. The reduced argument can start with up to ~62
// zero bits (the closest any double comes to a multiple of pi / 2 is about
// 2^-61), so even the first step keeps some 130 significant bits, more than
// the exhaustive searches for the hardest cases of sine and cosine (Lefevre
// and Muller) found any double to need (53 + about 70); the last step, 1088
// bits, is a margin no double reaches.
constexpr int kZivLimbs[] = {4, 6, 10, 18};
constexpr int kZivSteps = 4;

// count (<= 64) bits of a little-endian integer from bit `low` upward; bits
// outside it read as zero.
uint64_t BitsAt(const uint64_t* number, int limbs, int low, int count) {
  uint64_t out = 0;
  for (int i = 0; i < count; ++i) {
    const int at = low + i;
    if (at < 0 || at >= 64 * limbs) continue;
    out |= ((number[at / 64] >> (at % 64)) & 1) << i;
  }
  return out;
}

// sin r and cos r for 0 <= r <= pi / 4 by their series; `terms` counts the
// series' terms, which bound the rounding error (about 3 units each).
WideFixed SineSeries(const WideFixed& r, int& terms) {
  const WideFixed square = Multiply(r, r);
  WideFixed term = r, plus = r, minus = WideFixed::Zero(r.limbs);
  terms = 1;
  for (uint64_t i = 1;; ++i, ++terms) {
    term = Multiply(term, square);
    term.DivideSmall((2 * i) * (2 * i + 1));
    if (term.IsZero()) break;
    (i % 2 == 1 ? minus : plus).Add(term);
  }
  plus.Subtract(minus);
  return plus;
}

WideFixed CosineSeries(const WideFixed& r, int& terms) {
  const WideFixed square = Multiply(r, r);
  WideFixed term = WideFixed::Integer(r.limbs, 1), plus = term, minus = WideFixed::Zero(r.limbs);
  terms = 1;
  for (uint64_t i = 1;; ++i, ++terms) {
    term = Multiply(term, square);
    term.DivideSmall((2 * i - 1) * (2 * i));
    if (term.IsZero()) break;
    (i % 2 == 1 ? minus : plus).Add(term);
  }
  plus.Subtract(minus);
  return plus;
}

// The fraction's distance to the nearer integer, and whether that is the
// one above (the reduced argument is then negative).
bool FoldToNearest(WideFixed& fraction) {
  if (!fraction.FractionAtLeastHalf()) return false;
  WideFixed one = WideFixed::Integer(fraction.limbs, 1);
  one.Subtract(fraction);
  fraction = one;
  return true;
}

}  // namespace

void ReduceByQuarterTurns(double x, int indexBits, int fractionLimbs, uint64_t& index, WideFixed& fraction) {
  uint64_t mantissa;
  int exponent;
  SplitDouble(x, mantissa, exponent);
  // mantissa x the table's bits, all of them: the bits of 2 / pi that would
  // only add multiples of 2^indexBits fall off the top when read.
  constexpr int kLimbs = kTwoOverPiLimbs + 1;
  uint64_t product[kLimbs] = {};
  uint64_t carry = 0;
  for (int i = 0; i < kTwoOverPiLimbs; ++i) {
    const u128 t = static_cast<u128>(kTwoOverPiBits[kTwoOverPiLimbs - 1 - i]) * mantissa + carry;
    product[i] = static_cast<uint64_t>(t);
    carry = static_cast<uint64_t>(t >> 64);
  }
  product[kTwoOverPiLimbs] = carry;
  // The product is |x| 2 / pi in units of 2^(exponent - 2560); the point of
  // |x| (2 / pi) 2^(indexBits - 2) sits at this bit.
  const int point = 64 * kTwoOverPiLimbs - exponent - (indexBits - 2);
  index = BitsAt(product, kLimbs, point, indexBits);
  fraction = WideFixed::Zero(fractionLimbs + 1);
  for (int i = 1; i <= fractionLimbs; ++i) fraction.limb[i] = BitsAt(product, kLimbs, point - 64 * i, 64);
}

double LargeSineOrCosine(double x, bool cosine) {
  const double magnitude = sine_kernel::Abs(x);
  uint64_t index;
  WideFixed fraction;
  ReduceByQuarterTurns(magnitude, 9, 3, index, fraction);
  const bool below = FoldToNearest(fraction);
  if (below) ++index;
  double gHigh, gLow;
  ToDoubleDouble(fraction, gHigh, gLow);
  if (below) gHigh = -gHigh, gLow = -gLow;
  double rHigh, rLow, error;
  sine_kernel::TwoProduct(gHigh, kPiOver256High, rHigh, error);
  sine_kernel::FastTwoSum(rHigh, error + gHigh * kPiOver256Low + gLow * kPiOver256High, rHigh, rLow);
  // 192 fraction bits, 106 of them kept, pi / 256 to 2^-107: relatively
  // within 2^-101 while the fraction is above 2^-90, within 2^-190 below.
  const double reductionError = sine_kernel::Abs(rHigh) * 0x1p-100 + 0x1p-190;
  double high, low, bound;
  sine_kernel::Evaluate<false>(sine_kernel::LoadPoint<double>(static_cast<int64_t>(index), cosine ? 128 : 0), rHigh,
                               rLow, reductionError, high, low, bound);
  if (!sine_kernel::Decided(high, low, bound)) return AccurateSineOrCosine(x, cosine);
  return !cosine && x < 0 ? -high : high;
}

double AccurateSineOrCosine(double x, bool cosine) {
  const double magnitude = sine_kernel::Abs(x);
  for (int limbs : kZivLimbs) {
    uint64_t quadrant;
    WideFixed fraction;
    ReduceByQuarterTurns(magnitude, 2, limbs - 1, quadrant, fraction);
    const bool below = FoldToNearest(fraction);
    if (below) ++quadrant;
    if (cosine) ++quadrant;  // cos x = sin(x + pi / 2)
    const bool useCosine = (quadrant & 1) != 0;
    bool negative = (quadrant & 2) != 0;
    if (!useCosine && below) negative = !negative;
    if (!cosine && x < 0) negative = !negative;

    const WideFixed r = Multiply(fraction, WideFixed::FromLimbs(limbs, kHalfPiLimbs));
    int terms;
    const WideFixed value = useCosine ? CosineSeries(r, terms) : SineSeries(r, terms);
    // The fraction (2 units), pi / 2 and the product (2 more), each term of
    // the series (3), with room to spare.
    const uint64_t error = 4 * static_cast<uint64_t>(terms) + 32;
    WideFixed lowest = value, highest = value, margin = WideFixed::Zero(limbs);
    margin.limb[limbs - 1] = error;
    if (margin < value) {
      lowest.SubtractUlps(error);
      highest.AddUlps(error);
      const double down = RoundToDouble(lowest, 0, negative), up = RoundToDouble(highest, 0, negative);
      if (down == up) return down;
    }
    if (limbs == kZivLimbs[kZivSteps - 1]) return RoundToDouble(value, 0, negative);
  }
  return 0.0;  // not reached: the last step returns
}

}  // namespace zeb
