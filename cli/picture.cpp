// zeb picture: renders a module and draws it: a title with its name and
// length, a stereo waveform overview (scaled up when the song is quiet, the
// scale written beside it), a spectrogram on a logarithmic frequency scale
// with its frequencies and a dB legend, and a time axis, written as a PNG.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "cli/commands.h"
#include "cli/image.h"
#include "cli/picture_columns.h"
#include "session/positions.h"
#include "cli/progress.h"
#include "dsp/constants.h"
#include "engine/engine.h"
#include "engine/render_threads.h"
#include "engine/tick_loop.h"
#include "files/output_file.h"

namespace zeb::cli {

namespace {

struct PictureOptions {
  std::string module;
  std::string output;
  int width = 1200;
  int64_t ticks = -1;
  std::string from, to;  // positions, empty for the song's ends
  bool force = false;
  bool quiet = false;
  bool bars = false;
};

constexpr Rgb kBackground{16, 18, 24}, kAxis{120, 126, 140}, kLeft{96, 200, 255}, kRight{255, 150, 96},
    kGrid{40, 44, 56}, kTitle{220, 224, 232};
// The spectrogram's range in dB below full scale, and in Hz.
constexpr double kFloorDb = -90.0, kLowHz = 30.0, kHighHz = 20000.0;

// Where everything goes: the heights follow the width, 1200 pixels being the
// size the rest is drawn for.
struct Layout {
  explicit Layout(int width) : width(width), columns(width - 2 * kMargin) {
    const double scale = std::clamp(width / 1200.0, 0.5, 3.0);
    waveHeight = static_cast<int>(110 * scale);
    spectrumHeight = static_cast<int>(300 * scale);
    waveTop = kTitleHeight;
    spectrumTop = waveTop + 2 * waveHeight + kGap;
    axisTop = spectrumTop + spectrumHeight + 2;
    legendTop = axisTop + kAxisHeight;
    height = legendTop + kLegendHeight;
  }
  static constexpr int kMargin = 48, kTitleHeight = 34, kGap = 12, kAxisHeight = 30, kLegendHeight = 34;
  int width, columns, waveHeight, spectrumHeight, waveTop, spectrumTop, axisTop, legendTop, height;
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

std::string TimeText(double seconds) {
  char text[32];
  const int tenths = static_cast<int>(seconds * 10 + 0.5);
  std::snprintf(text, sizeof text, "%d:%02d.%d", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

// The gain that brings the loudest sample to full scale: a power of two from
// 1 to 64, so that a quiet song fills the overview and its scale reads plainly.
int WaveScale(float peak) {
  int scale = 1;
  while (scale < 64 && peak * scale * 2 <= 1.0f) scale *= 2;
  return scale;
}

void DrawWave(Image& image, const Layout& l, const PictureColumns& columns, int channel, int scale) {
  const int top = l.waveTop + channel * l.waveHeight;
  const int middle = top + l.waveHeight / 2;
  const Rgb colour = channel ? kRight : kLeft;
  image.HorizontalLine(Layout::kMargin, Layout::kMargin + l.columns - 1, middle, kGrid);
  image.Text(Layout::kMargin - 20, middle - 5, channel ? "R" : "L", colour);
  if (columns.Frames() == 0) return;
  for (int x = 0; x < l.columns; ++x) {
    // A power of two scales exactly: the extremes scaled are the scaled samples' extremes.
    const PictureColumns::Extent& e = columns.Extents()[static_cast<size_t>(x)][static_cast<size_t>(channel)];
    const float low = e.low * scale, high = e.high * scale;
    const int half = l.waveHeight / 2 - 2;
    image.VerticalLine(Layout::kMargin + x, middle - static_cast<int>(std::clamp(high, -1.0f, 1.0f) * half),
                       middle - static_cast<int>(std::clamp(low, -1.0f, 1.0f) * half), colour);
  }
}

// The row of the spectrogram a frequency falls in, 0 at the top.
int FrequencyRow(const Layout& l, double hz) {
  return static_cast<int>(l.spectrumHeight - 1 - std::log(hz / kLowHz) / std::log(kHighHz / kLowHz) * l.spectrumHeight);
}

// One column of the spectrogram, as its spectrum arrives.
void DrawSpectrumColumn(Image& image, const Layout& l, int x, const std::vector<double>& magnitude) {
  constexpr int kSize = PictureColumns::kWindow;
  const int top = l.spectrumTop, rows = l.spectrumHeight;
  for (int y = 0; y < rows; ++y) {
    // Each row covers a band of a logarithmic frequency scale; take its loudest bin.
    const double f0 = kLowHz * std::pow(kHighHz / kLowHz, static_cast<double>(rows - 1 - y) / rows);
    const double f1 = kLowHz * std::pow(kHighHz / kLowHz, static_cast<double>(rows - y) / rows);
    const int k0 = static_cast<int>(f0 * kSize / kSampleRate);
    const int k1 = std::max(k0, static_cast<int>(f1 * kSize / kSampleRate));
    double peak = 0;
    for (int k = k0; k <= k1 && k <= kSize / 2; ++k) peak = std::max(peak, magnitude[k]);
    const double db = 20.0 * std::log10(peak + 1e-12);
    image.Set(Layout::kMargin + x, top + y, Heat((db - kFloorDb) / -kFloorDb));
  }
}

void DrawFrequencies(Image& image, const Layout& l) {
  for (double hz : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
    const int y = l.spectrumTop + FrequencyRow(l, hz);
    const std::string label =
        hz >= 1000 ? std::to_string(static_cast<int>(hz / 1000)) + "KHZ" : std::to_string(static_cast<int>(hz)) + "HZ";
    image.HorizontalLine(Layout::kMargin - 4, Layout::kMargin - 1, y, kAxis);
    image.Text(Layout::kMargin - 6 - Image::TextWidth(label), y - 4, label, kAxis);
  }
}

void DrawTimeAxis(Image& image, const Layout& l, double seconds) {
  const int top = l.axisTop;
  image.HorizontalLine(Layout::kMargin, Layout::kMargin + l.columns - 1, top, kAxis);
  double step = 60;
  for (double candidate : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0})
    if (seconds / candidate <= l.columns / 70.0) {
      step = candidate;
      break;
    }
  for (double t = 0; t <= seconds; t += step) {
    const int x = Layout::kMargin + static_cast<int>(t / std::max(seconds, 1e-9) * (l.columns - 1));
    image.VerticalLine(x, top, top + 5, kAxis);
    const int s = static_cast<int>(t);
    const std::string label = s >= 60 ? std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") + std::to_string(s % 60)
                                      : std::to_string(s) + "s";
    image.Text(x - 4, top + 9, label, kAxis);
  }
}

// With --bars the axis counts bars instead of time: a mark at every bar
// (or every second, fourth... where they would crowd), numbers where they
// fit, and each section of a song as a dotted line through the waveform and
// the spectrogram, its name under the axis.
void DrawBarAxis(Image& image, const Layout& l, const TempoMap& timeline, const Slice& slice,
                 const SectionTable& sections) {
  const int top = l.axisTop;
  image.HorizontalLine(Layout::kMargin, Layout::kMargin + l.columns - 1, top, kAxis);
  const int64_t first = timeline.FrameOf(slice.from), frames = std::max<int64_t>(slice.frames, 1);
  auto columnOf = [&](int64_t tick) -> std::optional<int> {
    const int64_t frame = timeline.FrameOf(tick) - first;
    if (frame < 0 || frame > slice.frames) return std::nullopt;
    return Layout::kMargin + static_cast<int>(frame * (l.columns - 1) / frames);
  };
  const int32_t firstBar = timeline.BarOf(slice.from.tick), lastBar = timeline.BarOf(slice.to.tick);
  const int64_t bars = int64_t{lastBar} - firstBar + 1;
  // Powers of two, as bars group in music: a mark every 4 pixels at least, a number every 48.
  int32_t markStep = 1, numberStep = 1;
  while (bars / markStep > l.columns / 4) markStep *= 2;
  while (bars / numberStep > l.columns / 48) numberStep *= 2;
  for (int32_t bar = (firstBar - 1) / markStep * markStep + 1; bar <= lastBar; bar += markStep) {
    const auto x = columnOf(timeline.BarStart(bar));
    if (!x) continue;
    const bool numbered = (bar - 1) % numberStep == 0;
    image.VerticalLine(*x, top, top + (numbered ? 5 : 2), kAxis);
    if (numbered) image.Text(*x - 4, top + 9, std::to_string(bar), kAxis);
  }
  // In the order they come; a name is cut short where the next section begins.
  std::vector<std::pair<int, std::string>> marks;
  for (const auto& [name, tick] : sections)
    if (const auto x = columnOf(tick)) marks.emplace_back(*x, name);
  std::sort(marks.begin(), marks.end());
  for (size_t i = 0; i < marks.size(); ++i) {
    const auto& [x, name] = marks[i];
    for (int y = l.waveTop; y < l.spectrumTop + l.spectrumHeight; y += 3) image.Set(x, y, kTitle);
    const int room =
        (i + 1 < marks.size() ? marks[i + 1].first : Layout::kMargin + l.columns + Layout::kMargin) - x - 4;
    std::string label = name.substr(0, static_cast<size_t>(std::max(room, 0) / Image::TextWidth("x")));
    std::transform(label.begin(), label.end(), label.begin(), [](unsigned char c) { return std::toupper(c); });
    image.Text(x + 2, top + 20, label, kTitle);
  }
}

// The colours of the spectrogram against their levels.
void DrawLegend(Image& image, const Layout& l) {
  const int top = l.legendTop + 6, width = std::min(300, l.columns / 2), left = Layout::kMargin;
  const std::string low = std::to_string(static_cast<int>(kFloorDb)) + " DB", high = "0 DB (FULL SCALE)";
  const int barLeft = left + Image::TextWidth(low) + 8;
  image.Text(left, top + 2, low, kAxis);
  for (int x = 0; x < width; ++x) {
    const Rgb c = Heat(static_cast<double>(x) / (width - 1));
    image.VerticalLine(barLeft + x, top, top + 12, c);
  }
  image.Text(barLeft + width + 8, top + 2, high, kAxis);
}

// Renders the slice into the picture's columns, the spectrogram drawn as
// its columns complete: the render as the 16-bit file hears it. The
// module's bytes go to the engine: the command keeps no copy of its own.
bool RenderColumns(LoadedModule& module, const Slice& slice, bool quiet, PictureColumns& columns,
                   std::string& error) {
  auto engine = std::make_unique<Engine>();
  if (!StartEngine(*engine, std::move(module.bytes), error)) return false;
  SetRenderThreads(*engine, DefaultRenderThreads());
  Progress progress(!quiet && isatty(STDERR_FILENO), slice.frames, "");
  int64_t done = 0;
  RenderSlice(*engine, slice.from, slice.to, [&](const TickBlock& b, int first, int frames) {
    columns.Add(b.pcm + 2 * first, frames);
    done += frames;
    progress.Update(done);
    return true;
  });
  progress.Done();
  columns.Finish();
  return true;
}

// Everything but the spectrogram's columns, over them in the order that
// decides which pixel is drawn last.
void DrawAround(Image& image, const Layout& l, const PictureColumns& columns, const TempoMap& tempo,
                const SectionTable& sections, const Slice& slice, bool bars, const std::string& title) {
  const int64_t frames = slice.frames;
  const double seconds = static_cast<double>(frames) / kSampleRate;
  const int scale = WaveScale(columns.Peak());
  std::string heading = title + "  " + TimeText(seconds);
  // The font's small s is kept for the seconds of the time axis.
  std::transform(heading.begin(), heading.end(), heading.begin(), [](unsigned char c) { return std::toupper(c); });
  image.Text(Layout::kMargin, 12, heading, kTitle);
  const std::string gain = scale == 1 ? "WAVEFORM AT FULL SCALE" : "WAVEFORM X" + std::to_string(scale);
  image.Text(Layout::kMargin + l.columns - Image::TextWidth(gain), 12, gain, kAxis);
  DrawWave(image, l, columns, 0, scale);
  DrawWave(image, l, columns, 1, scale);
  DrawFrequencies(image, l);
  if (bars) DrawBarAxis(image, l, tempo, slice, sections);
  else DrawTimeAxis(image, l, seconds);
  DrawLegend(image, l);
}

int Picture(const PictureOptions& o) {
  LoadedModule module;
  if (!LoadInput("picture", o.module, Check::kValidate, module, o.quiet)) return kBadInput;
  // The output is open, and refused if it exists, before the render.
  files::OutputOptions options;
  options.force = o.force;
  options.inputs = module.inputs;
  files::OutputFile file;
  std::string error;
  if (!file.Open(o.output, options, error)) return Fail("picture", kIoFailure, error);
  if (!CheckSectionNames(module.sections, o.from, o.to, error))
    return Fail("picture", kUsage, module.name + ": " + error);
  const auto slice = ChooseSlice(module.bytes, module.sections, o.ticks, o.from, o.to, error);
  if (!slice) return Fail("picture", kUsage, module.name + ": " + error);
  // The render streams through: what is held is the picture and one
  // spectrum's window, however long the song.
  const int64_t frames = slice->frames;
  const Layout layout(o.width);
  Image image(o.width, layout.height, kBackground);
  PictureColumns columns(frames, layout.columns, [&](int x, const std::vector<double>& magnitudes) {
    DrawSpectrumColumn(image, layout, x, magnitudes);
  });
  const TempoMap tempo(module.bytes);
  if (!RenderColumns(module, *slice, o.quiet, columns, error))
    return Fail("picture", kBadInput, module.name + ": " + error);
  const std::string name = module.name.substr(module.name.find_last_of('/') + 1);
  DrawAround(image, layout, columns, tempo, module.sections, *slice, o.bars, name.empty() ? module.name : name);
  if (!image.WritePng(file, error) || !files::Commit(file, error)) return Fail("picture", kIoFailure, error);
  return kSuccess;
}

}  // namespace

void AddPictureCommand(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<PictureOptions>();
  CLI::App* picture =
      app.add_subcommand("picture", "Draw a module's sound: stereo waveform, spectrogram and time axis, as PNG");
  picture->add_option("module", o->module, "Module file, song file or song folder (default: the embedded song)");
  picture->add_option("-o,--output", o->output, "Output PNG file, or - for standard output")->required();
  picture->add_option("--width", o->width, "Picture width in pixels; the height follows it")
      ->check(WholeNumber(200, 8000));
  CLI::Option* ticks =
      picture->add_option("--ticks", o->ticks, "Draw only the first N ticks")->check(WholeNumber(0, kMaxTicks));
  picture->add_option("--from", o->from, "Start at a tick (1152), a time (1:30, 1:30.250) or a section (drop, drop+64)")
      ->excludes(ticks);
  picture->add_option("--to", o->to, "Stop before this position (as --from; default: the song's end)")->excludes(ticks);
  picture->add_flag("-f,--force", o->force, "Overwrite an existing output file");
  picture->add_flag("-q,--quiet", o->quiet, "Show nothing but errors");
  picture->add_flag("--bars", o->bars, "Count bars on the time axis, and mark a song's sections");
  picture->footer(
      "The waveform is scaled up by a power of two when the song is quiet; the scale is written\n"
      "above it. The spectrogram's colours run from -90 dB to full scale, as the legend shows.");
  picture->callback([o, &exitCode] { exitCode = Picture(*o); });
}

}  // namespace zeb::cli
