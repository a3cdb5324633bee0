// The release measures against signals whose answers are known: BS.1770's
// calibration (a full-scale 997 Hz sine in both channels reads 0 LUFS), its
// two gates, a peak that falls between samples, and what is and is not a
// click.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "dsp/constants.h"
#include "songs/embedded/release_measures.h"

namespace zeb::release {
namespace {

// Interleaved stereo: left(t) and right(t) for `seconds` at 44.1 kHz.
std::vector<float> Stereo(double seconds, const std::function<double(double)>& left,
                          const std::function<double(double)>& right) {
  std::vector<float> x;
  for (int n = 0; n < static_cast<int>(seconds * 44100); ++n) {
    const double t = n / 44100.0;
    x.push_back(static_cast<float>(left(t)));
    x.push_back(static_cast<float>(right(t)));
  }
  return x;
}

std::function<double(double)> Tone(double amplitude, double hz = 997.0) {
  return [=](double t) { return amplitude * std::sin(2 * kPi * hz * t); };
}

double Integrated(const std::vector<float>& x) { return MeasureLoudness(WeightedPower(x)).integrated; }

TEST(ReleaseLoudness, ASineReadsItsCalibratedLevel) {
  EXPECT_NEAR(Integrated(Stereo(5, Tone(1.0), Tone(1.0))), 0.0, 0.05);
  EXPECT_NEAR(Integrated(Stereo(5, Tone(0.1), Tone(0.1))), -20.0, 0.05);
  EXPECT_NEAR(Integrated(Stereo(5, Tone(0.1), Tone(0.0))), -23.01, 0.05);
  // K-weighting: 10 kHz reads 3.4 dB over 997 Hz, 30 Hz 9 dB under it (the
  // figures an independent meter gives for the same tones).
  EXPECT_NEAR(Integrated(Stereo(5, Tone(0.1, 10000), Tone(0.1, 10000))), -16.6, 0.1);
  EXPECT_NEAR(Integrated(Stereo(5, Tone(0.1, 30), Tone(0.1, 30))), -29.0, 0.1);
  const Loudness l = MeasureLoudness(WeightedPower(Stereo(5, Tone(0.1), Tone(0.1))));
  ASSERT_FALSE(l.shortTerm.empty());
  for (double s : l.shortTerm) EXPECT_NEAR(s, -20.0, 0.05);
}

TEST(ReleaseLoudness, SilenceAndQuietPassagesFallUnderTheGates) {
  // Silence is under the absolute gate; the blocks across the change, part
  // tone and part silence, still count and pull the result down a little.
  auto toneThenSilence = [](double t) { return t < 4 ? 0.1 * std::sin(2 * kPi * 997 * t) : 0.0; };
  EXPECT_NEAR(Integrated(Stereo(8, toneThenSilence, toneThenSilence)), -20.0, 0.25);
  // 30 LU below, the second half is under the relative gate; only the blocks
  // across the change are still counted.
  auto loudThenQuiet = [](double t) { return (t < 4 ? 0.1 : 0.00316) * std::sin(2 * kPi * 997 * t); };
  EXPECT_NEAR(Integrated(Stereo(8, loudThenQuiet, loudThenQuiet)), -20.0, 0.4);
  // 6 LU below is above the relative gate and counts.
  auto loudThenLess = [](double t) { return (t < 4 ? 0.1 : 0.05) * std::sin(2 * kPi * 997 * t); };
  EXPECT_LT(Integrated(Stereo(8, loudThenLess, loudThenLess)), -21.0);
}

TEST(ReleaseTruePeak, FindsThePeakBetweenTheSamples) {
  // A quarter of the sample rate, 45 degrees off: every sample sits at 0.707
  // of the crest.
  std::vector<int16_t> pcm;
  for (int n = 0; n < 44100; ++n) {
    const int16_t v = static_cast<int16_t>(std::lround(16384 * std::sin(kPi / 2 * n + kPi / 4)));
    pcm.push_back(v);
    pcm.push_back(v);
  }
  EXPECT_NEAR(TruePeak(pcm), 0.5, 0.002);
  for (int16_t& v : pcm) v = static_cast<int16_t>(v / 2);
  EXPECT_NEAR(TruePeak(pcm), 0.25, 0.001);
}

TEST(ReleaseClicks, AStepInASineIsOneClickAndNoiseIsNone) {
  const std::vector<float> clean = Stereo(1, Tone(0.3, 440), Tone(0.3, 440));
  EXPECT_TRUE(FindClicks(clean, 2).empty());
  // A restarted note: the sine jumps back to zero phase a third of the way in.
  auto restarted = [](double t) { return 0.3 * std::sin(2 * kPi * 440 * (t < 0.3337 ? t : t - 0.3337)); };
  const std::vector<Click> clicks = FindClicks(Stereo(1, restarted, restarted), 2);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_NEAR(clicks[0].frame / 44100.0, 0.3337, 0.001);
  // Noise that starts at once, and a sine that fades in, are no clicks.
  uint32_t state = 1;
  std::vector<float> noise(2 * 44100, 0.0f);
  for (size_t k = 44100; k < noise.size(); ++k) {
    state = state * 1664525u + 1013904223u;
    noise[k] = static_cast<float>((state >> 8) / 8388608.0 - 1.0) * 0.3f;
  }
  EXPECT_TRUE(FindClicks(noise, 2).empty());
  auto fadeIn = [](double t) { return std::min(1.0, t / 0.01) * 0.3 * std::sin(2 * kPi * 440 * t + 1.0); };
  EXPECT_TRUE(FindClicks(Stereo(1, fadeIn, fadeIn), 2).empty());
}

}  // namespace
}  // namespace zeb::release
