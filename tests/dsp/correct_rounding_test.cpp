// The exact functions give MPFR's correctly rounded results: over the whole
// range of doubles, densely over the engine's arguments, at hard cases and
// special values; their tables are MPFR's bits, and the fast path's error
// stays within the bound its rounding test relies on. The long version of
// these sweeps is zeb-math-check (bench/exact_math_check.cpp).
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>
#include <random>

#include "dsp/accurate_sine.h"
#include "dsp/exact_math_kernels.h"
#include "dsp/exact_math_tables.h"
#include "dsp/vector_width.h"
#include "tests/mpfr_reference.h"

namespace zeb {
namespace correct_rounding_test {

using test::MathFunction;
using test::MpfrPow;
using test::MpfrSinCos;
using test::SameBits;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// floor(v 2^shift) mod 2^64: the limb of v that ends `shift` bits after the
// point.
uint64_t MpfrLimb(mpfr_t value, int shift) {
  mpfr_t scaled, high;
  mpfr_inits2(3000, scaled, high, static_cast<mpfr_ptr>(nullptr));
  mpfr_mul_2si(scaled, value, shift, MPFR_RNDN);
  mpfr_floor(scaled, scaled);
  mpfr_div_2si(high, scaled, 64, MPFR_RNDN);
  mpfr_floor(high, high);
  mpfr_mul_2si(high, high, 64, MPFR_RNDN);
  mpfr_sub(scaled, scaled, high, MPFR_RNDN);
  const uint64_t limb = mpfr_get_uj(scaled, MPFR_RNDN);
  mpfr_clears(scaled, high, static_cast<mpfr_ptr>(nullptr));
  return limb;
}

TEST(CorrectRounding, TablesAreMpfrsBits) {
  mpfr_t pi, v, rest;
  mpfr_inits2(3000, pi, v, rest, static_cast<mpfr_ptr>(nullptr));
  mpfr_const_pi(pi, MPFR_RNDN);
  for (int j = 0; j < kExactSineTableSize; ++j) {
    mpfr_mul_si(v, pi, j, MPFR_RNDN);
    mpfr_div_ui(v, v, 256, MPFR_RNDN);
    mpfr_sin(v, v, MPFR_RNDN);
    const double high = j % 256 == 0 ? 0.0 : mpfr_get_d(v, MPFR_RNDN);
    mpfr_sub_d(rest, v, high, MPFR_RNDN);
    const double low = j % 256 == 0 ? 0.0 : mpfr_get_d(rest, MPFR_RNDN);
    EXPECT_TRUE(SameBits(kExactSineTable[j].high, high) && SameBits(kExactSineTable[j].low, low)) << "sine table entry " << j;
  }
  mpfr_ui_div(v, 2, pi, MPFR_RNDN);
  for (int i = 0; i < kTwoOverPiLimbs; ++i) EXPECT_EQ(kTwoOverPiBits[i], MpfrLimb(v, 64 * (i + 1))) << i;
  mpfr_div_ui(v, pi, 2, MPFR_RNDN);
  for (int i = 0; i < WideFixed::kMaxLimbs; ++i) EXPECT_EQ(kHalfPiLimbs[i], MpfrLimb(v, 64 * i)) << i;
  mpfr_const_log2(v, MPFR_RNDN);
  for (int i = 0; i < WideFixed::kMaxLimbs; ++i) EXPECT_EQ(kLn2Limbs[i], MpfrLimb(v, 64 * i)) << i;
  // The Cody-Waite pieces: three of 22 bits below pi / 256, and the rest.
  mpfr_div_ui(v, pi, 256, MPFR_RNDN);
  for (double part : {sine_kernel::kPart1, sine_kernel::kPart2, sine_kernel::kPart3, sine_kernel::kPart4}) {
    EXPECT_GT(mpfr_cmp_d(v, part), 0);
    mpfr_sub_d(v, v, part, MPFR_RNDN);
  }
  mpfr_abs(v, v, MPFR_RNDN);
  EXPECT_LT(mpfr_cmp_d(v, 0x1p-129), 0);
  mpfr_div_ui(v, pi, 256, MPFR_RNDN);
  for (double part : {sine_kernel::kPart1, sine_kernel::kPart2, sine_kernel::kPart3Rounded})
    mpfr_sub_d(v, v, part, MPFR_RNDN);
  mpfr_abs(v, v, MPFR_RNDN);
  EXPECT_LT(mpfr_cmp_d(v, 0x1p-109), 0);
  for (double part : {sine_kernel::kPart1, sine_kernel::kPart2, sine_kernel::kPart3})
    EXPECT_LE(64 - std::countr_zero(std::bit_cast<uint64_t>(part) | (uint64_t{1} << 52)) - 11, 22) << part;
  mpfr_clears(pi, v, rest, static_cast<mpfr_ptr>(nullptr));
}

// Sine and cosine at random arguments in each range: all doubles by bit
// pattern, the oscillators' phases, the filters' angles, every binade of the
// fast path; the fast path's bound checked at every 32nd.
TEST(CorrectRounding, SineAndCosineAreMpfrsOverEveryRange) {
  std::mt19937_64 random(2024);
  std::uniform_real_distribution<double> phase(0.0, 1.0e7), angle(1.0e-4, 3.2);
  const double twoPi = 2.0 * static_cast<double>(3.1400001f);
  std::uniform_real_distribution<double> phaseUnits(0.0, 1.6e6);
  const std::function<double()> ranges[] = {
      [&] { return test::RandomBits(random, -0x1.fffffffffffffp1023, 0x1.fffffffffffffp1023); },
      [&] { return phase(random); },
      [&] { return twoPi * phaseUnits(random); },
      [&] { return angle(random); },
      [&] { return (random() & 1 ? -1 : 1) * test::RandomBits(random, 0x1p-27, 0x1p24); },
  };
  test::Sweep total;
  for (MathFunction f : {MathFunction::kSin, MathFunction::kCos}) {
    for (const auto& next : ranges) {
      const test::Sweep sweep = test::SweepSinCos(f, 150000, 32, next);
      EXPECT_EQ(sweep.wrong, 0u) << (sweep.wrongArguments.empty() ? 0.0 : sweep.wrongArguments[0]);
      EXPECT_EQ(sweep.boundsExceeded, 0u);
      total.Add(sweep);
    }
  }
  // The rounding test rarely gives up: the scalar's about once in 10^5 here,
  // the vectors' quick form about once in 10^3 (each time costing a scalar
  // call, so a bound that grew loose would show as a slow render).
  EXPECT_LT(total.undecided * 1000, total.checked);
  EXPECT_LT(total.quickUndecided * 100, total.boundsChecked);
}

// Hard cases: arguments whose results lie near a half-way point (the fast
// path's rounding test gives up on them), found by sweeping the engine's
// ranges; arguments next to multiples of pi / 2 and of pi / 256, where
// the reduction cancels most bits; and the Payne-Hanek range.
TEST(CorrectRounding, SineAndCosineAreMpfrsAtHardArguments) {
  const double arguments[] = {
      0x1.6ac5b262ca1ffp+849,  // the double nearest a multiple of pi / 2
      1e22,
      0x1p24,
      0x1.0000000000001p24,
      0x1.fffffffffffffp23,
      0x1p-27,
      0x1.fffffffffffffp-28,
      0x1p-26,
      0x1.921fb54442d18p+0,
      0x1.921fb54442d18p+1,
      0x1.921fb54442d19p+1,
      0x1.921fb54442d18p+2,
      0x1.921fb54442d18p-7,
      0x1.921fb54442d18p-8,
      355.0,
      103993.0,
      0x1.5fdbbe9bba775p+13,
      0x1.fffffffffffffp1023,
      1e300,
      0x1p1023,
      6381956970095103.0 * 0x1p797,
#include "tests/hard_sine_arguments.inc"
  };
  for (double x : arguments) {
    for (double signedX : {x, -x}) {
      EXPECT_TRUE(SameBits(ExactSin(signedX), MpfrSinCos(MathFunction::kSin, signedX))) << std::hexfloat << signedX;
      EXPECT_TRUE(SameBits(ExactCos(signedX), MpfrSinCos(MathFunction::kCos, signedX))) << std::hexfloat << signedX;
      EXPECT_TRUE(SameBits(AccurateSineOrCosine(signedX, false), MpfrSinCos(MathFunction::kSin, signedX)));
      EXPECT_TRUE(SameBits(AccurateSineOrCosine(signedX, true), MpfrSinCos(MathFunction::kCos, signedX)));
    }
  }
}

TEST(CorrectRounding, SineAndCosineOfSpecialValues) {
  const struct {
    double x, sin, cos;
  } cases[] = {
      {0.0, 0.0, 1.0},
      {-0.0, -0.0, 1.0},
      {0x1p-1074, 0x1p-1074, 1.0},
      {-0x1p-1074, -0x1p-1074, 1.0},
      {0x1.fffffffffffffp-1023, 0x1.fffffffffffffp-1023, 1.0},
      {0x1p-1022, 0x1p-1022, 1.0},
      {kInfinity, kNaN, kNaN},
      {-kInfinity, kNaN, kNaN},
      {kNaN, kNaN, kNaN},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(SameBits(ExactSin(c.x), c.sin)) << c.x;
    EXPECT_TRUE(SameBits(ExactCos(c.x), c.cos)) << c.x;
    // In every lane of the vectors, beside an ordinary argument.
    double in[9] = {c.x, c.x, c.x, c.x, c.x, c.x, c.x, 0.5, c.x}, sines[9], cosines[9];
    for (int lanes : {2, 4, 8}) {
      ExactSinCos(in, sines, cosines, 9, lanes);
      for (int i : {0, 3, 6, 8}) {
        EXPECT_TRUE(SameBits(sines[i], c.sin) && SameBits(cosines[i], c.cos)) << c.x << " at " << lanes;
      }
    }
  }
}

TEST(CorrectRounding, PowerIsMpfrs) {
  // The pitch table's exponents first, as the engine forms them.
  for (int i = 0; i < 255; ++i) {
    const double y = (12 * (i >> 4) + (i & 15) - 1) / 12.0;
    EXPECT_TRUE(SameBits(ExactPow(2.0, y), MpfrPow(2.0, y))) << y;
  }
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 20000; ++i) {
    const double x = i % 3 == 0 ? 2.0 : i % 3 == 1 ? 8.0 * unit(random) : test::RandomBits(random, 0.0, kInfinity);
    const double y = i % 3 == 0   ? static_cast<double>(static_cast<int>(random() % 4096) - 2048) / 12.0
                     : i % 3 == 1 ? 400.0 * (unit(random) - 0.5)
                                  : (random() & 1 ? -1 : 1) * test::RandomBits(random, 0x1p-60, 0x1p12);
    ASSERT_TRUE(SameBits(ExactPow(x, y), MpfrPow(x, y))) << std::hexfloat << x << " ^ " << y;
  }
}

// C's special cases, and the results that are doubles or half-way points
// (exactly decided before the Ziv loop, which could never decide them).
TEST(CorrectRounding, PowerOfSpecialAndExactCases) {
  const struct {
    double x, y;
  } cases[] = {
      {kNaN, 0.0},
      {1.0, kNaN},
      {kNaN, 1.0},
      {2.0, kNaN},
      {0.0, -3.0},
      {-0.0, -3.0},
      {-0.0, -2.0},
      {-0.0, 3.0},
      {-0.0, 0.5},
      {0.0, -kInfinity},
      {-1.0, kInfinity},
      {-1.0, -kInfinity},
      {0.5, kInfinity},
      {0.5, -kInfinity},
      {2.0, kInfinity},
      {2.0, -kInfinity},
      {-kInfinity, -3.0},
      {-kInfinity, 3.0},
      {-kInfinity, 2.0},
      {kInfinity, -0.5},
      {-8.0, 1.0 / 3.0},
      {-2.0, 3.0},
      {-3.0, 34.0},
      {-3.0, 33.0},
      {3.0, 34.0},  // 3^34 has 54 bits: exactly half-way, to even
      {3.0, 33.0},
      {5.0, 22.0},
      {7.0, 19.0},
      {9.0, 0.5},
      {81.0, 0.25},
      {0x1.2p3, 1.5},
      {6561.0, 0.125},
      {2.0, -1074.0},
      {2.0, -1075.0},  // half the smallest subnormal: to even, 0
      {0.5, 1074.5},
      {4.0, -537.5},
      {2.0, 1023.0},
      {2.0, 1024.0},
      {0x1p-1074, 0.5},
      {0x1p-1074, -1.0},
      {0x1.8p-1070, 1.0},
      {3.0, -2.0},
      {0x1.0000000000001p0, 0x1p60},
      {0x1.fffffffffffffp-1, -0x1p62},
      {10.0, 308.0},
      {10.0, 309.0},
      {10.0, -323.5},
      {0x1.0000000000001p0, 0x1.fffffffffffffp1023},
      {4.0, 0.25},
      {1e10, 0.5},
      {0x1.6a09e667f3bcdp0, 2.0},
      {2.0, 1e-300},
      {0.5, -0x1p-1074},
      {-3.0, 0x1p60},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(SameBits(ExactPow(c.x, c.y), MpfrPow(c.x, c.y))) << std::hexfloat << c.x << " ^ " << c.y;
}

// Every width's file is compiled without fused multiply-adds, which would
// make the double-double products' error terms wrong.
TEST(CorrectRounding, NoWidthFusesMultiplyAndAdd) {
  const double a = 1.0 + 0x1p-30, c = 1.0 + 0x1p-29;
  EXPECT_EQ(UnfusedProbeLanes1(a, c), 0.0);
  EXPECT_EQ(UnfusedProbeLanes2(a, c), 0.0);
#if ZEB_WIDE_KERNELS
  if (WidestVectorLanes() >= 4) {
    EXPECT_EQ(UnfusedProbeLanes4(a, c), 0.0);
  }
  if (WidestVectorLanes() >= 8) {
    EXPECT_EQ(UnfusedProbeLanes8(a, c), 0.0);
  }
#endif
}

}  // namespace correct_rounding_test
}  // namespace zeb
