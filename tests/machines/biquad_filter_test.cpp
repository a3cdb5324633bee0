/*
 * Tests a biquad filter by driving it one sample at a time, the way a voice does: FilterSample
 * recomputes the coefficients from (type, cutoff, q) before each sample. Settle feeds a constant
 * input and keeps the last output, and SineGain measures a steady-state peak. The tests cover
 * bypass, silence, DC gain, low-cutoff decay, band-pass gain at the centre, history kept across a
 * type switch, and resonance 0 acting as kMinimumQ.
 */
#include "machines/synth/biquad_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace zeb {
namespace biquad_filter_test {

// One sample the way a voice filters it: coefficients for (type, cutoff, q),
// then the sample; types 0 and above 6 pass it.
float FilterSample(int type, float x, float cutoff, float q, BiquadFilter& filter) {
  // A rejected type returns before SetCoefficients, so neither coefficients nor history change;
  // the bypass test checks this with memcmp.
  if (!Filters(type)) return x;
  filter.SetCoefficients(BiquadCoefficients::Compute(type, cutoff, q));
  return filter.Process(x);
}

// The last output after samples frames is taken as the steady-state value, on a fresh filter each
// call.
float Settle(int type, float cutoff, float q, float input, int samples = 20000) {
  BiquadFilter f;
  float y = 0;
  for (int i = 0; i < samples; ++i) y = FilterSample(type, input, cutoff, q, f);
  return y;
}

// Peak amplitude of the steady-state response to a sine at the given frequency.
float SineGain(int type, float cutoff, float q, double hz) {
  BiquadFilter f;
  float peak = 0;
  for (int i = 0; i < 44100; ++i) {
    const float y = FilterSample(type, static_cast<float>(std::sin(2 * M_PI * hz * i / 44100)), cutoff, q, f);
    // Only the second half of the 44100-sample run counts, so the start-up transient does not
    // raise the peak.
    if (i > 22050) peak = std::max(peak, std::fabs(y));
  }
  return peak;
}

TEST(BiquadFilter, BypassReturnsInputAndLeavesStateUntouched) {
  BiquadFilter f;
  f.SetCoefficients(BiquadCoefficients::Compute(kLowPass, 500.0f, 1.0f));
  f.Process(0.3f);
  BiquadFilter before = f;
  for (int type : {0, 7, 255}) {
    EXPECT_EQ(FilterSample(type, 0.123f, 1000.0f, 2.0f, f), 0.123f);
    EXPECT_EQ(std::memcmp(&before, &f, sizeof f), 0) << type;
  }
}

TEST(BiquadFilter, ZeroStateWithZeroInputStaysZero) {
  for (int type = 1; type <= 6; ++type) EXPECT_EQ(Settle(type, 1000.0f, 0.7f, 0.0f, 100), 0.0f) << type;
}

TEST(BiquadFilter, DirectCurrentResponses) {
  EXPECT_NEAR(Settle(kLowPass, 1000.0f, 0.707f, 1.0f), 1.0f, 1e-5);
  EXPECT_NEAR(Settle(kHighPass, 1000.0f, 0.707f, 1.0f), 0.0f, 1e-5);
  EXPECT_NEAR(Settle(kAllPass, 1000.0f, 0.707f, 1.0f), 1.0f, 1e-5);
}

TEST(BiquadFilter, ClampedCutoffsStayStable) {
  EXPECT_NEAR(Settle(kLowPass, 22000.0f, 10.0f, 1.0f), 1.0f, 1e-3);  // float coefficients
  BiquadFilter f;
  float y = FilterSample(kLowPass, 1.0f, 10.0f, 0.707f, f);
  for (int i = 0; i < 44100 * 4; ++i) y = FilterSample(kLowPass, 0.0f, 10.0f, 0.707f, f);
  EXPECT_LT(std::fabs(y), 1e-6);
}

TEST(BiquadFilter, BandPassPeaks) {
  // At the centre frequency the skirt band-pass gains about Q (10 here), while the peak variant is
  // normalised to about 1.
  EXPECT_NEAR(SineGain(kBandPassSkirt, 1000.0f, 10.0f, 1000.0), 10.0f, 0.2);
  EXPECT_NEAR(SineGain(kBandPassPeak, 1000.0f, 10.0f, 1000.0), 1.0f, 0.02);
}

TEST(BiquadFilter, TypeSwitchKeepsTheHistory) {
  BiquadFilter f;
  FilterSample(kLowPass, 0.5f, 800.0f, 1.0f, f);
  FilterSample(kLowPass, -0.25f, 800.0f, 1.0f, f);
  const BiquadFilter history = f;
  FilterSample(kHighPass, 0.1f, 800.0f, 1.0f, f);
  // One more sample shifts the history: the old x1 and y1 become x2 and y2, so the change of type
  // resets nothing.
  EXPECT_EQ(f.x2, history.x1);
  EXPECT_EQ(f.y2, history.y1);
  EXPECT_EQ(f.x1, 0.1f);
}

TEST(BiquadFilter, ResonanceZeroIsTheMinimumQ) {
  BiquadFilter zero, minimum;
  for (int i = 0; i < 100; ++i) {
    // An impulse every seventh sample, so both filters are exercised repeatedly and can be
    // compared output by output.
    const float x = i % 7 == 0 ? 1.0f : 0.0f;
    const float y = FilterSample(kBandPassPeak, x, 2000.0f, 0.0f, zero);
    EXPECT_EQ(y, FilterSample(kBandPassPeak, x, 2000.0f, kMinimumQ, minimum));
    EXPECT_TRUE(std::isfinite(y));
  }
}

}  // namespace biquad_filter_test
}  // namespace zeb
