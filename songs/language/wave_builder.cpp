/*
 * Turns a sampler's wave definitions into the module's wave block. A wave is built from a WAV
 * file, from GSM bytes written out in hex, or from a recipe that is synthesized and then encoded.
 * Every problem goes to the Diagnostics, so one pass reports them all. Settings holds a wave
 * line's key=value arguments, and each Take removes the one it reads, so ReportUnused names only
 * those left over. Every recipe adds to recipeSteps_, a member shared by all the recipes this
 * builder reads, and the limit is checked before any synthesis.
 */
#include "songs/language/wave_builder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

#include "songs/language/wave_sources.h"

namespace zeb::song {

// Reads a number with an optional unit. kHz and s are scaled to Hz and ms, % is scaled by 0.01,
// and what remains must be empty or `unit`. So "2.5kHz" gives 2500, "90%" gives 0.9, and "3s"
// where Hz is wanted is an error.
std::optional<double> ReadAmount(const std::string& text, const char* unit, const Where& at, Diagnostics& diagnostics) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  std::string suffix = end ? std::string(end) : "";
  double scale = 1;
  if (suffix == "kHz") suffix = "Hz", scale = 1000;
  if (suffix == "s") suffix = "ms", scale = 1000;
  if (suffix == "%") suffix = "", scale = 0.01;
  if (end == text.c_str() || !(suffix.empty() || suffix == unit)) {
    diagnostics.Error(at, "cannot read '" + text + "'" + (*unit ? std::string(" (a number in ") + unit + ")" : ""));
    return std::nullopt;
  }
  return v * scale;
}

namespace {

using ArgumentMap = std::map<std::string, std::pair<std::string, Where>>;

// key=value arguments of a wave or recipe line.
ArgumentMap Arguments(const Line& line, const std::vector<Token>& tokens, Diagnostics& diagnostics) {
  ArgumentMap out;
  for (const Token& t : tokens) {
    std::string_view name, value;
    if (!SplitAssignment(t.text, name, value)) {
      diagnostics.Error(line, t, "expected NAME=VALUE, not '" + t.text + "'");
      continue;
    }
    // A name written twice keeps the value and place of its last token.
    out[std::string(name)] = {std::string(value), {&line, t.column}};
  }
  return out;
}

bool Within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }
// Within also refuses the NaN and infinities that strtod can return. Whole also refuses a
// fraction, so 44100.5 fails.
bool Whole(double v, double lo, double hi) { return Within(v, lo, hi) && v == std::floor(v); }
constexpr int64_t kMaxRecipeSamples = 10000000;
// A second or two of synthesis; the embedded song takes 28,800.
constexpr int64_t kMaxRecipeSteps = int64_t{1} << 24;

}  // namespace

// The key=value settings of a gsm or recipe wave line, each taken once.
class Settings {
 public:
  // The arguments are parsed once, here, and malformed tokens are reported at that point. The wave
  // definition must outlive this object, which keeps a reference to it.
  Settings(const WaveDef& wave, Diagnostics& diagnostics)
      : wave_(wave), diag_(diagnostics), args_(Arguments(*wave.at.line, wave.arguments, diagnostics)) {}

  // The setting's value in `unit`; `fallback` when it is not written (an
  // error when there is none).
  std::optional<double> Take(const char* key, const char* unit, std::optional<double> fallback) {
    auto it = args_.find(key);
    if (it == args_.end()) {
      // A missing key with no fallback is an error, and the empty result tells the caller to stop.
      if (!fallback) diag_.Error(wave_.at, std::string("this wave needs ") + key + "=");
      return fallback;
    }
    auto v = ReadAmount(it->second.first, unit, it->second.second, diag_);
    // The key is erased even when its value fails to read, so ReportUnused does not report it a
    // second time.
    args_.erase(it);
    return v;
  }
  void ReportUnused() {
    for (const auto& [key, value] : args_)
      diag_.Error(value.second, "a " + wave_.kind + " wave has no setting '" + key + "'");
  }

 private:
  const WaveDef& wave_;
  Diagnostics& diag_;
  ArgumentMap args_;
};

