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

}  // namespace zeb::release
