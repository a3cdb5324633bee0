// x^y correctly rounded. The engine raises 2 to k / 12 for its pitch table,
// once at start-up, so pow has no double-double fast path: the special cases
// of C's pow, then the cases where x^y is a double or lies half-way between
// two (found exactly, below), then a Ziv loop on exp(y ln x) in fixed point.
//
// When is x^y (x > 0, y != 0 finite) a double or a half-way point? Both are
// dyadic rationals. Write x = m 2^e with m odd and y = n 2^-f with n odd.
// - m = 1: x^y = 2^(e y), dyadic exactly when e y is an integer (then a
//   power of two, rounded as such, ties in the subnormal range included).
// - m > 1, y a positive integer: m^y 2^(e y) is an odd integer times a power
//   of two; with m^y below 2^54 it may be a double or a half-way point,
//   otherwise it has too many bits to be either.
// - m > 1, y = n / 2^f positive and not an integer: x^y is rational only if
//   m is a perfect 2^f-th power t^(2^f) and 2^f divides e (m < 2^53 and
//   m >= 3 leave f <= 5); then x^y = t^n 2^(e n / 2^f), handled as above.
// - m > 1, y < 0: x^y = 1 / (m^|y| ...) has an odd factor in its
//   denominator, or is irrational: never dyadic.
// Everything else is irrational or not dyadic, so the loop ends.
#include <bit>
#include <limits>

#include "dsp/exact_math.h"
#include "dsp/exact_math_tables.h"
#include "dsp/wide_fixed.h"

namespace zeb {

namespace {

using u128 = unsigned __int128;

constexpr int kZivLimbs[] = {4, 6, 10, 18};
constexpr int kZivSteps = 4;

struct SignedWide {
  bool negative = false;
  WideFixed magnitude;

