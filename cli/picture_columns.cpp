/*
 * Collects, as interleaved 16-bit stereo frames stream through Add, each pixel column's lowest and
 * highest sample per channel, the loudest sample overall, and one spectrum per column. Add updates
 * the extents of every column that holds the frame, then passes the mono mix to Push. Push writes
 * it into a ring of the last kWindow frames and runs Spectrum for each column whose window has
 * just been completed. Spectrum applies a Hann window and a real FFT through FFTW, then hands the
 * magnitudes to the sink. Finish feeds silence until every column has its spectrum.
 */
#include "cli/picture_columns.h"

#include <algorithm>
#include <cmath>

namespace zeb::cli {

PictureColumns::PictureColumns(int64_t frames, int columns, SpectrumSink sink)
    : frames_(frames),
      columns_(columns),
      sink_(std::move(sink)),
      extents_(static_cast<size_t>(columns)),
      recent_(kWindow, 0.0),
      window_(kWindow),
      magnitudes_(kWindow / 2 + 1) {
  input_ = fftw_alloc_real(kWindow);
  output_ = fftw_alloc_complex(kWindow / 2 + 1);
  plan_ = fftw_plan_dft_r2c_1d(kWindow, input_, output_, FFTW_ESTIMATE);
  // Hann window, 0 at both ends and 1 in the middle; it halves a sine's mean amplitude, which the
  // scaling in Spectrum makes up for.
  for (int i = 0; i < kWindow; ++i) window_[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / (kWindow - 1));
}

PictureColumns::~PictureColumns() {
  fftw_destroy_plan(plan_);
  fftw_free(input_);
  fftw_free(output_);
}

void PictureColumns::Add(const int16_t* pcm, int count) {
  for (int k = 0; k < count; ++k, ++next_) {
    // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
    const float left = static_cast<float>(pcm[2 * k] / 32768.0);
    const float right = static_cast<float>(pcm[2 * k + 1] / 32768.0);
    peak_ = std::max({peak_, std::fabs(left), std::fabs(right)});
    // A frame may fall in several columns when there are fewer frames than columns.
    while (waveColumn_ < columns_ && WaveEnd(waveColumn_) <= next_) ++waveColumn_;
    for (int x = waveColumn_; x < columns_ && WaveFirst(x) <= next_; ++x) {
      // A column that starts at or before this frame but ends before it is already complete and is
      // left alone.
      if (next_ >= WaveEnd(x)) continue;
      for (int channel = 0; channel < 2; ++channel) {
        Extent& e = extents_[static_cast<size_t>(x)][static_cast<size_t>(channel)];
        const float sample = channel ? right : left;
        e.low = std::min(e.low, sample);
        e.high = std::max(e.high, sample);
      }
    }
    // The two channels are added in single precision, as samples are.
    Push(next_, 0.5 * (left + right));
  }
}

void PictureColumns::Finish() {
  // Zeros stand for the frames past the song's end, so the last columns' windows complete; with no
  // columns the loop does not run.
  for (int64_t frame = next_; spectrumColumn_ < columns_; ++frame) Push(frame, 0.0);
}

void PictureColumns::Push(int64_t frame, double mono) {
  recent_[static_cast<size_t>(frame % kWindow)] = mono;
  while (spectrumColumn_ < columns_ && Centre(spectrumColumn_) + kWindow / 2 - 1 <= frame) Spectrum(spectrumColumn_++);
}

void PictureColumns::Spectrum(int x) {
  // The window's frames before the song's start are silence: their places
  // in `recent_` were never written.
  const int64_t first = Centre(x) - kWindow / 2;
  for (int i = 0; i < kWindow; ++i) {
    const int64_t f = first + i;
    input_[i] = (f >= 0 ? recent_[static_cast<size_t>(f % kWindow)] : 0.0) * window_[i];
  }
  fftw_execute(plan_);
  // A real FFT of a sine of amplitude A gives A * N / 2 at its bin, and the window halves that to
  // A * N / 4, so dividing by 1024 makes a full-scale sine 1.0.
  for (int k = 0; k <= kWindow / 2; ++k) magnitudes_[k] = std::hypot(output_[k][0], output_[k][1]) / (kWindow / 4);
  sink_(x, magnitudes_);
}

}  // namespace zeb::cli
