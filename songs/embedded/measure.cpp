// zeb-measure: renders a song the way `zeb render` does and prints what a
// mastering engineer and an arranger would check before a release:
// loudness (ITU-R BS.1770: K-weighting, 400 ms blocks, gating), true peak
// (4x oversampled), crest, saturation, clicks, DC by section, how far the
// drums stand out, aliasing of the synths, and facts of the arrangement
// and harmony read from the module's rows.
//
//   zeb-measure SONG [--compare output.wav] [--stems DIR]
//
// The audio is the mixer's own: the same RenderTicks and conversion as
// `zeb render`, so the figures hold for output.wav bit for bit (--compare
// checks that against a file `zeb render` wrote; --stems checks the drum
// stem against the one `zeb render --stems DIR` wrote). Rendering in
// process also gives what no WAV holds: every synth's own output, before
// any effect with memory, which is where aliasing is measured.
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/constants.h"
#include "engine/engine.h"
#include "engine/mixer.h"
#include "engine/module_format.h"
#include "engine/tick_loop.h"
#include "engine/validate.h"
#include "machines/drums/drum_machine.h"
#include "machines/effects/distortion.h"
#include "machines/sampler/sampler_machine.h"
#include "machines/synth/synth_machine.h"
#include "songs/embedded/release_measures.h"
#include "songs/language/compiler.h"

