// zeb picture: renders a module and draws it: a stereo waveform overview, a
// spectrogram beneath it on a logarithmic frequency scale, and a time axis in
// seconds, written as a PNG.
#include <fftw3.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "engine/song.h"
#include "files/output_file.h"
#include "renderer/offline_renderer.h"

namespace zeb::cli {

namespace {

struct PictureOptions {
  std::string module;
  std::string output;
  int width = 1200;
  int64_t ticks = -1;
  bool force = false;
};

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kBackground{16, 18, 24}, kAxis{120, 126, 140}, kLeft{96, 200, 255}, kRight{255, 150, 96},
    kGrid{40, 44, 56};
// The longest render a picture is drawn from: 30 minutes, 635 MB of samples.
constexpr int64_t kMaxPictureFrames = 30 * 60 * int64_t{44100};

constexpr int kMargin = 40, kWaveHeight = 110, kGap = 12, kSpectrumHeight = 300, kAxisHeight = 30;

class Image {
 public:
  Image(int width, int height) : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, kBackground) {}
  void Set(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[static_cast<size_t>(y) * width_ + x] = c;
  }
  void VerticalLine(int x, int y0, int y1, Rgb c) {
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) Set(x, y, c);
  }
  void HorizontalLine(int x0, int x1, int y, Rgb c) {
    for (int x = x0; x <= x1; ++x) Set(x, y, c);
  }
  // Digits, ':' and 's' in a 3 x 5 pixel font, scaled by 2.
  void Text(int x, int y, const std::string& text, Rgb c) {
    static const std::array<const char*, 12> glyphs = {
        "111101101101111", "010110010010111", "111001111100111", "111001111001111", "101101111001001",
        "111100111001111", "111100111101111", "111001001001001", "111101111101111", "111101111001111",
        "000010000010000", "000011100001110"};
    for (char ch : text) {
      const int g = ch == ':' ? 10 : ch == 's' ? 11 : ch - '0';
      if (g < 0 || g > 11) {
        x += 8;
        continue;
      }
      for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col)
          if (glyphs[g][row * 3 + col] == '1')
            for (int dy = 0; dy < 2; ++dy)
              for (int dx = 0; dx < 2; ++dx) Set(x + 2 * col + dx, y + 2 * row + dy, c);
      x += 8;
    }
  }
  bool WritePng(files::OutputFile& file, std::string& error) const {
    // The encoder's own messages would not start with "zeb picture:"; the reason is in `error`.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Stop, Ignore);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
      png_destroy_write_struct(&png, nullptr);
      error = "cannot start the PNG encoder";
      return false;
    }
    Sink sink{file, error};
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      if (error.empty()) error = "the PNG encoder failed";
      return false;
    }
    png_set_write_fn(png, &sink, WriteBytes, nullptr);
    png_set_IHDR(png, info, width_, height_, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height_; ++y)
      png_write_row(png, reinterpret_cast<png_const_bytep>(pixels_.data() + static_cast<size_t>(y) * width_));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
  }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  struct Sink {
    files::OutputFile& file;
    std::string& error;
  };
  static void Stop(png_structp png, png_const_charp) { png_longjmp(png, 1); }
  static void Ignore(png_structp, png_const_charp) {}
  static void WriteBytes(png_structp png, png_bytep bytes, png_size_t size) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    if (!sink->file.Write(bytes, size, sink->error)) png_error(png, "write failed");
  }

  int width_, height_;
  std::vector<Rgb> pixels_;
};

// Black through blue, magenta and orange to pale yellow.
Rgb Heat(double t) {
  static const Rgb stops[] = {{16, 18, 24}, {36, 30, 110}, {150, 40, 150}, {240, 110, 60}, {255, 240, 170}};
  t = std::clamp(t, 0.0, 1.0) * 4.0;
  const int i = std::min(static_cast<int>(t), 3);
  const double f = t - i;
  auto mix = [&](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + (b - a) * f); };
  return {mix(stops[i].r, stops[i + 1].r), mix(stops[i].g, stops[i + 1].g), mix(stops[i].b, stops[i + 1].b)};
}

