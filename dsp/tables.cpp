/*
 * Builds the engine's lookup tables and reads them back: sine, square, saw, random and triangle
 * waves with a silent sixth, two decay curves blended by a weight, and a noise table.
 * DspContext::Build fills them in a fixed order on one RandomSource: the random wave draws from
 * the source's current state, and only then does the noise table reseed it with 0.
 */
#include "dsp/tables.h"

#include <cmath>

#include "dsp/constants.h"
#include "dsp/exact_math.h"

namespace zeb {

void WaveTables::Build(RandomSource& random) {
  for (auto& table : tables) table.assign(kWaveTableSize, 0.0f);
  // 3.14 in single precision, not pi: the sine cycle does not quite close.
  const double kSinePi = static_cast<double>(3.14f);
  for (int j = 0; j < kWaveTableSize; ++j) {
    const double x = static_cast<double>(static_cast<float>(j) / 2048.0f);
    tables[kSineTable][j] = Store(ExactSin(x * kSinePi * 2.0));
  }
  for (int j = 0; j < kWaveTableSize; ++j) tables[kSquareTable][j] = j < 1024 ? 1.0f : -1.0f;
  for (int j = 0; j < kWaveTableSize; ++j) tables[kSawTable][j] = Store(j / 2048.0 - 0.5);
  // Next gives 0..32767, so 0 maps to -1.0 and 32767 to 1.0.
  for (int j = 0; j < kWaveTableSize; ++j) tables[kRandomTable][j] = Store(random.Next() / 16383.5 - 1.0);
  for (int j = 0; j < kWaveTableSize; ++j) {
    const float c = static_cast<float>(j) / 1024.0f;
    const float rising = j <= 1024 ? c : Store(2.0 - c);
    tables[kTriangleTable][j] = Store(static_cast<double>(rising) - 0.5);
  }
  // Table 5 stays silent.
}

double WaveTables::Lookup(float phase, int table) const {
  if (table == kSquareTable) {
    // fmod keeps the phase's sign, so a negative phase such as -0.25 gives -0.25, which is below
    // 0.5, and returns 1.0.
    const double f = std::fmod(static_cast<double>(phase), 1.0);
    return f < 0.5 ? 1.0 : -1.0;
  }
  const float t = Store(static_cast<double>(phase) * 2048.0);
  int64_t i = 0;
  double fraction = 0.0;
  if (std::fabs(t) < 2147483648.0f) {
    // Truncation goes toward zero: t = -1.5 gives i = -1 and fraction -0.5, and the mask sends -1
    // to entry 2047.
    i = static_cast<int32_t>(t);
    fraction = static_cast<double>(t) - static_cast<double>(i);
  } else if (std::fabs(t) < 4.0e18f) {
    // Beyond the 32-bit range a float is a whole number: no fraction, and the
    // index wraps like the narrower one would.
    i = static_cast<int64_t>(t);
  }
  const std::vector<float>& values = tables[table];
  const double a = values[static_cast<size_t>(i & 2047)];
  const double b = values[static_cast<size_t>((i + 1) & 2047)];
  const float v = Store(a + (b - a) * fraction);
  return static_cast<double>(v) + static_cast<double>(kDenormalOffset);
}

void CurveTables::Build() {
  rootCurve.assign(kCurveTableSize, 0);
  cubicCurve.assign(kCurveTableSize, 0);
  for (int i = 0; i < kCurveTableSize; ++i) {
    const double root = std::sqrt(std::sqrt(i / 2048.0));
    // At i = 128 the fourth root of 1/16 is 0.5, giving 32767.
    rootCurve[i] = static_cast<uint16_t>((1.0 - root) * 65535.0);
    const double x = static_cast<double>(static_cast<float>(i) / 2048.0f);
    cubicCurve[i] = static_cast<uint16_t>((1.0 - x * x * x) * 65535.0);
  }
}

double CurveTables::Lookup(float position, uint32_t weight) const {
  if (!(position < 1.0f)) return 0.0;  // past the end (or not a number)
  int k = static_cast<int>(static_cast<double>(position) * 2048.0);
  if (k < 0) k = 0;
  const uint32_t w = weight & 0xFFFF;
  const uint32_t a = (static_cast<uint32_t>(rootCurve[k]) * w) >> 16;
  const uint32_t b = (static_cast<uint32_t>(cubicCurve[k]) * (65535 - w)) >> 16;
  // Weight 65535 takes nearly all of the root curve and weight 0 all of the cubic one.
  return (a + b) / 65535.0;
}

void NoiseTable::Build(RandomSource& random, uint32_t seed) {
  position = 0;
  entries.assign(kNoiseTableSize, 0.0f);
  random.Seed(seed);
  for (float& entry : entries) entry = Store(random.Unit());
}

void DspContext::Build() {
  waves.Build(random);
  curves.Build();
  noise.Build(random, 0);
}

}  // namespace zeb