namespace zeb {
namespace {

constexpr double kRate = kSampleRate;
using Synth = SynthMachine;
using namespace release;

// --- What the song text names ------------------------------------------------

struct Section {
  // end is the next section's tick, or the song length for the last section.
  std::string name;
  int32_t tick = 0, end = 0;
};

struct SongNames {
  std::vector<Section> sections;
  std::vector<std::string> machines;  // by index; the master is 0
};

// Reads the names straight from the song text, numbering machines in the order their declaring
// lines appear.
SongNames ReadNames(const std::string& path, int32_t length) {
  static const std::set<std::string> kinds = {"master", "synth",  "sampler",    "drums",     "filter",
                                              "delay",  "reverb", "distortion", "equalizer", "flanger"};
  SongNames names;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Blank, indented and '#' lines declare nothing.
    if (line.empty() || line[0] == ' ' || line[0] == '#') continue;
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (first == "section") {
      int32_t tick = 0;
      words >> tick;
      names.sections.push_back({second, tick, 0});
    } else if (kinds.count(first)) {
      names.machines.push_back(first == "master" ? "master" : second);
    }
  }
  // Sorted by tick, so each section ends where the next begins. With sections at 0 and 64 in a
  // 256-tick song, the ends are 64 and 256.
  std::sort(names.sections.begin(), names.sections.end(),
            [](const Section& a, const Section& b) { return a.tick < b.tick; });
  for (size_t s = 0; s < names.sections.size(); ++s)
    names.sections[s].end = s + 1 < names.sections.size() ? names.sections[s + 1].tick : length;
  return names;
}

// --- The module's rows --------------------------------------------------------

struct Module {
  std::vector<uint8_t> bytes;
  ModuleFacts facts;
  // Keyed by machine number.
  std::map<int, SectionFacts> sections;
  uint8_t Type(int m) const { return bytes[HeaderLayout::kMachineTypes + m]; }
  uint8_t At(int m, int32_t row, int column) const {
    const SectionFacts& s = sections.at(m);
    // Pattern bytes are stored column by column, as in NoteStarts.
    return bytes[s.patternOffset + static_cast<size_t>(column) * s.rows + row];
  }
  int Count() const { return bytes[HeaderLayout::kMachineCount]; }
  // The connection table follows the type bytes, 3 bytes per connection: source, destination,
  // amount.
  int Connections() const { return bytes[HeaderLayout::ConnectionCount(Count())]; }
  uint8_t Connection(int c, int field) const {
    return bytes[HeaderLayout::Connections(Count()) + 3 * static_cast<size_t>(c) + field];
  }
  // The first connection out of m gives its destination; -1 when m feeds nothing.
  int Destination(int m) const {
    for (int c = 0; c < Connections(); ++c)
      if (Connection(c, 0) == m) return Connection(c, 1);
    return -1;
  }
  std::vector<int> Sources(int m) const {
    std::vector<int> out;
    for (int c = 0; c < Connections(); ++c)
      if (Connection(c, 1) == m) out.push_back(Connection(c, 0));
    return out;
  }
};

// A synth note as the rows play it, with the patch in force at its row.
struct Note {
  // end starts as the pattern length and stays so for a note never followed on its track.
  int32_t tick = 0, end = 0;  // end: the track's next note or note-off
  int track = 0;
  uint8_t note = 0;
  std::array<uint8_t, Synth::kParameterCount> patch{};
};

// Walks the rows in order, keeping the running patch, where 255 means unchanged. The patch is
// updated before the notes, so a note carries any change made on its own row. A note byte of 0
// does nothing. 255 only ends the track's open note; any other byte ends it and opens a new one.
std::vector<Note> SynthNotes(const Module& module, int m) {
  const SectionFacts& s = module.sections.at(m);
  std::array<uint8_t, Synth::kParameterCount> patch{};
  std::vector<Note> notes;
  // Per track, the index in notes of its open note, or -1.
  std::vector<int> open(s.trackCount, -1);
  for (int32_t r = 0; r < s.rows; ++r) {
    for (int c = 0; c < Synth::kParameterCount; ++c)
      if (module.At(m, r, c) != 255) patch[c] = module.At(m, r, c);
    for (int t = 0; t < s.trackCount; ++t) {
      const uint8_t n = module.At(m, r, Synth::kNotes + t);
      if (n == 0) continue;
      // A note at row 4 followed on its track at row 12 gets end 12.
      if (open[t] >= 0) notes[open[t]].end = r;
      open[t] = -1;
      if (n == 255) continue;
      open[t] = static_cast<int>(notes.size());
      notes.push_back({r, s.rows, t, n, patch});
    }
  }
  return notes;
}

// Semitones above C-0 of a note byte (C-4 is 0x41).
int Semitone(uint8_t note) { return 12 * (note >> 4) + (note & 15) - 1; }
// The double modulo keeps the class in 0..11 even for a negative semitone.
int PitchClass(uint8_t note) { return ((Semitone(note) % 12) + 12) % 12; }
const char* PitchName(int pc) {
  static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return names[pc];
}
std::string NoteName(uint8_t note) {
  return std::string(PitchName(PitchClass(note))) + std::to_string(Semitone(note) / 12);
}

// The frequency oscillator k of a patch sounds a note at.
double OscillatorHz(uint8_t note, const std::array<uint8_t, Synth::kParameterCount>& p, int k) {
  return Synth::SoundingHz(note, Synth::Semitones(p[Synth::kTranspose0 + 3 * k]), p[Synth::kWaveform0 + 3 * k]);
}
bool Sounds(const std::array<uint8_t, Synth::kParameterCount>& p, int k) {
  // Oscillator k has its waveform at 1 + 3k and its level at 2 + 3k. It sounds with waveform 1 to
  // 5 and a nonzero level.
  return p[1 + 3 * k] >= 1 && p[1 + 3 * k] <= 5 && p[2 + 3 * k] > 0;
}
// Noise louder than the pitched oscillators and an envelope that dies at once.
bool Percussive(const std::array<uint8_t, Synth::kParameterCount>& p) {
  // Levels of waveform-4 oscillators add to noise, the others to tone.
  double noise = 0, tone = 0;
  for (int k = 0; k < 3; ++k)
    if (Sounds(p, k)) (p[1 + 3 * k] == 4 ? noise : tone) += p[2 + 3 * k];
  const bool shortEnvelope = (p[Synth::kAmpSustainLevel] == 0 || p[Synth::kAmpSustainTime] == 0) &&
                             p[Synth::kAmpAttack] + p[Synth::kAmpDecay] <= 30;
  return noise > 0 && noise >= tone && shortEnvelope;
}

// --- Spectra of synth notes ----------------------------------------------------

struct Spectrum {
  int size;
  std::vector<double> power;  // bins 0..size/2
  // A fractional bin index: at 44100 Hz with size 8192, 1000 Hz is bin 185.8.
  double Bin(double hz) const { return hz * size / kRate; }
};

Spectrum PowerSpectrum(const float* x, int size) {
  std::vector<double> in(size);
  fftw_complex* out = fftw_alloc_complex(size / 2 + 1);
  // FFTW_ESTIMATE planning leaves the arrays alone, so the input can be filled after the plan is
  // made.
  fftw_plan plan = fftw_plan_dft_r2c_1d(size, in.data(), out, FFTW_ESTIMATE);
  for (int n = 0; n < size; ++n) {  // 4-term Blackman-Harris: side lobes at -92 dB
    const double w = 2 * kPi * n / size;
    in[n] = x[n] * (0.35875 - 0.48829 * std::cos(w) + 0.14128 * std::cos(2 * w) - 0.01168 * std::cos(3 * w));
  }
  fftw_execute(plan);
  Spectrum s{size, std::vector<double>(size / 2 + 1)};
  // Power is re² + im² of each bin, up to the Nyquist bin.
  for (int k = 0; k <= size / 2; ++k) s.power[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
  fftw_destroy_plan(plan);
  fftw_free(out);
  return s;
}

// One pitched partial family: multiples of hz, each spread up to k x spread
// by the unison copies.
struct Tone {
  // hz is the fundamental; spread is how far above it the unison copies reach, in Hz.
  double hz, spread;
  bool aliases;  // saw, square or triangle: partials past the Nyquist frequency
};

std::vector<Tone> TonesOf(const Note& note) {
  std::vector<Tone> tones;
  // With one copy (or 0, read as 1) spread is 0.
  const double copies = std::max<int>(1, note.patch[Synth::kUnison]);
  for (int k = 0; k < 3; ++k) {
    const int wave = note.patch[1 + 3 * k];
    // Waveform 4, noise, has no partials to track.
    if (!Sounds(note.patch, k) || wave == 4) continue;
    const double period = wave == 5 ? 2.0 : 1.0;
    // Waveform 5 gets half the spread of the others.
    const double spread = Synth::DetunePerFrame(note.patch[Synth::kDetune]) * kRate * (copies - 1) / copies / period;
    // Every pitched waveform but 1 is marked as aliasing.
    tones.push_back({OscillatorHz(note.note, note.patch, k), spread, wave != 1});
  }
  return tones;
}

struct AliasReport {
  double harmonic = 0, inharmonic = 0;  // summed powers
  double worstRatioDb = -1e9;           // of one window
  double lineMarginDb = 1e9;            // fundamental over the strongest alias line
  std::string worstLine;
  int windows = 0;
};

// Harmonic: within the main lobe (4 bins) of a partial of a note sounding in
// the window (the note and the one before it on each track, still releasing).
void AnalyseWindow(const Spectrum& s, const std::vector<Note>& sounding, const std::vector<Note>& current,
                   AliasReport& report, int32_t tick, const std::string& name) {
  // The band analysed runs from just above 20 Hz to 20 kHz in bins.
  const int top = static_cast<int>(s.Bin(20000.0)), bottom = static_cast<int>(s.Bin(20.0)) + 1;
  std::vector<char> harmonic(s.power.size(), 0);
  // Marks the bins each partial of each sounding note covers below Nyquist: from 20 Hz and 4 bins
  // under it to 20 Hz and 5 bins over its detuned top.
  for (const Note& n : sounding)
    for (const Tone& t : TonesOf(n))
      for (int k = 1; k * t.hz < kRate / 2; ++k) {
        const int a = static_cast<int>(s.Bin(k * t.hz - 20.0)) - 4,
                  b = static_cast<int>(s.Bin(k * (t.hz + t.spread) + 20.0)) + 5;
        for (int i = std::max(a, 0); i <= std::min<int>(b, s.power.size() - 1); ++i) harmonic[i] = 1;
      }
  double h = 0, in = 0;
  // Every bin in the band counts as harmonic or as inharmonic power.
  for (int i = bottom; i <= top; ++i) (harmonic[i] ? h : in) += s.power[i];
  // A window with no harmonic power is neither counted nor compared.
  if (h <= 0) return;
  report.harmonic += h, report.inharmonic += in, ++report.windows;
  report.worstRatioDb = std::max(report.worstRatioDb, Db(in / h));
  // Lines: the strongest bin near each frequency a partial folds to.
  for (const Note& n : current) {
    const std::vector<Tone> tones = TonesOf(n);
    if (tones.empty()) continue;
    // The note's reference is its strongest bin within 4 bins of any tone's fundamental.
    double fundamental = 0;
    for (const Tone& t : tones)
      for (int i = std::max(0, static_cast<int>(s.Bin(t.hz)) - 4); i <= static_cast<int>(s.Bin(t.hz + t.spread)) + 4;
           ++i)
        fundamental = std::max(fundamental, s.power[i]);
    for (const Tone& t : tones) {
      if (!t.aliases) continue;
      // Partials from the first above Nyquist up to 8 times the rate. For 5000 Hz at 44100, k runs
      // from 5 (25000 Hz) to 70.
      for (int k = static_cast<int>(kRate / 2 / t.hz) + 1; k * t.hz < 8 * kRate; ++k) {
        double f = std::fmod(k * t.hz, kRate);
        // Folding: 25000 Hz wraps to 44100 - 25000 = 19100 Hz.
        if (f > kRate / 2) f = kRate - f;
        // The search widens with k because detune spreads partial k by k * spread.
        const int a = static_cast<int>(s.Bin(f - k * t.spread)) - 2, b = static_cast<int>(s.Bin(f + k * t.spread)) + 3;
        double line = 0;
        // Only unmarked local maxima count. bottom ≥ 1 and top below the last bin keep i - 1 and i
        // + 1 inside.
        for (int i = std::max(a, bottom); i <= std::min(b, top); ++i)
          if (!harmonic[i] && s.power[i] >= s.power[i - 1] && s.power[i] >= s.power[i + 1])
            line = std::max(line, s.power[i]);
        if (line <= 0 || fundamental <= 0) continue;
        // The smallest fundamental-to-line ratio over all windows is kept, with its description.
        const double margin = Db(fundamental / line);
        if (margin < report.lineMarginDb) {
          report.lineMarginDb = margin;
          char text[160];
          std::snprintf(text, sizeof text, "%s %s at tick %d: partial %d of %.0f Hz folds to %.0f Hz, %.1f dB under",
                        name.c_str(), NoteName(n.note).c_str(), tick, k, t.hz, f, margin);
          report.worstLine = text;
        }
      }
    }
  }
}

// One window per note, after settle frames past its start. The window shrinks from 8192 by halves
// to 2048 until it fits before the note ends; if even 2048 does not fit, or it runs past the
// signal, the note is skipped. With 5000 frames free, 4096 is used.
AliasReport MeasureAliasing(const std::vector<Note>& notes, const std::vector<float>& signal, int32_t framesPerTick,
                            const std::string& name) {
  AliasReport report;
  for (size_t i = 0; i < notes.size(); ++i) {
    const Note& n = notes[i];
    const auto& p = n.patch;
    // Past the glide and the release of the voice this note took over from.
    const int32_t settle =
        Synth::GlideFrames(p[Synth::kGlide]) + Synth::EnvelopeFrames(p[Synth::kAmpRelease]) + Synth::EnvelopeFrames(1);
    const size_t start = static_cast<size_t>(n.tick) * framesPerTick + settle;
    const size_t end = static_cast<size_t>(n.end) * framesPerTick;
    int size = 8192;
    while (size > 2048 && start + size > end) size /= 2;
    if (start + size > end || start + size > signal.size()) continue;
    std::vector<Note> sounding, current;
    // Notes are in row order, so the scan stops at the first later note.
    for (const Note& o : notes) {
      if (o.tick > n.tick) break;
      // A note still held at n's tick counts, and n itself always counts.
      const bool now = o.end > n.tick || (o.end == n.tick && &o == &n);
      // A note already ended counts while its release, plus a window length, reaches past the
      // window's start.
      const bool ringing =
          static_cast<size_t>(o.end) * framesPerTick + Synth::EnvelopeFrames(o.patch[Synth::kAmpRelease]) + 8192 >
          start;
      if (now || ringing) sounding.push_back(o);
      if (o.tick <= n.tick && o.end > n.tick) current.push_back(o);
    }
    const Spectrum s = PowerSpectrum(&signal[start], size);
    AnalyseWindow(s, sounding, current, report, n.tick, name);
  }
  return report;
}

// --- Rendering ------------------------------------------------------------------

class StemTap final : public MasterTap {
 public:
  // Routed adds each source's routed signal, times its gain, into that source's tick buffer.
  // EndTick scales the tick and appends it to the source's stem. Finish pads every stem to the
  // full length once the render is over.
  explicit StemTap(std::map<int, std::vector<float>>& stems) : stems_(stems) {}
  void Routed(int source, const float* buffer, float gain, int samples) override {
    std::vector<float>& tick = tick_[source];
    // resize keeps what is there, so several routes of one source in a tick add up.
    tick.resize(samples, 0.0f);
    for (int k = 0; k < samples; ++k)
      tick[k] = static_cast<float>(static_cast<double>(tick[k]) + static_cast<double>(buffer[k]) * gain);
  }
  // Sources that start routing late are padded with the silence before.
  void EndTick(double scale, int samples) {
    for (auto& [source, tick] : tick_) {
      std::vector<float>& stem = stems_[source];
      // A source first heard late is padded with silence up to the current position.
      stem.resize(position_, 0.0f);
      tick.resize(samples, 0.0f);
      for (float v : tick) stem.push_back(static_cast<float>(v * scale));
      // A source stays in tick_, so in later ticks where it routes nothing its stem still gets
      // silence.
      std::fill(tick.begin(), tick.end(), 0.0f);
    }
    // position_ counts interleaved samples, as samples is twice the frames.
    position_ += samples;
  }
  void Finish() {
    for (auto& [source, stem] : stems_) stem.resize(position_, 0.0f);
  }

 private:
  std::map<int, std::vector<float>>& stems_;
  std::map<int, std::vector<float>> tick_;
  size_t position_ = 0;
};

struct Render {
  std::vector<int16_t> pcm;
  std::vector<float> mix;                     // in full-scale units, as --float writes
  std::map<int, std::vector<float>> stems;    // what each machine routes to the master
  std::map<int, std::vector<float>> sources;  // each synth's tap, mono
  std::map<int, std::vector<float>> raw;      // each synth's own output, stereo, for clicks
  int32_t framesPerTick = 0;
};

// A synth's signal before any effect with memory: its own output, or that of
// the distortions it alone feeds.
int TapOf(const Module& module, int synth) {
  // Follows destinations while the next machine is a distortion fed by this chain alone. It stops
  // at the master (0) or where nothing follows (-1).
  int at = synth;
  for (;;) {
    const int next = module.Destination(at);
    if (next <= 0 || module.Type(next) != kDistortion || module.Sources(next).size() != 1) return at;
    at = next;
  }
}

// Renders once through the engine, keeping the 16-bit output, the mix in full-scale units, each
// machine's stem and, for each synth, its tap in mono and its own output in stereo.
Render RenderSong(const Module& module) {
  Render r;
  auto engine = std::make_unique<Engine>();
  std::string error;
  if (!StartEngine(*engine, module.bytes, error)) {
    std::fprintf(stderr, "zeb-measure: %s\n", error.c_str());
    std::exit(1);
  }
  StemTap tap(r.stems);
  engine->masterTap = &tap;
  std::map<int, int> taps;
  for (const auto& [m, s] : module.sections)
    if (module.Type(m) == kSynth) taps[m] = TapOf(module, m);
  r.framesPerTick = engine->samplesPerTick;
  RenderTicks(*engine, module.facts.songLength, [&](const TickBlock& b) {
    // The same scale goes to the stems, so they are in the mix's units and can be subtracted from
    // it.
    const double scale = b.masterVolume * 127.0 / 32768.0;
    r.pcm.insert(r.pcm.end(), b.pcm, b.pcm + 2 * b.frames);
    for (int k = 0; k < 2 * b.frames; ++k) r.mix.push_back(static_cast<float>(b.mix[k] * scale));
    tap.EndTick(scale, 2 * b.frames);
    for (const auto& [synth, at] : taps) {
      const float* own = engine->MachineBuffer(synth);
      const float* heard = engine->MachineBuffer(at);
      std::vector<float>& mono = r.sources[synth];
      std::vector<float>& stereo = r.raw[synth];
      for (int f = 0; f < b.frames; ++f) {
        mono.push_back(0.5f * (heard[2 * f] + heard[2 * f + 1]));
        stereo.push_back(own[2 * f]), stereo.push_back(own[2 * f + 1]);
      }
    }
    return true;
  });
  tap.Finish();
  return r;
}

// The master's signal with the connections out of every generator but one
// closed, as `zeb render --solo` makes it: that part with every effect it
// passes through, in full-scale units.
std::vector<float> RenderSolo(const Module& module, int generator) {
  auto engine = std::make_unique<Engine>();
  std::string error;
  if (!StartEngine(*engine, module.bytes, error)) {
    std::fprintf(stderr, "zeb-measure: %s\n", error.c_str());
    std::exit(1);
  }
  const int solo[] = {generator};
  ApplyMuteAndSolo(*engine, {}, solo);
  std::vector<float> out;
  out.reserve(2 * static_cast<size_t>(module.facts.totalFrames));
  RenderTicks(*engine, module.facts.songLength, [&](const TickBlock& b) {
    const double scale = b.masterVolume * 127.0 / 32768.0;
    for (int k = 0; k < 2 * b.frames; ++k) out.push_back(static_cast<float>(b.mix[k] * scale));
    return true;
  });
  return out;
}

// Walks the RIFF chunks after the 12-byte header. Each chunk is an 8-byte id and size, padded to
// an even length. Returns the "data" chunk's samples, or nothing when there is none.
std::vector<int16_t> ReadWavData(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size;
    std::memcpy(&size, &bytes[at + 4], 4);
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      // The size is clamped to the bytes actually present; an odd last byte is dropped.
      std::vector<int16_t> out(std::min<size_t>(size, bytes.size() - at - 8) / 2);
      std::memcpy(out.data(), &bytes[at + 8], out.size() * 2);
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// --- The report -----------------------------------------------------------------

void Line(const char* measure, const std::string& value, const char* target, bool ok) {
  std::printf("%-44s %-34s %-22s %s\n", measure, value.c_str(), target, ok ? "ok" : "MISSED");
}
// Counts are passed as doubles and printed with %.0f.
std::string Format(const char* f, double a, double b = 0, double c = 0) {
  char text[200];
  std::snprintf(text, sizeof text, f, a, b, c);
  return text;
}

// The figures, step by step, from one render of the song.
class Measurement {
 public:
  Measurement(Module module, SongNames names, Render render, std::string stemsDir)
      : module_(std::move(module)), names_(std::move(names)), r_(std::move(render)), stemsDir_(std::move(stemsDir)) {
    fpt_ = r_.framesPerTick;
    frames_ = r_.pcm.size() / 2;
    mix_.resize(r_.pcm.size());
    // 16384 becomes 0.5 of full scale.
    for (size_t k = 0; k < r_.pcm.size(); ++k) mix_[k] = r_.pcm[k] / 32768.0f;
    for (const Section& s : names_.sections)
      if (IsDrop(s)) drops_.push_back(s);
    power_ = WeightedPower(mix_);
    // The K-weighted power and loudness are computed once and reused by every measure.
    loud_ = MeasureLoudness(power_);
  }

  void LoudnessAndPeaks() {
    Line("integrated loudness", Format("%.1f LUFS", loud_.integrated), ">= -11 LUFS", loud_.integrated >= -11.0);
    for (const Section& s : drops_) {
      const auto [a, b] = InSection(s);
      double best = -1e9;
      for (size_t w = 0; w < loud_.shortTerm.size(); ++w)
        if (w * 4410 >= a && w * 4410 + 132300 <= b) best = std::max(best, loud_.shortTerm[w]);
      Line(("short-term maximum, " + s.name).c_str(), Format("%.1f LUFS", best), ">= -10 LUFS", best >= -10.0);
    }
    const double truePeak = 20 * std::log10(TruePeak(r_.pcm));
    int16_t samplePeak = 0;
    // -32768 is clamped to -32767 so its absolute value fits int16.
    for (int16_t v : r_.pcm) samplePeak = std::max<int16_t>(samplePeak, std::abs(std::max<int>(v, -32767)));
    Line("true peak", Format("%.2f dBTP (sample %.2f dBFS)", truePeak, 20 * std::log10(samplePeak / 32768.0)),
         "<= -1.0 dBTP", truePeak <= -1.0);
    for (const Section& s : drops_) {
      const auto [a, b] = InSection(s);
      double peak = 0, sum = 0;
      for (size_t k = 2 * a; k < 2 * b; ++k)
        peak = std::max(peak, std::fabs(double(mix_[k]))), sum += double(mix_[k]) * mix_[k];
      // Peak over RMS across both channels' samples of the section, in dB.
      const double crest = 20 * std::log10(peak / std::sqrt(sum / (2.0 * (b - a))));
      Line(("peak-to-RMS, " + s.name).c_str(), Format("%.1f dB", crest), "<= 12 dB", crest <= 12.0);
    }
    int saturated = 0;
    // Counts mix samples that the 16-bit conversion would have to clip.
    for (float v : r_.mix) saturated += v * 32768.0 >= 32767.0 || v * 32768.0 <= -32768.0;
    Line("saturated samples", Format("%.0f", saturated), "0", saturated == 0);
    const std::vector<Click> clicks = FindClicks(mix_, 2);
    Line("clicks", Format("%.0f", clicks.size()), "0", clicks.empty());
    for (size_t i = 0; i < std::min<size_t>(clicks.size(), 8); ++i)
      std::printf("    click at %.3f s (tick %zu), channel %d, step %.3f of full scale\n", clicks[i].frame / kRate,
                  clicks[i].frame / fpt_, clicks[i].channel, clicks[i].size);
    double worstDc = 0;
    std::string dcText;
    for (const Section& s : names_.sections) {
      const auto [a, b] = InSection(s);
      for (int c = 0; c < 2; ++c) {
        double sum = 0;
        // DC is the mean of the raw 16-bit samples, so it reads in LSB.
        for (size_t n = a; n < b; ++n) sum += r_.pcm[2 * n + c];
        const double dc = sum / (b - a);
        if (std::fabs(dc) > std::fabs(worstDc)) worstDc = dc, dcText = s.name + (c ? " right" : " left");
      }
    }
    Line("largest |DC| of a section", Format("%.1f LSB", std::fabs(worstDc)) + " (" + dcText + ")", "< 10 LSB",
         std::fabs(worstDc) < 10.0);
  }

  // The drums: the stem of the machine the sampler reaches the master through.
  void Drums() {
    int sampler = -1;
    for (const auto& [m, s] : module_.sections)
      if (module_.Type(m) == kSampler) sampler = m;
    int drumBus = sampler;
    while (module_.Destination(drumBus) > 0) drumBus = module_.Destination(drumBus);
    std::set<std::string> onBus;
    for (const auto& [m, s] : module_.sections) {
      int at = m;
      while (at > 0 && at != drumBus) at = module_.Destination(at);
      if (at == drumBus && IsGenerator(module_.Type(m))) onBus.insert(NameOf(m));
    }
    std::string busText;
    for (const std::string& n : onBus) busText += (busText.empty() ? "" : ", ") + n;
    std::printf("    the drum stem is %s's, which carries %s\n", NameOf(drumBus).c_str(), busText.c_str());
    const std::vector<float>& drums = r_.stems.at(drumBus);
    if (!stemsDir_.empty()) {
      const std::string path =
          stemsDir_ + "/" + std::to_string(drumBus) + "-" + MachineKindName(module_.Type(drumBus)) + ".wav";
      std::vector<int16_t> stem(drums.size());
      // Rebuilds the samples of the stem file written by zeb render: the full-scale value is
      // scaled back by 254 · 127 / 32768 and passed to ConvertSample. Samples more than 1 LSB
      // apart, or a different length, count as differences.
      for (size_t k = 0; k < drums.size(); ++k) stem[k] = ConvertSample(254, drums[k] * 32768.0f / (254 * 127.0f));
      const std::vector<int16_t> written = ReadWavData(path);
      int off = 0;
      for (size_t k = 0; k < std::min(written.size(), stem.size()); ++k) off += std::abs(written[k] - stem[k]) > 1;
      std::printf("    %s %s the drum stem measured here\n", path.c_str(),
                  off == 0 && written.size() == stem.size() ? "agrees with" : "DIFFERS from");
    }
    std::vector<float> rest(r_.mix.size());
    // rest is everything the drum stem does not carry.
    for (size_t k = 0; k < rest.size(); ++k) rest[k] = r_.mix[k] - drums[k];
    const std::vector<double> drumPower = WeightedPower(drums), restPower = WeightedPower(rest);
    double snare = 0, others = 0, rawSnare = 0, rawOthers = 0;
    int hits = 0, forward = 0;
    for (int32_t row = 0; row < module_.sections.at(sampler).rows; ++row) {
      const uint8_t note = module_.At(sampler, row, 0);
      // Snare hits are rows with a note on wave 1; only those inside a drop count.
      if (note == 0 || note == 255 || module_.At(sampler, row, 1) != 1) continue;
      bool inDrop = false;
      for (const Section& s : drops_) inDrop |= row >= s.tick && row < s.end;
      if (!inDrop) continue;
      // 2205 frames, 50 ms, from the hit's first frame.
      const size_t a = static_cast<size_t>(row) * fpt_, b = a + 2205;
      double d = 0, o = 0;
      for (size_t n = a; n < b; ++n) {
        d += drumPower[n], o += restPower[n];
        for (int c = 0; c < 2; ++c)
          rawSnare += double(drums[2 * n + c]) * drums[2 * n + c],
              rawOthers += double(rest[2 * n + c]) * rest[2 * n + c];
      }
      // A hit counts as standing out when its 50 ms hold at least 3 dB more drum power than rest
      // power.
      snare += d, others += o, ++hits, forward += Db(d / o) >= 3.0;
    }
    Line("snare over the rest, 50 ms after its hits",
         Format("%+.1f dB K-weighted (%+.1f dB flat)", Db(snare / others), Db(rawSnare / rawOthers)), ">= +3 dB",
         Db(snare / others) >= 3.0);
    std::printf("    %d of the %d snare hits in the drops stand 3 dB over the rest\n", forward, hits);
    double drumSum = 0, mixSum = 0;
    for (const Section& s : drops_) {
      const auto [a, b] = InSection(s);
      for (size_t k = 2 * a; k < 2 * b; ++k)
        drumSum += double(drums[k]) * drums[k], mixSum += double(r_.mix[k]) * r_.mix[k];
    }
    Line("drum stem's share of the drops' power", Format("%.1f %%", 100 * drumSum / mixSum), ">= 25 %",
         drumSum / mixSum >= 0.25);
  }

  // The balance of the drops, from the parts rendered one at a time: who
  // leads, whether the kick cuts through and the sub makes way for it.
  void Balance() {
    const int sampler = IndexOf("breaks"), lead = IndexOf("lead"), sub = IndexOf("sub"), hats = IndexOf("hats");
    std::map<int, std::vector<float>> solo;
    for (int m : {sampler, lead, sub, hats}) solo[m] = RenderSolo(module_, m);
    const double mix = DropPower(r_.mix);
    auto share = [&](int m) { return DropPower(solo[m]) / mix; };
    Line("drops: kick + snare's share of the power", Format("%.1f %%", 100 * share(sampler)), ">= 35 %",
         share(sampler) >= 0.35);
    Line("drops: the lead's share", Format("%.1f %%", 100 * share(lead)), "<= 25 %", share(lead) <= 0.25);
    Line("drops: the sub's share", Format("%.1f %%", 100 * share(sub)), ">= 15 %", share(sub) >= 0.15);
    Line("drops: the hats' RMS under the mix's", Format("%.1f dB", Db(share(hats))), ">= -18 dB",
         Db(share(hats)) >= -18.0);
    std::vector<size_t> kicks;  // first frames of the kicks in the drops
    for (int32_t row = 0; row < module_.sections.at(sampler).rows; ++row) {
      const uint8_t note = module_.At(sampler, row, 0);
      // Kicks are rows with a note on wave 0 inside a drop.
      if (note != 0 && note != 255 && module_.At(sampler, row, 1) == 0 && InDrop(row))
        kicks.push_back(static_cast<size_t>(row) * fpt_);
    }
    const std::vector<float>& drums = solo[sampler];
    std::vector<float> rest(r_.mix.size());
    for (size_t k = 0; k < rest.size(); ++k) rest[k] = r_.mix[k] - drums[k];
    const std::vector<double> drumPower = WeightedPower(drums), restPower = WeightedPower(rest);
    double kick = 0, others = 0, flatKick = 0, flatOthers = 0;
    for (size_t a : kicks)
      for (size_t n = a; n < a + 2205 && n < frames_; ++n) {
        kick += drumPower[n], others += restPower[n];
        for (int c = 0; c < 2; ++c) flatKick += Squared(drums[2 * n + c]), flatOthers += Squared(rest[2 * n + c]);
      }
    Line("kick over the rest, 50 ms after its hits",
         Format("%+.1f dB K-weighted (%+.1f dB flat)", Db(kick / others), Db(flatKick / flatOthers)), ">= +3 dB",
         Db(kick / others) >= 3.0);
    // The sub right after each kick against the sub in the rest of the drops.
    std::vector<char> afterKick(frames_, 0);
    // Marks 2646 frames, 60 ms, after each kick.
    for (size_t a : kicks) std::fill(afterKick.begin() + a, afterKick.begin() + std::min(frames_, a + 2646), 1);
    double under = 0, elsewhere = 0;
    size_t underFrames = 0, elsewhereFrames = 0;
    for (const Section& s : drops_) {
      const auto [a, b] = InSection(s);
      for (size_t n = a; n < b; ++n) {
        const double p = Squared(solo[sub][2 * n]) + Squared(solo[sub][2 * n + 1]);
        if (afterKick[n]) under += p, ++underFrames;
        else elsewhere += p, ++elsewhereFrames;
      }
    }
    // Mean sub power per frame after kicks over mean elsewhere: 0.001 against 0.1 gives -20 dB.
    const double duck = Db((under / underFrames) / (elsewhere / elsewhereFrames));
    Line("the sub, 60 ms after a kick, under the rest", Format("%.1f dB", duck), "<= -12 dB", duck <= -12.0);
    const double image = StereoSpectrum(InDrops(drums)).MirrorImageDb(20000.0);
    Line("drum samples' mirror image, 11-20 kHz", Format("%.1f dB under 2-11 kHz", -image), ">= 30 dB", image <= -30.0);
  }

  // Width and brightness of the drops, from the spectrum of each channel.
  void Width() {
    const StereoSpectrum drops(InDrops(r_.mix));
    const double side = drops.SideOverMidDb(300.0), low = drops.CorrelationBelow(120.0),
                 top = drops.Share(6000.0, 20000.0);
    Line("drops: side over mid above 300 Hz", Format("%.1f dB", side), ">= -12 dB", side >= -12.0);
    Line("drops: correlation below 120 Hz", Format("%.3f", low), ">= 0.95", low >= 0.95);
    Line("drops: 6-20 kHz share of the power", Format("%.1f %%", 100 * top), ">= 10 %", top >= 0.10);
  }

  // The energy arc: each drop's loudest three seconds against every other
  // section's, and the drops' typical level against the breakdown's.
  void Arc() {
    auto windows = [&](const Section& s) {
      std::vector<double> v;
      const auto [a, b] = InSection(s);
      for (size_t w = 0; w < loud_.shortTerm.size(); ++w)
        if (w * 4410 >= a && w * 4410 + 132300 <= b) v.push_back(loud_.shortTerm[w]);
      return v;
    };
    auto maximum = [](const std::vector<double>& v) {
      return v.empty() ? -1e9 : *std::max_element(v.begin(), v.end());
    };
    auto median = [](std::vector<double> v) {
      // nth_element on an empty vector does nothing, and the empty case returns -1e9.
      std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
      return v.empty() ? -1e9 : v[v.size() / 2];
    };
    double loudestElse = -1e9;
    std::string loudestName;
    for (const Section& s : names_.sections)
      if (!IsDrop(s) && maximum(windows(s)) > loudestElse) loudestElse = maximum(windows(s)), loudestName = s.name;
    std::vector<double> inDrops;
    for (const Section& s : drops_) {
      const std::vector<double> v = windows(s);
      inDrops.insert(inDrops.end(), v.begin(), v.end());
      const double over = maximum(v) - loudestElse;
      Line((s.name + ": short-term max over other sections'").c_str(),
           Format("%+.1f LU", over) + " (" + loudestName + ")", ">= +1 LU", over >= 1.0);
    }
    // A song without a "breakdown" section gets an empty one, no windows and a median of -1e9.
    const double over = median(inDrops) - median(windows(SectionNamed("breakdown")));
    Line("drops' median short-term over the breakdown's", Format("%+.1f LU", over), ">= +3 LU", over >= 3.0);
  }

  // The loudest moments, 50 ms apart, and what each stem adds to them.
  void LoudestMoments() {
    std::vector<size_t> order(r_.mix.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    // Interleaved sample indices, the 20000 largest magnitudes first.
    std::partial_sort(order.begin(), order.begin() + std::min<size_t>(order.size(), 20000), order.end(),
                      [&](size_t a, size_t b) { return std::fabs(r_.mix[a]) > std::fabs(r_.mix[b]); });
    std::vector<size_t> moments;
    for (size_t i = 0; i < std::min<size_t>(order.size(), 20000) && moments.size() < 5; ++i) {
      bool near = false;
      // Moments must be at least 4410 interleaved samples (2205 frames, 50 ms) apart; at most 5
      // are kept.
      for (size_t m : moments) near |= (order[i] > m ? order[i] - m : m - order[i]) < 2 * 2205;
      if (!near) moments.push_back(order[i]);
    }
    for (size_t at : moments) {
      // at / 2 is the frame; its remainder within the tick, over 44.1 frames per ms, is the offset
      // in ms.
      std::printf("    loud: %+.3f at tick %zu +%2.0f ms:", r_.mix[at], at / 2 / fpt_, (at / 2 % fpt_) / 44.1);
      for (const auto& [m, stem] : r_.stems) std::printf(" %s %+.3f", NameOf(m).c_str(), stem[at]);
      std::printf("\n");
    }
    for (const auto& [m, stem] : r_.stems) {
      std::printf("    stem %-13s", NameOf(m).c_str());
      for (const Section& sec : drops_) {
        const auto [a, b] = InSection(sec);
        double peak = 0, sum = 0, dc[2] = {0, 0};
        for (size_t k = 2 * a; k < 2 * b; ++k)
          peak = std::max(peak, std::fabs(double(stem[k]))), sum += double(stem[k]) * stem[k], dc[k % 2] += stem[k];
        std::printf("  %s: peak %6.1f dBFS, RMS %6.1f dBFS, DC %+6.1f %+6.1f LSB", sec.name.c_str(),
                    20 * std::log10(peak + 1e-12), 10 * std::log10(sum / (2.0 * (b - a)) + 1e-24),
                    dc[0] / (b - a) * 32768, dc[1] / (b - a) * 32768);
      }
      std::printf("\n");
    }
  }

  // Aliasing: every synth's notes at its tap, the lead against its own targets.
  void Aliasing() {
    const int lead = IndexOf("lead");
    double worstMargin = 1e9;
    std::string worstLine;
    for (const auto& [m, s] : module_.sections) {
      if (module_.Type(m) != kSynth) continue;
      const std::vector<Note> notes = SynthNotes(module_, m);
      const AliasReport a = MeasureAliasing(notes, r_.sources.at(m), fpt_, NameOf(m));
      if (a.windows == 0) continue;
      std::printf(
          "    %-8s %4d notes: inharmonic/harmonic %6.1f dB (worst note %6.1f dB), alias lines %5.1f dB under the "
          "fundamental\n",
          NameOf(m).c_str(), a.windows, Db(a.inharmonic / a.harmonic), a.worstRatioDb, std::min(a.lineMarginDb, 999.0));
      if (a.lineMarginDb < 40.0) std::printf("             %s\n", a.worstLine.c_str());
      if (m == lead)
        Line("lead: inharmonic/harmonic power", Format("%.1f dB", Db(a.inharmonic / a.harmonic)), "<= -30 dB",
             Db(a.inharmonic / a.harmonic) <= -30.0);
      if (a.lineMarginDb < worstMargin) worstMargin = a.lineMarginDb, worstLine = a.worstLine;
    }
    // Above 900 only when no synth showed an alias line.
    Line("strongest alias line under its fundamental", worstMargin > 900 ? "none" : Format("%.1f dB", worstMargin),
         ">= 40 dB", worstMargin >= 40.0);
    if (!worstLine.empty()) std::printf("    %s\n", worstLine.c_str());
    int sourceClicks = 0;
    for (const auto& [m, x] : r_.raw) {
      // Looks for clicks in each synth's own stereo output, before any effect.
      const std::vector<Click> c = FindClicks(x, 2);
      if (c.empty()) continue;
      sourceClicks += c.size();
      std::printf("    %s's own output: %zu clicks, the first at tick %zu\n", NameOf(m).c_str(), c.size(),
                  c[0].frame / fpt_);
    }
    if (sourceClicks == 0) std::printf("    no synth's own output clicks, before the effects either\n");
  }

  // The arrangement, from the rows.
  void Arrangement() {
    const int lead = IndexOf("lead");
    constexpr int32_t kBar = 16, kBlock = 8 * kBar;
    const int32_t length = module_.facts.songLength, blocks = length / kBlock;
    std::map<int, std::vector<Note>> notes;
    for (const auto& [m, s] : module_.sections)
      if (module_.Type(m) == kSynth) notes_[m] = SynthNotes(module_, m);
    // Describes the lead's notes starting in a block as "tick:semitone:length " items, length cut
    // at the block's end. With relative, the first note's semitone is subtracted: C4 then E4, 4
    // ticks each, give "0:48:4 4:52:4 " or "0:0:4 4:4:4 ".
    auto phrase = [&](int m, int32_t block, bool relative) {
      std::string text;
      int base = -1;
      for (const Note& n : notes_[m])
        if (n.tick >= block * kBlock && n.tick < (block + 1) * kBlock) {
          if (base < 0) base = relative ? Semitone(n.note) : 0;
          text += std::to_string(n.tick - block * kBlock) + ":" + std::to_string(Semitone(n.note) - base) + ":" +
                  std::to_string(std::min(n.end, (block + 1) * kBlock) - n.tick) + " ";
        }
      return text;
    };
    std::set<std::string> phrases, shapes;
    for (int32_t b = 0; b < blocks; ++b) {
      const std::string p = phrase(lead, b, false);
      // Blocks with no lead note are left out.
      if (!p.empty()) phrases.insert(p), shapes.insert(phrase(lead, b, true));
    }
    Line("distinct eight-bar lead phrases", Format("%.0f (%.0f up to transposition)", phrases.size(), shapes.size()),
         ">= 3", shapes.size() >= 3);
    const Section drop1 = SectionNamed("drop1"), drop2 = SectionNamed("drop2");
    int fresh = 0, drop2Blocks = 0;
    std::set<std::string> heardInDrop1;
    // Drop 2 blocks whose exact phrase never occurs in drop 1 count as fresh.
    for (int32_t b = drop1.tick / kBlock; b < drop1.end / kBlock; ++b) heardInDrop1.insert(phrase(lead, b, false));
    for (int32_t b = drop2.tick / kBlock; b < drop2.end / kBlock; ++b)
      ++drop2Blocks, fresh += !heardInDrop1.count(phrase(lead, b, false));
    Line("drop 2: eight-bar lead blocks not in drop 1", Format("%.0f of %.0f", fresh, drop2Blocks), ">= 1", fresh >= 1);
    int32_t firstBeat = length;
    std::string firstBy;
    for (const auto& [m, s] : module_.sections) {
      // Rows past the earliest beat found so far are not scanned. Sampler notes and drum triggers
      // in columns 14 to 16 count only inside the machine's active window.
      for (int32_t row = 0; row < s.rows && row < firstBeat; ++row) {
        bool hit = false;
        if (module_.Type(m) == kSampler) hit = module_.At(m, row, 0) != 0 && module_.At(m, row, 0) != 255;
        if (module_.Type(m) == kDrums)
          for (int c = 14; c <= 16; ++c) hit |= module_.At(m, row, c) != 0 && module_.At(m, row, c) != 255;
        if (hit && row >= s.firstActiveTick && row <= s.lastActiveTick) firstBeat = row, firstBy = NameOf(m);
      }
      // Synth notes judged percussive also count as the first beat.
      if (module_.Type(m) == kSynth)
        for (const Note& n : notes_[m])
          if (Percussive(n.patch) && n.tick < firstBeat && n.tick >= s.firstActiveTick)
            firstBeat = n.tick, firstBy = NameOf(m);
    }
    Line("first drums or percussion", Format("bar %.0f", firstBeat / kBar) + " (" + firstBy + ")", "by bar 32",
         firstBeat / kBar <= 32);
  }

  // Harmony: per bar, the chord over its lowest note; pad voicings; loops.
  void Harmony() {
    // These parts are left out of the chords.
    const std::set<std::string> melodic = {"lead", "bell", "air"};
    const int pad = IndexOf("chords");
    std::vector<std::string> chordOfBar(length / kBar);
    int harmonicBars = 0, withThird = 0, sevenths = 0, ninths = 0;
    std::string missing;
    for (int32_t bar = 0; bar < length / kBar; ++bar) {
      const int32_t a = bar * kBar, b = a + kBar;
      int lowest = 1000;
      std::set<int> all, voiced;
      for (auto& [m, list] : notes_) {
        if (melodic.count(NameOf(m))) continue;
        const SectionFacts& s = module_.sections.at(m);
        for (const Note& n : list) {
          if (Percussive(n.patch) || TonesOf(n).empty() || n.tick > s.lastActiveTick || n.tick < s.firstActiveTick)
            continue;
          const bool held = n.patch[Synth::kAmpSustainLevel] > 0 && n.patch[Synth::kAmpSustainTime] > 0;
          // A note counts in a bar if it starts there, or if its patch holds (sustain level and
          // time both nonzero) and it began earlier and is still on at the bar's start.
          if (!(n.tick >= a && n.tick < b) && !(held && n.tick < a && n.end > a)) continue;
          all.insert(PitchClass(n.note));
          if (m == pad) voiced.insert(PitchClass(n.note));
          lowest = std::min(lowest, Semitone(n.note));
        }
      }
      if (all.empty()) continue;
      ++harmonicBars;
      // The root is the lowest note's class: semitone 45 gives 9, A.
      const int root = ((lowest % 12) + 12) % 12;
      // Without a pad note in the bar, the third is sought among all notes.
      if (voiced.empty()) voiced = all;
      const bool major = voiced.count((root + 4) % 12), minor = voiced.count((root + 3) % 12);
      // A seventh is either a minor or a major seventh over the root; a ninth is the whole step
      // above it.
      const bool seventh = all.count((root + 10) % 12) || all.count((root + 11) % 12),
                 ninth = all.count((root + 2) % 12);
      // A bar with both thirds is named major; one with neither is named a "5".
      chordOfBar[bar] = std::string(PitchName(root)) + (major ? "" : minor ? "m" : "5");
      withThird += major || minor, sevenths += seventh, ninths += ninth;
      if (!major && !minor) missing += " " + std::to_string(bar) + ":" + chordOfBar[bar];
    }
    Line("bars whose chord is voiced with its third", Format("%.0f of %.0f", withThird, harmonicBars), "all",
         withThird == harmonicBars);
    if (!missing.empty()) std::printf("    without:%s\n", missing.c_str());
    Line("bars with a seventh / a ninth", Format("%.0f / %.0f", sevenths, ninths), "some", sevenths + ninths > 0);
    std::map<std::string, int> loops;
    std::string largest;
    for (int32_t b = 0; b < blocks; ++b) {
      std::string loop;
      // Eight bars' chords per block, "-" for bars without one.
      for (int32_t bar = 8 * b; bar < 8 * b + 8; ++bar) loop += (chordOfBar[bar].empty() ? "-" : chordOfBar[bar]) + " ";
      // largest starts as "" with count 0, so the first loop takes it; ties keep the earlier loop.
      if (++loops[loop] > loops[largest]) largest = loop;
    }
    Line("commonest eight-bar chord loop",
         Format("%.0f of %.0f blocks, %.0f %%", loops[largest], blocks, 100.0 * loops[largest] / blocks), "<= 60 %",
         loops[largest] * 100 <= 60 * blocks);
    std::printf("    it is: %s\n", largest.c_str());
    std::printf("    chords by bar:");
    for (int32_t bar = 0; bar < length / kBar; ++bar)
      std::printf("%s%s", bar % 8 ? " " : "\n      ", chordOfBar[bar].empty() ? "-" : chordOfBar[bar].c_str());
    std::printf("\n");
  }

  void LoudnessBySection() {
    std::printf("\nloudness by section (integrated within it; short-term maximum; sample peak):\n");
    for (const Section& s : names_.sections) {
      const auto [a, b] = InSection(s);
      // Each section's loudness is measured from its own slice of the per-frame power.
      const Loudness l = MeasureLoudness(std::vector<double>(power_.begin() + a, power_.begin() + b));
      double best = -1e9;
      for (double v : l.shortTerm) best = std::max(best, v);
      double peak = 0;
      for (size_t k = 2 * a; k < 2 * b; ++k) peak = std::max(peak, std::fabs(double(mix_[k])));
      std::printf("    %-10s %6.1f LUFS %6.1f LUFS, sample peak %6.1f dBFS\n", s.name.c_str(), l.integrated, best,
                  20 * std::log10(peak));
    }
  }

 private:
  bool IsDrop(const Section& s) const { return s.name.rfind("drop", 0) == 0; }
  bool InDrop(int32_t tick) const {
    for (const Section& s : drops_)
      if (tick >= s.tick && tick < s.end) return true;
    return false;
  }
  static double Squared(float v) { return static_cast<double>(v) * v; }
  // Sum of squares over both channels of every drop.
  double DropPower(const std::vector<float>& x) const {
    double sum = 0;
    for (const Section& s : drops_) {
      const auto [a, b] = InSection(s);
      for (size_t k = 2 * a; k < 2 * b; ++k) sum += Squared(x[k]);
    }
    return sum;
  }
  // The drops one after the other.
  std::vector<float> InDrops(const std::vector<float>& x) const {
    std::vector<float> out;
    for (const Section& s : drops_) {
      const auto [a, b] = InSection(s);
      out.insert(out.end(), x.begin() + 2 * a, x.begin() + 2 * b);
    }
    return out;
  }
  int IndexOf(const std::string& name) const {
    for (size_t i = 0; i < names_.machines.size(); ++i)
      if (names_.machines[i] == name) return static_cast<int>(i);
    return -1;
  }
  std::string NameOf(int m) const {
    return m < static_cast<int>(names_.machines.size()) ? names_.machines[m] : std::to_string(m);
  }
  std::pair<size_t, size_t> InSection(const Section& s) const {
    // The section's frames, cut at the end of the render.
    return {static_cast<size_t>(s.tick) * fpt_, std::min(frames_, static_cast<size_t>(s.end) * fpt_)};
  }
  Section SectionNamed(const std::string& n) const {
    for (const Section& s : names_.sections)
      if (s.name == n) return s;
    // A missing name gives an empty section at tick 0.
    return Section{};
  }

  const Module module_;
  const SongNames names_;
  const Render r_;
  const std::string stemsDir_;
  int32_t fpt_ = 0;
  size_t frames_ = 0;
  std::vector<float> mix_;  // the 16-bit samples in full-scale units
  std::vector<Section> drops_;
  std::vector<double> power_;  // K-weighted, per frame
  Loudness loud_;
  // The arrangement's grid: bars of sixteen ticks, blocks of eight bars.
  static constexpr int32_t kBar = 16, kBlock = 8 * kBar;
  // Declared after module_, so module_ is already set when these are computed.
  const int32_t length = module_.facts.songLength, blocks = length / kBlock;
  // The synths' notes, by machine, read by the arrangement and the harmony.
  std::map<int, std::vector<Note>> notes_;
};

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zeb-measure SONG [--compare output.wav] [--stems DIR]\n");
    return 2;
  }
  std::string compare, stemsDir;
  // Options come in name-value pairs after the song; unknown names and a trailing name without a
  // value are ignored.
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--compare") compare = argv[i + 1];
    if (std::string(argv[i]) == "--stems") stemsDir = argv[i + 1];
  }
  const std::string songPath = song::SongFilePath(argv[1]);
  const song::CompileResult compiled = song::CompileSongFile(songPath);
  if (!compiled.Ok()) {
    for (const auto& d : compiled.errors) std::fprintf(stderr, "%s\n", d.Describe().c_str());
    return 1;
  }
  Module module;
  module.bytes = compiled.module;
  const ValidationReport report = ValidateModule(module.bytes);
  module.facts = report.facts;
  for (const SectionFacts& s : report.facts.sections) module.sections[s.machine] = s;
  SongNames names = ReadNames(songPath, module.facts.songLength);
  Render render = RenderSong(module);
  if (!compare.empty()) {
    // The file's data chunk must equal the rendered samples exactly; otherwise the tool stops with
    // 1 before measuring.
    const bool same = ReadWavData(compare) == render.pcm;
    std::printf("%s %s the samples measured here\n", compare.c_str(), same ? "holds exactly" : "DIFFERS from");
    if (!same) return 1;
  }
  std::printf("%-44s %-34s %-22s %s\n", "measure", "measured", "target", "");
  Measurement m(std::move(module), std::move(names), std::move(render), stemsDir);
  m.LoudnessAndPeaks();
  m.Drums();
  m.Balance();
  m.Arc();
  m.Width();
  m.LoudestMoments();
  m.Aliasing();
  // Arrangement fills the notes that Harmony reads, so it must come first.
  m.Arrangement();
  m.Harmony();
  m.LoudnessBySection();
  return 0;
}

}  // namespace
}  // namespace zeb

int main(int argc, char** argv) { return zeb::Run(argc, argv); }