void DrawWave(Image& image, const std::vector<float>& samples, int channel, int top, int columns) {
  const size_t frames = samples.size() / 2;
  const int middle = top + kWaveHeight / 2;
  image.HorizontalLine(kMargin, kMargin + columns - 1, middle, kGrid);
  for (int x = 0; x < columns && frames > 0; ++x) {
    const size_t from = frames * x / columns, to = std::max(from + 1, frames * (x + 1) / columns);
    float low = 0, high = 0;
    for (size_t f = from; f < to && f < frames; ++f) {
      low = std::min(low, samples[2 * f + channel]);
      high = std::max(high, samples[2 * f + channel]);
    }
    const int half = kWaveHeight / 2 - 2;
    image.VerticalLine(kMargin + x, middle - static_cast<int>(std::clamp(high, -1.0f, 1.0f) * half),
                       middle - static_cast<int>(std::clamp(low, -1.0f, 1.0f) * half), channel ? kRight : kLeft);
  }
}

void DrawSpectrogram(Image& image, const std::vector<float>& samples, int top, int columns) {
  constexpr int kSize = 4096;
  const size_t frames = samples.size() / 2;
  std::vector<double> window(kSize);
  double* input = fftw_alloc_real(kSize);
  fftw_complex* output = fftw_alloc_complex(kSize / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(kSize, input, output, FFTW_ESTIMATE);
  for (int i = 0; i < kSize; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / (kSize - 1));
  std::vector<double> magnitude(kSize / 2 + 1);
  const double lowHz = 30.0, highHz = 20000.0;
  for (int x = 0; x < columns; ++x) {
    const int64_t centre = static_cast<int64_t>(frames * (2 * x + 1) / (2 * columns));
    for (int i = 0; i < kSize; ++i) {
      const int64_t f = centre - kSize / 2 + i;
      const double mono = f >= 0 && f < static_cast<int64_t>(frames) ? 0.5 * (samples[2 * f] + samples[2 * f + 1]) : 0.0;
      input[i] = mono * window[i];
    }
    fftw_execute(plan);
    for (int k = 0; k <= kSize / 2; ++k) magnitude[k] = std::hypot(output[k][0], output[k][1]) / (kSize / 4);
    for (int y = 0; y < kSpectrumHeight; ++y) {
      // Each row covers a band of a logarithmic frequency scale; take its loudest bin.
      const double f0 = lowHz * std::pow(highHz / lowHz, static_cast<double>(kSpectrumHeight - 1 - y) / kSpectrumHeight);
      const double f1 = lowHz * std::pow(highHz / lowHz, static_cast<double>(kSpectrumHeight - y) / kSpectrumHeight);
      const int k0 = static_cast<int>(f0 * kSize / 44100.0), k1 = std::max(k0, static_cast<int>(f1 * kSize / 44100.0));
      double peak = 0;
      for (int k = k0; k <= k1 && k <= kSize / 2; ++k) peak = std::max(peak, magnitude[k]);
      const double db = 20.0 * std::log10(peak + 1e-12);
      image.Set(kMargin + x, top + y, Heat((db + 90.0) / 90.0));
    }
  }
  fftw_destroy_plan(plan);
  fftw_free(input);
  fftw_free(output);
}

void DrawTimeAxis(Image& image, int top, int columns, double seconds) {
  image.HorizontalLine(kMargin, kMargin + columns - 1, top, kAxis);
  double step = 1;
  for (double candidate : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0})
    if (seconds / candidate <= columns / 70.0) {
      step = candidate;
      break;
    } else {
      step = candidate;
    }
  for (double t = 0; t <= seconds; t += step) {
    const int x = kMargin + static_cast<int>(t / std::max(seconds, 1e-9) * (columns - 1));
    image.VerticalLine(x, top, top + 5, kAxis);
    const int s = static_cast<int>(t);
    const std::string label = s >= 60 ? std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") + std::to_string(s % 60)
                                      : std::to_string(s) + "s";
    image.Text(x - 4, top + 9, label, kAxis);
  }
}

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "zeb picture: %s\n", message.c_str());
  return code;
}