  void Add(const SignedWide& other) {
    if (negative == other.negative) {
      magnitude.Add(other.magnitude);
    } else if (magnitude < other.magnitude) {
      WideFixed larger = other.magnitude;
      larger.Subtract(magnitude);
      magnitude = larger;
      negative = other.negative;
    } else {
      magnitude.Subtract(other.magnitude);
    }
  }
};

bool IsInteger(double y) {
  uint64_t mantissa;
  int exponent;
  SplitDouble(y, mantissa, exponent);
  if (exponent >= 0) return true;
  if (exponent < -52) return false;  // 0 < |y| < 1
  return (mantissa & ((uint64_t{1} << -exponent) - 1)) == 0;
}

bool IsOddInteger(double y) {
  uint64_t mantissa;
  int exponent;
  SplitDouble(y, mantissa, exponent);
  if (exponent > 0 || exponent < -52) return false;
  return IsInteger(y) && ((mantissa >> -exponent) & 1) != 0;
}

// An odd integer and a power of two: |x| = odd x 2^exponent.
void SplitOdd(double x, uint64_t& odd, int& exponent) {
  SplitDouble(x, odd, exponent);
  const int zeros = std::countr_zero(odd);
  odd >>= zeros;
  exponent += zeros;
}

// base^power if it stays below 2^54, else 0.
uint64_t SmallPower(uint64_t base, uint64_t power) {
  u128 value = 1;
  for (uint64_t i = 0; i < power; ++i) {
    value *= base;
    if (value >= (u128{1} << 54)) return 0;
  }
  return static_cast<uint64_t>(value);
}

// The 2^f-th root of m if m is a perfect such power, else 0.
uint64_t PerfectRoot(uint64_t m, int f) {
  for (int i = 0; i < f; ++i) {
    uint64_t root = static_cast<uint64_t>(__builtin_sqrt(static_cast<double>(m)));
    while (root * root > m) --root;
    while ((root + 1) * (root + 1) <= m) ++root;
    if (root * root != m) return 0;
    m = root;
  }
  return m;
}

// x^y for finite x > 0 and finite y != 0 where that is a double or a
// half-way point between two, rounded; false otherwise.
bool ExactPower(double x, double y, double& result) {
  uint64_t m, n;
  int e, f;
  SplitOdd(x, m, e);
  SplitOdd(y, n, f);  // |y| = n 2^f
  const bool yNegative = y < 0;
  if (m == 1) {
    // e y is an integer when 2^-f divides e (|e| <= 1074 < 2^11); it is then
    // exact as a double up to the clamp, which already over- or underflows.
    if (f < 0 && (f < -11 || e % (1 << -f) != 0)) return false;
    double scale = static_cast<double>(e) * y;
    if (scale > 0x1p22) scale = 0x1p22;
    if (scale < -0x1p22) scale = -0x1p22;
    result = RoundToDouble(WideFixed::Integer(2, 1), static_cast<int>(scale), false);
    return true;
  }
  if (yNegative) return false;
  uint64_t base = m, power = n;
  long long scale;
  if (f >= 0) {
    if (f > 6) return false;  // y >= 64 n: m^y >= 3^64
    power = n << f;
    if (power > 64) return false;
    scale = static_cast<long long>(e) * static_cast<long long>(power);
  } else {
    if (f < -5 || n > 64) return false;
    base = PerfectRoot(m, -f);
    if (base == 0 || e % (1 << -f) != 0) return false;
    scale = static_cast<long long>(e / (1 << -f)) * static_cast<long long>(n);
  }
  const uint64_t value = SmallPower(base, power);
  if (value == 0) return false;
  result = RoundToDouble(WideFixed::Integer(2, value), static_cast<int>(scale), false);
  return true;
}

// ln x for finite x > 0 with `limbs` limbs, and a bound on its error in
// units of the last limb.
SignedWide Logarithm(double x, int limbs, uint64_t& error) {
  uint64_t mantissa;
  int exponent;
  SplitDouble(x, mantissa, exponent);
  const int shift = std::countl_zero(mantissa) - 11;  // to 53 bits
  mantissa <<= shift;
  exponent -= shift;
  // x = mu 2^k with mu in [1 / sqrt 2, sqrt 2); ln mu = 2 atanh z with
  // z = (mu - 1) / (mu + 1), a ratio of integers below 2^55.
  long long k = exponent + 52;
  uint64_t one = uint64_t{1} << 52;
  if (mantissa > 0x16a09e667f3bcdull) {  // sqrt 2 x 2^52, rounded up
    one <<= 1;
    ++k;
  }
  SignedWide logMu;
  logMu.negative = mantissa < one;
  WideFixed z = WideFixed::Integer(limbs, logMu.negative ? one - mantissa : mantissa - one);
  z.DivideSmall(mantissa + one);
  const WideFixed square = Multiply(z, z);
  WideFixed term = z, sum = z;
  uint64_t terms = 1;
  for (uint64_t i = 1;; ++i, ++terms) {
    term = Multiply(term, square);
    if (term.IsZero()) break;
    WideFixed part = term;
    part.DivideSmall(2 * i + 1);
    sum.Add(part);
  }
  sum.ShiftLeft(1);
  logMu.magnitude = sum;
  SignedWide kLn2;
  kLn2.negative = k < 0;
  kLn2.magnitude = WideFixed::FromLimbs(limbs, kLn2Limbs);
  kLn2.magnitude.MultiplySmall(static_cast<uint64_t>(k < 0 ? -k : k));
  kLn2.Add(logMu);
  // z and each term within 2 units, doubled; ln 2 within one unit, k times.
  error = 8 * terms + 2 * static_cast<uint64_t>(k < 0 ? -k : k) + 16;
  return kLn2;
}

// exp(s) for 0 <= s < 1: its series, and the number of its terms.
WideFixed Exponential(const WideFixed& s, uint64_t& terms) {
  WideFixed term = WideFixed::Integer(s.limbs, 1), sum = term;
  terms = 1;
  for (uint64_t i = 1;; ++i, ++terms) {
    term = Multiply(term, s);
    term.DivideSmall(i);
    if (term.IsZero()) break;
    sum.Add(term);
  }
  return sum;
}

double AccuratePower(double x, double y, bool negative) {
  uint64_t yMantissa;
  int yExponent;
  SplitDouble(y, yMantissa, yExponent);
  for (int step = 0; step < kZivSteps; ++step) {
    const int limbs = kZivLimbs[step];
    // Two more limbs than the result needs: |ln x| >= 2^-54 for x != 1,
    // and |y| < 2^64 wherever x^y neither overflows nor underflows.
    const int wide = limbs + 2;
    uint64_t logError;
    SignedWide t = Logarithm(x, wide, logError);
    const double estimate = y * RoundToDouble(t.magnitude, 0, t.negative);
    if (estimate > 710.0)
      return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (estimate < -746.0) return negative ? -0.0 : 0.0;
    // t = y ln x.
    t.negative = t.negative != (y < 0);
    t.magnitude.MultiplySmall(yMantissa);
    if (yExponent > 0) t.magnitude.ShiftLeft(yExponent);
    if (yExponent < 0) t.magnitude.ShiftRight(-yExponent);
    // Now within (logError + 2) units of the limb before the last: |y| <
    // 2^64 scales the units of the last limb at most to those.
    // t = n ln 2 + s with 0 <= s < ln 2.
    const double tEstimate = RoundToDouble(t.magnitude, 0, t.negative);
    long long n = static_cast<long long>(tEstimate * 0x1.71547652b82fep0);  // 1 / ln 2
    const WideFixed ln2 = WideFixed::FromLimbs(wide, kLn2Limbs);
    SignedWide s = t, nLn2;
    nLn2.negative = n >= 0;
    nLn2.magnitude = ln2;
    nLn2.magnitude.MultiplySmall(static_cast<uint64_t>(n < 0 ? -n : n));
    s.Add(nLn2);
    while (s.negative && !s.magnitude.IsZero()) {
      SignedWide up{false, ln2};
      s.Add(up);
      --n;
    }
    s.negative = false;
    while (!(s.magnitude < ln2)) {
      s.magnitude.Subtract(ln2);
      ++n;
    }
    uint64_t terms;
    WideFixed value = Exponential(s.magnitude, terms);
    // Drop the last limb: the error of t, doubled by exp (below 2), then a
    // few units for n ln 2 and the series.
    WideFixed result = WideFixed::Zero(wide - 1);
    for (int i = 0; i < wide - 1; ++i) result.limb[i] = value.limb[i];
    const uint64_t error = 2 * (logError + 2) + 8 + terms / 64;
    WideFixed lowest = result, highest = result;
    lowest.SubtractUlps(error);  // result >= 1
    highest.AddUlps(error + 1);
    const int scale = static_cast<int>(n);
    const double down = RoundToDouble(lowest, scale, negative), up = RoundToDouble(highest, scale, negative);
    if (down == up) return down;
    if (step == kZivSteps - 1) return RoundToDouble(result, scale, negative);
  }
  return 0.0;  // not reached: the last step returns
}

}  // namespace

double ExactPow(double x, double y) {
  if (y == 0.0 || x == 1.0) return 1.0;
  if (x != x || y != y) return x + y;
  const double infinity = std::numeric_limits<double>::infinity();
  const bool yOdd = IsOddInteger(y);
  if (x == 0.0) {
    if (y < 0) return yOdd ? 1.0 / x : infinity;
    return yOdd ? x : 0.0;
  }
  const double ax = std::bit_cast<double>(std::bit_cast<uint64_t>(x) & 0x7fffffffffffffffull);
  if (y == infinity || y == -infinity) {
    if (ax == 1.0) return 1.0;
    return (ax < 1.0) == (y < 0) ? infinity : 0.0;
  }
  if (ax == infinity) {
    const bool negativeResult = x < 0 && yOdd;
    if (y < 0) return negativeResult ? -0.0 : 0.0;
    return negativeResult ? -infinity : infinity;
  }
  if (x < 0 && !IsInteger(y)) return std::numeric_limits<double>::quiet_NaN();
  const bool negative = x < 0 && yOdd;
  double exact;
  if (ExactPower(ax, y, exact)) return negative ? -exact : exact;
  return AccuratePower(ax, y, negative);
}

}  // namespace zeb