// Every wave is tried, so that all errors are reported. A slot past the count of waves is refused,
// and any failure leaves the whole block empty: with slots 0, 1 and 5 in three waves, slot 5 is
// refused and {} is returned.
std::vector<uint8_t> WaveBuilder::Build(const MachineDef& m) {
  std::vector<WaveEntry> entries;
  for (const WaveDef& w : m.waves) {
    if (w.slot >= static_cast<int64_t>(m.waves.size())) {
      diag_.Error(w.at, "a sampler with " + std::to_string(m.waves.size()) + " waves keeps them in slots 0 to " +
                            std::to_string(m.waves.size() - 1) + ", not " + std::to_string(w.slot));
      continue;
    }
    if (auto entry = BuildWave(w)) entries.push_back(std::move(*entry));
  }
  if (entries.size() != m.waves.size()) return {};
  return WriteWaveBlock(entries);
}

std::optional<WaveEntry> WaveBuilder::BuildWave(const WaveDef& w) {
  // A file wave has its quoted name instead of settings.
  if (w.kind == "file") return FileWave(w);
  Settings settings(w, diag_);
  std::optional<WaveEntry> entry;
  // Any kind other than file and gsm is read as a recipe, synthesized at its own rate and encoded
  // into its slot.
  if (w.kind == "gsm") {
    entry = GsmWave(w, settings);
  } else if (auto recipe = ReadRecipe(w, settings)) {
    entry = EncodeWave(static_cast<uint8_t>(w.slot), recipe->rate, SynthesizeWave(*recipe));
  }
  // Leftover settings are reported only for a wave that was built, so a wave already in error is
  // not also blamed for settings left unread after it stopped.
  if (entry) settings.ReportUnused();
  return entry;
}

// This reads a recipe without synthesizing or encoding it, yet it still adds to the song's step
// count through ReadRecipe.
std::optional<WaveRecipe> WaveBuilder::Recipe(const WaveDef& w) {
  Settings settings(w, diag_);
  auto recipe = ReadRecipe(w, settings);
  if (recipe) settings.ReportUnused();
  return recipe;
}

std::optional<WaveEntry> WaveBuilder::FileWave(const WaveDef& w) {
  const Line& line = *w.at.line;
  if (w.arguments.size() != 1 || !w.arguments[0].quoted)
    return diag_.Error(w.at, "expected: wave SLOT NAME file \"NAME.wav\""), std::nullopt;
  // The file's name is taken relative to the builder's folder.
  const std::string path = folder_ + "/" + w.arguments[0].text;
  // Only a missing file gets this message, with the line and the path looked at. Any other stat
  // failure is left to ReadWaveFile to report.
  if (struct stat info{}; stat(path.c_str(), &info) != 0 && errno == ENOENT)
    return diag_.Error(line, w.arguments[0],
                       "file not found: " + w.arguments[0].text + " (line " + std::to_string(line.number) +
                           ", looked for " + path + ")"),
           std::nullopt;
  std::vector<int16_t> pcm;
  uint32_t rate = 0;
  std::string error, note;
  if (!ReadWaveFile(path, pcm, rate, inputs_, error, note, filesOnly_))
    return diag_.Error(line, w.arguments[0], error), std::nullopt;
  // A note from ReadWaveFile becomes a warning, and the wave is still built.
  if (!note.empty()) diag_.Warning({&line, w.arguments[0].column}, w.arguments[0].text + ": " + note);
  // A file with no samples is refused rather than encoded as an empty wave.
  if (pcm.empty()) return diag_.Error(line, w.arguments[0], path + " holds no samples"), std::nullopt;
  return EncodeWave(static_cast<uint8_t>(w.slot), rate, pcm);
}

