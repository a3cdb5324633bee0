// The release measures against signals whose answers are known: BS.1770's
// calibration (a full-scale 997 Hz sine in both channels reads 0 LUFS), its
// two gates, a peak that falls between samples, what is and is not a click,
// and the band, width and mirror-image figures of tones and noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "dsp/constants.h"
#include "songs/embedded/release_measures.h"

namespace zeb::release {
namespace release_measures_test {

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

// Independent uniform noise, one value per call.
struct Noise {
  uint32_t state;
  double operator()(double) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 8388608.0 - 1.0;
  }
};

TEST(ReleaseStereoSpectrum, WidthAndTheLowEndsCorrelation) {
  // Mono has no side; unrelated noise in the two channels has as much side
  // as mid; a channel turned over is all side.
  const std::vector<float> mono = Stereo(2, Noise{1}, Noise{1});
  EXPECT_LT(StereoSpectrum(mono).SideOverMidDb(300), -100.0);
  EXPECT_NEAR(StereoSpectrum(mono).CorrelationBelow(120), 1.0, 1e-9);
  const StereoSpectrum wide(Stereo(2, Noise{1}, Noise{2}));
  EXPECT_NEAR(wide.SideOverMidDb(300), 0.0, 0.2);
  EXPECT_NEAR(wide.CorrelationBelow(120), 0.0, 0.1);
  EXPECT_NEAR(StereoSpectrum(Stereo(2, Tone(0.5, 60), Tone(-0.5, 60))).CorrelationBelow(120), -1.0, 1e-6);
  // A wide top over a mono bass: the bass alone decides the low end, the top
  // alone the width above 300 Hz.
  auto bassAnd = [](double top, int phase) {
    return [=](double t) { return 0.5 * std::sin(2 * kPi * 55 * t) + top * std::sin(2 * kPi * 2000 * t + phase); };
  };
  const StereoSpectrum mixed(Stereo(2, bassAnd(0.1, 0), bassAnd(0.1, 2)));
  EXPECT_NEAR(mixed.CorrelationBelow(120), 1.0, 1e-6);
  EXPECT_NEAR(mixed.SideOverMidDb(300), 20 * std::log10(std::tan(1.0)), 0.05);  // (1 - cos 2) / (1 + cos 2)
}

TEST(ReleaseStereoSpectrum, ShareOfABand) {
  const std::function<double(double)> two = [](double t) {
    return 0.3 * std::sin(2 * kPi * 440 * t) + 0.1 * std::sin(2 * kPi * 8000 * t);
  };
  const StereoSpectrum s(Stereo(2, two, two));
  EXPECT_NEAR(s.Share(6000, 20000), 0.1, 1e-4);  // 0.01 of 0.1 in power
  EXPECT_NEAR(s.Share(20, 6000), 0.9, 1e-4);
}

TEST(ReleaseStereoSpectrum, MirrorImageOfAWaveStoredAtHalfTheRate) {
  // A 4 kHz tone stored at 22,050 Hz and read at half a sample a frame with
  // linear interpolation (as the sampler plays it): its image at 18,050 Hz
  // stands tan^4(pi 4000 / 44100) under it, -21.3 dB.
  std::vector<double> stored(22050);
  for (size_t n = 0; n < stored.size(); ++n) stored[n] = 0.5 * std::sin(2 * kPi * 4000 * n / 22050.0);
  std::vector<float> played;
  for (size_t n = 0; n + 1 < stored.size(); ++n)
    for (double v : {stored[n], (stored[n] + stored[n + 1]) / 2}) played.push_back(v), played.push_back(v);
  const double expected = 40 * std::log10(std::tan(kPi * 4000 / 44100));
  EXPECT_NEAR(StereoSpectrum(played).MirrorImageDb(20000), expected, 0.1);
  // Played at its own rate there is no image to speak of.
  EXPECT_LT(StereoSpectrum(Stereo(1, Tone(0.5, 4000), Tone(0.5, 4000))).MirrorImageDb(20000), -90.0);
}

}  // namespace release_measures_test
}  // namespace zeb::release