// The render as the 16-bit file hears it, full scale 1.0, interleaved.
bool RenderSamples(const LoadedModule& module, int32_t ticks, int64_t frames, std::vector<float>& samples,
                   std::string& error) {
  NullAudioOutput audio;
  auto song = std::make_unique<Song>();
  if (!StartEngine(*song, audio, module.bytes, error)) return false;
  samples.reserve(2 * static_cast<size_t>(frames));
  RenderTicks(*song, ticks, [&](const TickBlock& b) {
    for (int k = 0; k < 2 * b.frames; ++k) samples.push_back(static_cast<float>(b.pcm[k] / 32768.0));
    return true;
  });
  return true;
}

Image Draw(const std::vector<float>& samples, int width) {
  const int columns = width - 2 * kMargin;
  Image image(width, kMargin + 2 * kWaveHeight + kGap + kSpectrumHeight + kAxisHeight + kMargin / 2);
  DrawWave(image, samples, 0, kMargin, columns);
  DrawWave(image, samples, 1, kMargin + kWaveHeight, columns);
  DrawSpectrogram(image, samples, kMargin + 2 * kWaveHeight + kGap, columns);
  DrawTimeAxis(image, kMargin + 2 * kWaveHeight + kGap + kSpectrumHeight + 2, columns, samples.size() / 2 / 44100.0);
  return image;
}

int Picture(const PictureOptions& o) {
  LoadedModule module;
  if (!LoadInput("picture", o.module, Check::kValidate, module)) return kBadInput;
  // The output is open, and refused if it exists, before the render.
  files::OutputOptions options;
  options.force = o.force;
  options.inputs = module.inputs;
  files::OutputFile file;
  std::string error;
  if (!file.Open(o.output, options, error)) return Fail(kIoFailure, error);
  const int32_t songLength = std::max(module.report.facts.songLength, 0);
  const int32_t ticks = o.ticks >= 0 ? static_cast<int32_t>(std::min<int64_t>(o.ticks, songLength)) : songLength;
  // The whole render is held in memory while the picture is drawn.
  const int64_t frames = CountFrames(module.bytes, ticks);
  if (frames > kMaxPictureFrames)
    return Fail(kBadInput, module.name + ": " + std::to_string(frames) + " frames to draw, more than the " +
                               std::to_string(kMaxPictureFrames) +
                               " (30 minutes) a picture holds; draw the start with --ticks");
  std::vector<float> samples;
  if (!RenderSamples(module, ticks, frames, samples, error)) return Fail(kBadInput, module.name + ": " + error);
  const Image image = Draw(samples, o.width);
  if (!image.WritePng(file, error) || !files::Commit(file, error)) return Fail(kIoFailure, error);
  return kSuccess;
}

}  // namespace

void AddPictureCommand(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<PictureOptions>();
  CLI::App* picture = app.add_subcommand(
      "picture", "Draw a module's sound: stereo waveform, spectrogram and time axis, as PNG");
  picture->add_option("module", o->module, "Module file (default: the embedded song)");
  picture->add_option("-o,--output", o->output, "Output PNG file")->required();
  picture->add_option("--width", o->width, "Picture width in pixels")->check(WholeNumber(200, 8000));
  picture->add_option("--ticks", o->ticks, "Draw only the first N ticks")->check(WholeNumber(0, kMaxTicks));
  picture->add_flag("-f,--force", o->force, "Overwrite an existing output file");
  picture->callback([o, &exitCode] { exitCode = Picture(*o); });
}

}  // namespace zeb::cli