std::optional<WaveEntry> WaveBuilder::GsmWave(const WaveDef& w, Settings& settings) {
  auto rate = settings.Take("rate", "Hz", std::nullopt);
  // The rate must be a whole number from 1 to 2147483647, the largest int32.
  if (!rate || !Whole(*rate, 1, 2147483647)) return diag_.Error(w.at, "a gsm wave needs rate=HZ"), std::nullopt;
  WaveEntry e;
  e.slot = static_cast<uint8_t>(w.slot);
  // The format record starts as the one for this rate. The settings read below can replace three
  // of its fields, and they also set the decoded length.
  e.format = Gsm610Format::ForRate(static_cast<uint32_t>(*rate));
  for (const Line* data : w.body) {
    // A body line that does not start with "data" is reported and skipped.
    if (data->tokens[0].text != "data") {
      diag_.Error(*data, data->tokens[0], "a gsm wave holds 'data' lines");
      continue;
    }
    for (size_t i = 1; i < data->tokens.size(); ++i) {
      const std::string& hex = data->tokens[i].text;
      // A token with an odd count of digits or a character that is not hex stops that line after
      // one error. Bytes read from earlier tokens stay.
      if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        diag_.Error(*data, data->tokens[i], "data is written as pairs of hex digits");
        break;
      }
      // Each pair of digits is one byte: "1f" gives 31.
      for (size_t k = 0; k < hex.size(); k += 2)
        e.stored.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(k, 2).c_str(), nullptr, 16)));
    }
  }
  // Reading goes on after this error, so the settings below are still checked. The block count
  // below rounds down.
  if (e.stored.size() % 65 != 0)
    diag_.Error(w.at, "a gsm wave holds whole 65-byte blocks, not " + std::to_string(e.stored.size()) + " bytes");
  const double blocks = static_cast<double>(e.stored.size() / 65);
  // The default decoded length follows the bytes at 640 per block, two bytes for each of a block's
  // 320 samples: 130 bytes give 1280.
  const auto decoded = settings.Take("decodedLength", "", blocks * 640);
  const auto average = settings.Take("avgBytesPerSec", "", e.format.avgBytesPerSec);
  const auto bits = settings.Take("bitsPerSample", "", 0);
  const auto extra = settings.Take("extraSize", "", 2);
  // A value that could not be read has already been reported by ReadAmount.
  if (!decoded || !average || !bits || !extra) return std::nullopt;
  if (!Whole(*decoded, 0, INT32_MAX) || !Whole(*average, 0, UINT32_MAX) || !Whole(*bits, 0, 65535) ||
      !Whole(*extra, 0, 65535))
    return diag_.Error(w.at,
                       "decodedLength, avgBytesPerSec, bitsPerSample and extraSize are whole numbers that fit "
                       "their fields (32, 32, 16 and 16 bits)"),
           std::nullopt;
  e.decodedLength = static_cast<int32_t>(*decoded);
  e.format.avgBytesPerSec = static_cast<uint32_t>(*average);
  e.format.bitsPerSample = static_cast<uint16_t>(*bits);
  e.format.extraSize = static_cast<uint16_t>(*extra);
  return e;
}

std::optional<WaveRecipe> WaveBuilder::ReadRecipe(const WaveDef& w, Settings& settings) {
  auto rate = settings.Take("rate", "Hz", std::nullopt);
  auto samples = settings.Take("samples", "", std::nullopt);
  // If they are not written, peak is 0.9 (90%) and drive is 0.
  auto peak = settings.Take("peak", "", 0.9);
  auto drive = settings.Take("drive", "", 0);
  if (!rate || !samples || !peak || !drive) return std::nullopt;
  if (!Whole(*rate, 1000, 192000) || !Whole(*samples, 1, kMaxRecipeSamples))
    return diag_.Error(w.at, "a recipe needs a rate of 1000 to 192000 Hz and 1 to " +
                                 std::to_string(kMaxRecipeSamples) + " samples"),
           std::nullopt;
  if (!Within(*peak, 0, 1) || !Within(*drive, 0, 1000))
    return diag_.Error(w.at, "a recipe's peak is 0% to 100% and its drive 0 to 1000"), std::nullopt;
  // Synthesis takes a step per sample and part: the song's steps are
  // counted before any is taken.
  recipeSteps_ += static_cast<int64_t>(*samples) * static_cast<int64_t>(std::max<size_t>(w.body.size(), 1));
  // The limit applies to the running total of every recipe read, so many small waves can reach it
  // too. This wave is refused once the total passes 16777216.
  if (recipeSteps_ > kMaxRecipeSteps)
    return diag_.Error(w.at, "with this wave the recipes take " + std::to_string(recipeSteps_) +
                                 " steps (samples x tones and noises), more than the " +
                                 std::to_string(kMaxRecipeSteps) + " a song may take"),
           std::nullopt;
  // Errors from the part lines are counted against this mark, so an error in any part refuses the
  // recipe, but only after every part has been read.
  const size_t errorsBefore = diag_.ErrorCount();
  WaveRecipe recipe;
  recipe.rate = static_cast<uint32_t>(*rate);
  recipe.samples = static_cast<int>(*samples);
  recipe.peak = *peak;
  recipe.drive = *drive;
  for (const Line* partLine : w.body)
    if (auto part = ReadRecipePart(*partLine)) recipe.parts.push_back(*part);
  // A recipe with no parts is an error.
  if (recipe.parts.empty()) diag_.Error(w.at, "a recipe needs 'tone' or 'noise' lines below it");
  if (diag_.ErrorCount() > errorsBefore) return std::nullopt;
  return recipe;
}

