/*
 * Pins the state-variable filter's arithmetic bit for bit: the frequency scale, how
 * SetCoefficients turns cutoff and resonance into f and q, the order in which Process updates low,
 * high, band and notch, and what each output selector returns. Running gives a filter whose state
 * is already non-zero, so the bypass and selector tests start from a realistic record. Twin
 * filters compared with memcmp show that every selector advances the state the same way.
 */
#include "dsp/state_variable_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "dsp/constants.h"
#include "tests/effect_fixtures.h"

namespace zeb {
namespace state_variable_filter_test {

using test::Bits;
using test::FromBits;

// Runs 300 samples of 0.6 sin(0.3 n) through the low output, so every field holds a non-trivial
// value before the test acts.
StateVariableFilter Running(float cutoff, float resonance, int samples = 300) {
  StateVariableFilter filter;
  filter.Init();
  filter.SetCoefficients(cutoff, resonance);
  for (int n = 0; n < samples; ++n) filter.Process(static_cast<float>(std::sin(n * 0.3) * 0.6), kSvfLow);
  return filter;
}

TEST(StateVariableFilter, FrequencyScaleIsSinglePrecisionPiOver88200) {
  EXPECT_EQ(Bits(kSvfFrequencyScale), 0x38156593u);
  // Pi is rounded to float first, divided by 88,200 in double, then rounded to float again.
  EXPECT_EQ(kSvfFrequencyScale,
            static_cast<float>(static_cast<double>(static_cast<float>(std::numbers::pi)) / 88200.0));
  // Not the neighbour that double pi / 88,200 would give.
  EXPECT_EQ(std::nextafter(static_cast<float>(std::numbers::pi / 88200.0), 1.0f), kSvfFrequencyScale);
}

TEST(StateVariableFilter, CoefficientsFromCutoffAndResonance) {
  StateVariableFilter filter;
  filter.Init();
  filter.SetCoefficients(22050.0f, 0.0f);
  // f is the sine of cutoff times the scale: 22050 x pi / 88200 = pi / 4.
  EXPECT_NEAR(filter.f, std::sin(std::numbers::pi / 4), 1e-7);
  EXPECT_EQ(filter.q, 1.0f);  // the offset vanishes next to 1
  // q is 1 - resonance, so 254/255 leaves 1/255.
  filter.SetCoefficients(1000.0f, static_cast<float>(254 / 255.0));
  EXPECT_NEAR(filter.q, 1 / 255.0, 1e-7);
  // Cutoff 0 leaves nothing but the offset in f.
  filter.SetCoefficients(0.0f, 0.5f);
  EXPECT_EQ(Bits(filter.f), Bits(kDenormalOffset));
  EXPECT_EQ(filter.q, 0.5f);
}

TEST(StateVariableFilter, FollowsTheFixedUpdateOrder) {
  // f = q = 0.5 and a step input: the values stay dyadic, so each is exact,
  // and any other update order gives different numbers.
  StateVariableFilter filter;
  filter.Init();
  filter.f = 0.5f;
  filter.q = 0.5f;
  struct Step {
    float low, high, band, notch;
  };
  const Step steps[] = {
      {kDenormalOffset, 0.5f, 0.25f, 0.5f},
      {0.125f, 0.25f, 0.375f, 0.375f},
      {0.3125f, kDenormalOffset, 0.375f, 0.3125f},  // high lands on 0: only the offset is left
  };
  for (const Step& s : steps) {
    // The updates run low += f band, then high = q x - low - q band, then band += f high, then
    // notch = high + low. With f = q = 0.5 and input 1, step 2 gives low 0.125, high 0.5 - 0.125 -
    // 0.125 = 0.25, band 0.375 and notch 0.375.
    filter.Process(1.0f, kSvfLow);
    EXPECT_EQ(filter.low, s.low);
    EXPECT_EQ(filter.high, s.high);
    EXPECT_EQ(filter.band, s.band);
    EXPECT_EQ(filter.notch, s.notch);
  }
}

TEST(StateVariableFilter, BypassReturnsTheInputBitForBitAndLeavesTheRecord) {
  // 0 is bypass; the selectors above 5 name no output and act as bypass.
  for (int32_t selector : {0, 6, 7, 128, 254}) {
    SCOPED_TRACE(selector);
    StateVariableFilter filter = Running(3000.0f, 0.3f);
    StateVariableFilter before = filter;
    for (uint32_t bits : {0x3F000000u, 0x80000000u, 0x00000001u, 0x7FC12345u, 0xFF800000u}) {
      // The patterns are a half, negative zero, the smallest subnormal, a NaN with a payload and
      // negative infinity; each must come back unchanged.
      EXPECT_EQ(Bits(filter.Process(FromBits(bits), selector)), bits);
    }
    // Bypass leaves every byte of the record as it was.
    EXPECT_EQ(std::memcmp(&filter, &before, sizeof filter), 0);
  }
}

TEST(StateVariableFilter, ConstantInputSettlesToQTimesTheInput) {
  struct Case {
    float input;
    float resonance;
    double settled;  // low and notch; high and band settle to 0
  };
  // With q = 1 - resonance, 100/255 gives 155/255 = 0.607843, and 0.9 gives 0.1, which times 0.25
  // is 0.025. At rest band does not move, so high is 0; low does not move, so band is 0. Then high
  // = q x - low - q band leaves low = q x.
  const Case cases[] = {{1.0f, static_cast<float>(100 / 255.0), 0.607843}, {-0.5f, 0.0f, -0.5}, {0.25f, 0.9f, 0.025}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resonance);
    StateVariableFilter filter;
    filter.Init();
    filter.SetCoefficients(2000.0f, c.resonance);
    for (int n = 0; n < 200000; ++n) filter.Process(c.input, kSvfLow);
    EXPECT_NEAR(filter.low, c.settled, 1e-5);
    EXPECT_NEAR(filter.notch, c.settled, 1e-5);
    EXPECT_NEAR(filter.band, 0.0, 1e-5);
    EXPECT_NEAR(filter.high, 0.0, 1e-5);
  }
}

TEST(StateVariableFilter, SelectorsReturnTheirFieldAndAdvanceAlike) {
  StateVariableFilter reference = Running(5000.0f, 0.4f);
  for (int32_t selector : {kSvfLow, kSvfHigh, kSvfBand, kSvfNotch, kSvfUnity}) {
    SCOPED_TRACE(selector);
    StateVariableFilter filter = reference, twin = reference;
    for (int n = 0; n < 50; ++n) {
      const float x = static_cast<float>(std::cos(n * 0.7));
      const float y = filter.Process(x, selector);
      twin.Process(x, kSvfLow);
      // The array is indexed by the selector itself, so this relies on low, high, band, notch and
      // unity being 1 to 5; unity returns 1.0 rather than the input.
      const float expected[] = {0.0f, twin.low, twin.high, twin.band, twin.notch, 1.0f};
      ASSERT_EQ(Bits(y), Bits(expected[selector])) << "sample " << n;
    }
    // Whatever the selector, the record ends equal to the twin that was run through the low
    // output.
    EXPECT_EQ(std::memcmp(&filter, &twin, sizeof filter), 0);
  }
}

TEST(StateVariableFilter, CutoffZeroHoldsTheIntegrators) {
  StateVariableFilter filter = Running(3000.0f, 0.2f);
  // With cutoff 0, f holds only the offset, so each step adds next to nothing to low and band,
  // while high still follows the input.
  filter.SetCoefficients(0.0f, 0.2f);
  const float low = filter.low, band = filter.band;
  for (int n = 0; n < 1000; ++n) {
    const float x = static_cast<float>(std::sin(n * 0.9));
    filter.Process(x, kSvfHigh);
    ASSERT_NEAR(filter.low, low, 1e-6f);
    ASSERT_NEAR(filter.band, band, 1e-6f);
    ASSERT_NEAR(filter.high, filter.q * x - low - filter.q * band, 1e-6f);
  }
}

}  // namespace state_variable_filter_test
}  // namespace zeb
