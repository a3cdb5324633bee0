// The measures of a master that need no knowledge of the song: loudness
// after ITU-R BS.1770, true peak and clicks. zeb-measure applies them to the
// embedded song's render.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeb::release {

// K-weighted squares of an interleaved stereo signal at 44.1 kHz, both
// channels summed, one value per frame.
std::vector<double> WeightedPower(const std::vector<float>& x);

double Lufs(double meanSquare);
double Db(double ratio);  // of a power ratio

struct Loudness {
  double integrated = 0;          // gated, over 400 ms blocks every 100 ms
  std::vector<double> shortTerm;  // 3 s windows every 100 ms, by start
};
Loudness MeasureLoudness(const std::vector<double>& power);

// The largest magnitude between the samples, 4x oversampled; 1.0 is full scale.
double TruePeak(const std::vector<int16_t>& pcm);

// A click is a step: a second difference of at least `floor` (of full
// scale) and more than four times any other within 10 ms on either side.
struct Click {
  size_t frame;
  int channel;
  double size;
};
std::vector<Click> FindClicks(const std::vector<float>& x, int channels, double floor = 0.01);

// Powers of an interleaved stereo stretch by band, from one spectrum of each
// channel (Parseval: a band's bins carry its share of the power exactly,
// with edges as sharp as a bin).
class StereoSpectrum {
 public:
  explicit StereoSpectrum(const std::vector<float>& x);
  // Both channels' power between lo and hi Hz, as a share of all of it.
  double Share(double lo, double hi) const;
  // Side over mid, (L-R)/2 over (L+R)/2, above `from` Hz, in dB.
  double SideOverMidDb(double from) const;
  // The channels' correlation below `to` Hz: 1 for mono, 0 for unrelated.
  double CorrelationBelow(double to) const;
  // The power between 11,025 Hz and `top` that a wave stored at 22,050 Hz
  // and played at 44,100 Hz mirrors from the band below 11,025 Hz (its
  // mirror image band), in dB under that source band.
  double MirrorImageDb(double top) const;

 private:
  struct Sums {
    double left = 0, right = 0, cross = 0, mid = 0, side = 0;
  };
  Sums Between(double lo, double hi) const;
  std::vector<double> leftRe_, leftIm_, rightRe_, rightIm_;
  double binHz_ = 0;
};

}  // namespace zeb::release