// A 'tone' or 'noise' line of a recipe; errors leave out only the settings
// they concern, so that every one is reported.
std::optional<RecipePart> WaveBuilder::ReadRecipePart(const Line& line) {
  const std::string& kind = line.tokens[0].text;
  // "data" lines belong to gsm waves.
  if (kind == "data") {
    diag_.Error(line, line.tokens[0], "a recipe is made of 'tone' and 'noise' lines");
    return std::nullopt;
  }
  // Each numeric setting maps to its unit and to the RecipePart field it fills, so one loop reads
  // them all.
  static const std::map<std::string, std::pair<const char*, double RecipePart::*>> kFields = {
      {"start", {"Hz", &RecipePart::start}},       {"end", {"Hz", &RecipePart::end}},
      {"sweep", {"ms", &RecipePart::sweep}},       {"attack", {"ms", &RecipePart::attack}},
      {"decay", {"ms", &RecipePart::decay}},       {"level", {"", &RecipePart::level}},
      {"highpass", {"Hz", &RecipePart::highpass}}, {"lowpass", {"Hz", &RecipePart::lowpass}}};
  static const std::map<std::string, RecipeShape> kShapes = {{"sine", RecipeShape::kSine},
                                                             {"triangle", RecipeShape::kTriangle},
                                                             {"square", RecipeShape::kSquare},
                                                             {"saw", RecipeShape::kSaw}};
  RecipePart part;
  part.noise = kind == "noise";
  // The first token is the keyword "tone" or "noise". The rest are read as key=value.
  const auto partArgs = Arguments(line, {line.tokens.begin() + 1, line.tokens.end()}, diag_);
  for (const auto& [key, value] : partArgs) {
    const Where& at = value.second;
    // shape is the only setting that takes a word. On a noise it falls through to the field lookup
    // and is refused there.
    if (key == "shape" && !part.noise) {
      auto shape = kShapes.find(value.first);
      if (shape == kShapes.end()) diag_.Error(at, "a tone's shape is sine, triangle, square or saw");
      else part.shape = shape->second;
      continue;
    }
    auto field = kFields.find(key);
    // A noise has no pitch, so start, end and sweep are refused on it.
    if (field == kFields.end() || (part.noise && (key == "start" || key == "end" || key == "sweep"))) {
      diag_.Error(at, "a " + kind + " has no setting '" + key + "'");
      continue;
    }
    const std::string unit = field->second.first;
    if (auto v = ReadAmount(value.first, unit.c_str(), at, diag_)) {
      // Each bound keeps the synthesis finite: an exponential of an
      // infinite rate would never end. A negative level turns the part
      // upside down (a slow negative sine cancels another part's offset).
      const bool fits = unit == "Hz"   ? Within(*v, 0, 1e6)
                        : unit == "ms" ? *v == 0 || Within(*v, 0.001, 3.6e6)
                                       : Within(*v, -1, 1);
      // A value out of range is reported, and the field keeps its default. For ms, anything
      // between 0 and 0.001 is refused, and a level is read from percentages, e.g. 50% gives 0.5.
      if (!fits)
        diag_.Error(at, key + " is " +
                            (unit == "Hz"   ? "0 to 1000 kHz"
                             : unit == "ms" ? "0 or 0.001 ms to an hour"
                                            : "-100% to 100%"));
      else part.*(field->second.second) = *v;
    }
  }
  // A tone with no end= holds its start pitch: start=440Hz alone gives end 440, while a written
  // end makes the tone glide from start to end.
  if (!part.noise && !partArgs.count("end")) part.end = part.start;
  return part;
}

}  // namespace zeb::song
