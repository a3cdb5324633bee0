#include "songs/language/recipe_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "engine/validate.h"
#include "machines/sampler/gsm_codec.h"
#include "machines/sampler/wave_block.h"
#include "songs/language/compiler.h"
#include "songs/language/midi_instruments.h"
#include "songs/language/wave_sources.h"

namespace zeb::song {

namespace {

constexpr size_t kEntryHeadBytes = 29;  // slot, stored size, decoded length, format
constexpr int kBlockSamples = 320;

// A stored wave and what it decodes to.
struct StoredWave {
  WaveEntryHead head;
  std::span<const uint8_t> data;
  std::vector<int16_t> pcm;
  int blocks = 0;
  int loudest = 0;
  size_t tenth = 0;  // samples before the wave falls to a tenth of its loudest for good

  explicit StoredWave(const uint8_t* entry) : head(WaveEntryHead::Read(entry)) {
    data = {entry + kEntryHeadBytes, static_cast<size_t>(head.storedSize)};
    blocks = head.storedSize / 65;
    pcm.assign(static_cast<size_t>(blocks) * kBlockSamples, 0);
    DecodeGsmBlocks(data, pcm);
    for (int16_t s : pcm) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
    for (size_t i = 0; i < pcm.size(); ++i)
      if (std::abs(pcm[i]) * 10 >= loudest && loudest > 0) tenth = i + 1;
  }
  // Zero crossings a second before the wave falls to a tenth (-20 dB).
  double CrossingRate() const {
    int crossings = 0;
    for (size_t i = 1, last = 0; i < tenth; ++i) {
      if (pcm[i] == 0) continue;
      if (pcm[last] != 0 && (pcm[i] < 0) != (pcm[last] < 0)) ++crossings;
      last = i;
    }
    return tenth == 0 ? 0 : crossings / (static_cast<double>(tenth) / head.format.samplesPerSec);
  }
  // Whether an encoder could have written this head: the record it writes
  // for the rate, and the length of whole blocks.
  bool Plain() const {
    const Gsm610Format f = Gsm610Format::ForRate(head.format.samplesPerSec);
    const Gsm610Format& g = head.format;
    return head.storedSize % 65 == 0 && head.decodedLength == blocks * 2 * kBlockSamples &&
           f.formatTag == g.formatTag && f.channels == g.channels && f.avgBytesPerSec == g.avgBytesPerSec &&
           f.blockAlign == g.blockAlign && f.bitsPerSample == g.bitsPerSample && f.extraSize == g.extraSize &&
           f.samplesPerBlock == g.samplesPerBlock;
  }
  // Whether these samples' first block encodes to the stored one: it
  // settles most candidates at a fraction of the cost of them all.
  bool FirstBlockEncodesTo(const std::vector<int16_t>& samples) const {
    const std::span<const int16_t> all(samples);
    const WaveEntry first =
        EncodeWave(0, head.format.samplesPerSec, all.first(std::min<size_t>(all.size(), kBlockSamples)));
    return first.stored.size() <= data.size() && std::equal(first.stored.begin(), first.stored.end(), data.begin());
  }
  bool EncodesTo(const std::vector<int16_t>& samples) const {
    if ((static_cast<int>(samples.size()) + kBlockSamples - 1) / kBlockSamples != blocks) return false;
    return FirstBlockEncodesTo(samples) &&
           EncodeWave(0, head.format.samplesPerSec, samples).stored == std::vector<uint8_t>(data.begin(), data.end());
  }
};

// --- The kit zeb import writes ---------------------------------------------

std::optional<FoundRecipe> FromKit(const StoredWave& wave) {
  for (int slot = 0; slot < midi::kDrumSounds; ++slot) {
    const midi::DrumSound& sound = midi::DrumSoundAt(slot);
    const std::string recipe = sound.recipe;
    unsigned rate = 0;
    int samples = 0;
    if (std::sscanf(recipe.c_str(), "rate=%u samples=%d", &rate, &samples) != 2) continue;
    if (rate != wave.head.format.samplesPerSec || (samples + kBlockSamples - 1) / kBlockSamples != wave.blocks)
      continue;
    // Built as a song builds it, so that the comparison is with what the
    // decompiled text will give.
    std::string text = "length 0\nsampler kit\n  rows 0\n  wave 0 w recipe ";
    FoundRecipe found{sound.name, recipe.substr(0, recipe.find('\n')), {}};
    for (size_t at = recipe.find('\n'); at != std::string::npos;) {
      const size_t next = recipe.find('\n', at + 1);
      found.parts.push_back(recipe.substr(at + 1, next == std::string::npos ? next : next - at - 1));
      at = next;
    }
    text += found.settings + "\n";
    for (const std::string& part : found.parts) text += "    " + part + "\n";
    const CompileResult built = CompileSong(text, "kit", ".");
    if (!built.Ok()) continue;
    const ValidationReport report = ValidateModule(built.module);
    if (report.facts.waves.size() != 1) continue;
    const uint8_t* entry = &built.module[report.facts.waves[0].offset];
    const int32_t stored = report.facts.waves[0].storedSize;
    if (stored == wave.head.storedSize && std::memcmp(entry + kEntryHeadBytes, wave.data.data(), stored) == 0)
      return found;
  }
  return std::nullopt;
}

// --- A single tone -----------------------------------------------------------

// Round values near `center`, the roundest first: multiples of 1000, 500,
// 100, 50, 10, 5, 1 and 0.5 within `spread` of it (a share), at most `most`.
std::vector<double> RoundNear(double center, double spread, size_t most) {
  std::vector<double> values;
  const double lo = center * (1 - spread), hi = center * (1 + spread);
  for (double step : {1000.0, 500.0, 100.0, 50.0, 10.0, 5.0, 1.0, 0.5}) {
    std::vector<double> atStep;
    for (double v = std::ceil(lo / step) * step; v <= hi; v += step)
      if (v > 0 && std::find(values.begin(), values.end(), v) == values.end()) atStep.push_back(v);
    std::sort(atStep.begin(), atStep.end(),
              [center](double a, double b) { return std::fabs(a - center) < std::fabs(b - center); });
    for (double v : atStep)
      if (values.size() < most) values.push_back(v);
  }
  return values;
}

// How alike two signals are over their first `n` samples, whatever their
// scale (1 for the same shape), and the scale that takes a closest to b.
struct Alike {
  double likeness = 0, scale = 0;
};
Alike Likeness(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t n) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < std::min({n, a.size(), b.size()}); ++i) {
    ab += static_cast<double>(a[i]) * b[i];
    aa += static_cast<double>(a[i]) * a[i];
    bb += static_cast<double>(b[i]) * b[i];
  }
  if (aa <= 0 || bb <= 0) return {};
  return {ab / std::sqrt(aa * bb), ab / aa};
}

