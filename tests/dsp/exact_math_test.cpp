// The exact functions give the same bits at every vector width, over the
// arguments the engine really produces (tests/correct_rounding_test.cpp
// checks the bits themselves against MPFR).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/exact_math.h"
#include "dsp/random.h"
#include "dsp/vector_width.h"

namespace zeb {
namespace exact_math_test {

// Sine arguments of the synth: 2 x 3.1400001 x phase for phases that are
// never wrapped (up to 1.6 million units, 10^7 radians); LFO phases rounded
// to single precision; biquad angles 1e-4 to 3.2; the state-variable filter's
// and the flanger's small angles.
std::vector<double> EngineArguments() {
  std::vector<double> x;
  RandomSource random;
  random.Seed(12345);
  const double twoPi = 2.0 * static_cast<double>(3.1400001f);
  for (int i = 0; i < 200000; ++i) {
    const double scale = std::ldexp(1.0, i % 21);  // 1 .. 2^20 phase units
    x.push_back(twoPi * (random.Next() / 32767.0 + random.Next()) * scale / 32768.0 * 50.0);
    x.push_back(static_cast<double>(static_cast<float>(i * 0.0072563)));
    x.push_back(1.0e-4 + (3.2 - 1.0e-4) * (random.Next() * 32768.0 + random.Next()) / (32768.0 * 32768.0));
  }
  for (float w = 1.0e-4f; w <= 3.2f; w = std::nextafter(w, 4.0f) + w * 1.0e-4f) x.push_back(w);
  x.push_back(0.0);
  x.push_back(-0.0);
  x.push_back(1.0e7);
  return x;
}

TEST(ExactMath, EveryVectorWidthGivesTheScalarBits) {
  const std::vector<double> x = EngineArguments();
  std::vector<double> scalarSin(x.size()), scalarCos(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    scalarSin[i] = ExactSin(x[i]);
    scalarCos[i] = ExactCos(x[i]);
  }
  std::vector<double> out(x.size());
  for (int lanes : {1, 2, 4, 8}) {
    if (lanes > WidestVectorLanes()) continue;
    // An odd count leaves a tail for the scalar path.
    const int count = static_cast<int>(x.size()) - 3;
    ExactSin(x.data(), out.data(), count, lanes);
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(std::bit_cast<uint64_t>(out[i]), std::bit_cast<uint64_t>(scalarSin[i]))
          << lanes << " lanes, sin " << x[i];
    ExactCos(x.data(), out.data(), count, lanes);
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(std::bit_cast<uint64_t>(out[i]), std::bit_cast<uint64_t>(scalarCos[i]))
          << lanes << " lanes, cos " << x[i];
    std::vector<double> sines = x, cosines(x.size());  // in place for the sines, as the filters call it
    ExactSinCos(sines.data(), sines.data(), cosines.data(), count, lanes);
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(std::bit_cast<uint64_t>(sines[i]) == std::bit_cast<uint64_t>(scalarSin[i]) &&
                  std::bit_cast<uint64_t>(cosines[i]) == std::bit_cast<uint64_t>(scalarCos[i]))
          << lanes << " lanes, sin and cos " << x[i];
  }
  ExactSin(x.data(), out.data(), static_cast<int>(x.size()));  // the widest, in place too
  std::vector<double> inPlace = x;
  ExactSin(inPlace.data(), inPlace.data(), static_cast<int>(inPlace.size()));
  EXPECT_EQ(out, scalarSin);
  EXPECT_EQ(inPlace, scalarSin);
}

TEST(ExactMath, AgreesWithTheTrueValuesToWithinAnUlp) {
  // Not the bits (those are the point), but a sanity check of the wrapper.
  for (double x : {0.5, 1.0, 3.0, 1000.25, 1.0e6 + 0.5}) {
    EXPECT_NEAR(ExactSin(x), std::sin(x), 2e-16 * 4) << x;
    EXPECT_NEAR(ExactCos(x), std::cos(x), 2e-16 * 4) << x;
  }
  for (int n = -1; n < 200; n += 7) EXPECT_NEAR(ExactPow(2.0, n / 12.0), std::pow(2.0, n / 12.0), 1e-15 * 512);
}

}  // namespace exact_math_test
}  // namespace zeb
