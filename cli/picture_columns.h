// What zeb picture draws of a render, gathered as the render streams by:
// for each pixel column the lowest and highest sample of each channel, and
// the spectrum of a window centred on the column. It holds one window of
// samples and a few figures per column, never the song, so a picture's
// memory does not grow with the song's length.
#pragma once

#include <fftw3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace zeb::cli {

class PictureColumns {
 public:
  static constexpr int kWindow = 4096;  // frames of a spectrum, centred on its column
  // Magnitudes of the kWindow / 2 + 1 bins of a column's spectrum, 1.0 for a
  // full-scale sine.
  using SpectrumSink = std::function<void(int column, const std::vector<double>& magnitudes)>;

  // `frames` frames will come, drawn over `columns` columns; the spectra go
  // to `sink` in column order as soon as their windows are complete.
  PictureColumns(int64_t frames, int columns, SpectrumSink sink);
  ~PictureColumns();
  PictureColumns(const PictureColumns&) = delete;
  PictureColumns& operator=(const PictureColumns&) = delete;

  // The next `count` frames, 16-bit stereo interleaved.
  void Add(const int16_t* pcm, int count);
  // After the last frame: the spectra whose windows run past the song's end.
  void Finish();

  // A channel's extremes over a column's frames, full scale 1.0, with 0 in
  // the range; and the loudest sample of all.
  struct Extent {
    float low = 0, high = 0;
  };
  const std::vector<std::array<Extent, 2>>& Extents() const { return extents_; }
  float Peak() const { return peak_; }
  int64_t Frames() const { return frames_; }

 private:
  // The frames a column's waveform covers: [first, end), at least one.
  int64_t WaveFirst(int x) const { return frames_ * x / columns_; }
  int64_t WaveEnd(int x) const { return std::max(WaveFirst(x) + 1, frames_ * (x + 1) / columns_); }
  int64_t Centre(int x) const { return frames_ * (2 * x + 1) / (2 * int64_t{columns_}); }
  void Push(int64_t frame, double mono);
  void Spectrum(int x);

  int64_t frames_;
  int columns_;
  SpectrumSink sink_;
  int64_t next_ = 0;        // the next frame to come
  int waveColumn_ = 0;      // the first column whose frames are not all seen
  int spectrumColumn_ = 0;  // the next spectrum to compute
  std::vector<std::array<Extent, 2>> extents_;
  float peak_ = 0;
  std::vector<double> recent_;  // the last kWindow frames' mono samples, by frame modulo kWindow
  std::vector<double> window_, magnitudes_;
  double* input_ = nullptr;
  fftw_complex* output_ = nullptr;
  fftw_plan plan_ = nullptr;
};

}  // namespace zeb::cli