WaveRecipe Tone(uint32_t rate, int samples, double peak, RecipeShape shape, double hz, double decay) {
  WaveRecipe r;
  r.rate = rate;
  r.samples = samples;
  r.peak = peak;
  RecipePart part;
  part.shape = shape;
  part.start = part.end = hz;
  part.decay = decay;
  r.parts.push_back(part);
  return r;
}

// Enough digits that the song reads back the very value tried.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

std::optional<FoundRecipe> FromTone(const StoredWave& wave) {
  const uint32_t rate = wave.head.format.samplesPerSec;
  if (wave.loudest == 0 || rate < 1000 || rate > 192000) return std::nullopt;
  const std::vector<int16_t>& pcm = wave.pcm;
  const size_t tenth = wave.tenth;
  const double hz = wave.CrossingRate() / 2;
  if (tenth < 32 || hz < 1) return std::nullopt;
  // The decay from how much louder the tone's first period is than one
  // halfway to its fall to a tenth (the very end is blurred where the
  // encoder met the wave's cut): an exponential falls 60 dB, a factor of
  // 1000, in its decay.
  const size_t period = static_cast<size_t>(rate / hz) + 1, later = tenth / 2 > period ? tenth / 2 : 0;
  auto loudestFrom = [&](size_t from) {
    int most = 0;
    for (size_t i = from; i < std::min(from + period, pcm.size()); ++i) most = std::max(most, std::abs(pcm[i]));
    return most;
  };
  const double fall = static_cast<double>(loudestFrom(0)) / std::max(loudestFrom(later), 1);
  const bool falls = later > 0 && fall > 1.05;
  const double decay = falls ? 3000.0 * static_cast<double>(later) / rate / std::log10(fall) : 0;
  const int samples = wave.blocks * kBlockSamples;

  // The shape and frequency first, by likeness to the decoded samples...
  struct Fit {
    RecipeShape shape;
    double hz, decay;
    Alike alike;
  };
  std::vector<Fit> fits;
  const int fitLength = static_cast<int>(std::min<size_t>(tenth, 4000));
  for (RecipeShape shape : {RecipeShape::kSine, RecipeShape::kTriangle, RecipeShape::kSquare, RecipeShape::kSaw})
    for (double f : RoundNear(hz, 0.06, 80))
      fits.push_back(
          {shape, f, decay, Likeness(SynthesizeWave(Tone(rate, fitLength, 1, shape, f, decay)), pcm, fitLength)});
  auto better = [](const Fit& a, const Fit& b) { return a.alike.likeness > b.alike.likeness; };
  std::sort(fits.begin(), fits.end(), better);
  if (fits.empty() || fits[0].alike.likeness < 0.9) return std::nullopt;
  fits.resize(std::min<size_t>(fits.size(), 6));
  // ... then the decay, over the whole tone.
  std::vector<Fit> decays;
  for (const Fit& fit : fits) {
    // A tone that holds is written without a decay; the codec's noise can
    // make it seem to fall a little.
    std::vector<double> candidates = falls ? RoundNear(decay, 0.5, 60) : std::vector<double>{};
    candidates.push_back(0);
    std::vector<Fit> ranked;
    for (double d : candidates)
      ranked.push_back({fit.shape, fit.hz, d,
                        Likeness(SynthesizeWave(Tone(rate, samples, 1, fit.shape, fit.hz, d)), pcm, pcm.size())});
    std::sort(ranked.begin(), ranked.end(), better);
    // The codec's noise blurs the likeness of near decays (and a decay
    // misjudged above, of near pitches): the best three pairs keep a dozen
    // of them for the exact search, the others three.
    const long kept = &fit - &fits.front() < 3 ? 12 : 3;
    decays.insert(decays.end(), ranked.begin(), ranked.begin() + std::min<long>(kept, std::ssize(ranked)));
  }

  // The exact search: peaks in whole percent near the scale of the fit (the
  // codec overshoots a square's edges: its loudest sample says less), and
  // the round sample counts that give the stored number of blocks.
  auto peaksNear = [](double percent) {
    std::vector<int> peaks;
    for (int p = static_cast<int>(std::lround(percent)) - 8; p <= std::lround(percent) + 8; ++p)
      if (p > 0 && p <= 100) peaks.push_back(p);
    std::sort(peaks.begin(), peaks.end(),
              [percent](int a, int b) { return std::fabs(a - percent) < std::fabs(b - percent); });
    return peaks;
  };
  std::vector<int> counts;
  const int fewest = (wave.blocks - 1) * kBlockSamples + 1;
  for (int step : {1000, 500, 100, 50, 10, 5, 1})
    for (int n = (fewest + step - 1) / step * step; n <= samples && counts.size() < 12; n += step)
      if (std::find(counts.begin(), counts.end(), n) == counts.end()) counts.push_back(n);
  static const char* const kShapes[] = {"sine", "triangle", "square", "saw"};
  for (const Fit& fit : decays)
    for (int p : peaksNear(100 * fit.alike.scale)) {
      // Percentages are read as a song reads them: the number times 0.01.
      const double peak = p * 0.01;
      // The first block settles every sample count at once where the
      // loudest sample, which the peak scales to, comes before the last
      // block; a tone that holds may have it anywhere, to the last bit.
      const std::vector<int16_t> longest = SynthesizeWave(Tone(rate, samples, peak, fit.shape, fit.hz, fit.decay));
      const auto loudest = [](std::span<const int16_t> pcm) {
        int most = 0;
        for (int16_t s : pcm) most = std::max(most, std::abs(static_cast<int>(s)));
        return most;
      };
      const bool earlyPeak =
          fit.decay > 0 && loudest(std::span(longest).first(static_cast<size_t>(fewest))) == loudest(longest);
      if (earlyPeak && !wave.FirstBlockEncodesTo(longest)) continue;
      for (int n : counts) {
        if (!earlyPeak && !wave.FirstBlockEncodesTo(SynthesizeWave(Tone(rate, n, peak, fit.shape, fit.hz, fit.decay))))
          continue;
        if (!wave.EncodesTo(SynthesizeWave(Tone(rate, n, peak, fit.shape, fit.hz, fit.decay)))) continue;
        FoundRecipe found;
        found.name = "tone" + std::to_string(std::lround(fit.hz));  // a name has no point
        found.settings =
            "rate=" + std::to_string(rate) + " samples=" + std::to_string(n) + " peak=" + std::to_string(p) + "%";
        std::string tone = "tone start=" + Number(fit.hz) + "Hz";
        if (fit.decay > 0) tone += " decay=" + Number(fit.decay) + "ms";
        if (fit.shape != RecipeShape::kSine) tone += std::string(" shape=") + kShapes[static_cast<int>(fit.shape)];
        found.parts.push_back(tone);
        return found;
      }
    }
  return std::nullopt;
}

}  // namespace

std::optional<FoundRecipe> FindRecipe(const uint8_t* entry) {
  const StoredWave wave(entry);
  if (!wave.Plain() || wave.blocks == 0) return std::nullopt;
  if (auto kit = FromKit(wave)) return kit;
  return FromTone(wave);
}

std::string NameOfSound(const uint8_t* entry) {
  // A kick's body stays low, a hat's noise crosses zero thousands of times
  // a second, a snare's in between.
  const double hz = StoredWave(entry).CrossingRate() / 2;
  return hz < 200 ? "kick" : hz > 7000 ? "hat" : "snare";
}

}  // namespace zeb::song
