// zeb's GSM 06.10 codec against libgsm, the codec it replaced and must match
// to the bit in both directions: libgsm is linked by the tests alone, as the
// oracle. ffmpeg's own GSM decoder is a second opinion where it is installed.
#include <gsm.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "engine/module_format.h"
#include "engine/validate.h"
#include "machines/sampler/gsm_codec.h"
#include "machines/sampler/gsm_frame.h"
#include "renderer/embedded_module.h"
#include "songs/language/compiler.h"
#include "songs/language/lexer.h"
#include "songs/language/parser.h"
#include "songs/language/wave_builder.h"
#include "tests/fixtures.h"

namespace zeb {
namespace gsm_codec_test {

using gsm610::GsmFrame;

// libgsm in its WAV49 mode, one state for a whole stream. It splits the half
// byte the two frames of a block share by itself: decoding reads the second
// frame from byte 33, encoding writes it from byte 32.
class Libgsm {
 public:
  Libgsm() : handle_(gsm_create()) {
    int one = 1;
    if (gsm_option(handle_, GSM_OPT_WAV49, &one) < 0) ADD_FAILURE() << "libgsm was built without WAV49";
  }
  ~Libgsm() { gsm_destroy(handle_); }
  Libgsm(const Libgsm&) = delete;
  Libgsm& operator=(const Libgsm&) = delete;

  std::vector<int16_t> Decode(std::span<const uint8_t> stored) {
    std::vector<uint8_t> bytes(stored.begin(), stored.end());  // libgsm takes non-const pointers
    std::vector<int16_t> pcm(bytes.size() / kGsmBlockBytes * kGsmBlockSamples);
    for (size_t b = 0; b < bytes.size() / kGsmBlockBytes; ++b) {
      gsm_decode(handle_, bytes.data() + b * kGsmBlockBytes, pcm.data() + b * kGsmBlockSamples);
      gsm_decode(handle_, bytes.data() + b * kGsmBlockBytes + 33, pcm.data() + b * kGsmBlockSamples + 160);
    }
    return pcm;
  }

  std::vector<uint8_t> Encode(std::span<const int16_t> pcm) {
    std::vector<int16_t> padded(pcm.begin(), pcm.end());
    padded.resize((pcm.size() + kGsmBlockSamples - 1) / kGsmBlockSamples * kGsmBlockSamples, 0);
    std::vector<uint8_t> stored(padded.size() / kGsmBlockSamples * kGsmBlockBytes);
    for (size_t b = 0; b < padded.size() / kGsmBlockSamples; ++b) {
      gsm_encode(handle_, padded.data() + b * kGsmBlockSamples, stored.data() + b * kGsmBlockBytes);
      gsm_encode(handle_, padded.data() + b * kGsmBlockSamples + 160, stored.data() + b * kGsmBlockBytes + 32);
    }
    return stored;
  }

 private:
  gsm handle_;
};

std::vector<int16_t> Decode(std::span<const uint8_t> stored) {
  std::vector<int16_t> pcm(stored.size() / kGsmBlockBytes * kGsmBlockSamples);
  EXPECT_EQ(DecodeGsmBlocks(stored, pcm), pcm.size());
  return pcm;
}

// The first field in which two blocks differ, by its name in the standard.
std::string FirstDifferentField(const uint8_t* expected, const uint8_t* actual) {
  GsmFrame want[2], got[2];
  gsm610::UnpackBlock(expected, want[0], want[1]);
  gsm610::UnpackBlock(actual, got[0], got[1]);
  std::ostringstream out;
  auto differs = [&](int frame, const char* name, int w, int g) {
    if (w == g) return false;
    out << "frame " << frame << ", " << name << ": expected " << w << ", got " << g;
    return true;
  };
  for (int f = 0; f < 2; ++f) {
    for (int i = 0; i < 8; ++i)
      if (differs(f, ("LARc[" + std::to_string(i) + "]").c_str(), want[f].logAreaRatios[i], got[f].logAreaRatios[i]))
        return out.str();
    for (int s = 0; s < gsm610::kSubframes; ++s) {
      const gsm610::GsmSubframe& w = want[f].subframes[s];
      const gsm610::GsmSubframe& g = got[f].subframes[s];
      const std::string sub = "subframe " + std::to_string(s) + " ";
      if (differs(f, (sub + "Nc").c_str(), w.lag, g.lag) || differs(f, (sub + "bc").c_str(), w.gain, g.gain) ||
          differs(f, (sub + "Mc").c_str(), w.grid, g.grid) ||
          differs(f, (sub + "xmaxc").c_str(), w.blockMaximum, g.blockMaximum))
        return out.str();
      for (int i = 0; i < gsm610::kPulses; ++i)
        if (differs(f, (sub + "xMc[" + std::to_string(i) + "]").c_str(), w.pulses[i], g.pulses[i])) return out.str();
    }
  }
  return "no field";
}

// Says which block and which field differ first, not only that the bytes do.
void ExpectSameBlocks(std::span<const uint8_t> expected, std::span<const uint8_t> actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t at = 0; at < expected.size(); at += kGsmBlockBytes)
    if (!std::equal(expected.begin() + at, expected.begin() + at + kGsmBlockBytes, actual.begin() + at)) {
      ADD_FAILURE() << "block " << at / kGsmBlockBytes << " of " << expected.size() / kGsmBlockBytes << ", "
                    << FirstDifferentField(expected.data() + at, actual.data() + at);
      return;
    }
}

void ExpectSameSamples(const std::vector<int16_t>& expected, const std::vector<int16_t>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t j = 0; j < expected.size(); ++j)
    if (expected[j] != actual[j]) {
      ADD_FAILURE() << "sample " << j << " (block " << j / kGsmBlockSamples << ", frame "
                    << j % kGsmBlockSamples / kGsmFrameSamples << "): expected " << expected[j] << ", got "
                    << actual[j];
      return;
    }
}

// Both directions on one signal: the same bytes as libgsm's encoder, and
// those bytes decoded to the same samples as libgsm's decoder.
void ExpectBothDirectionsMatch(std::span<const int16_t> pcm) {
  const std::vector<uint8_t> stored = EncodeGsmBlocks(pcm);
  ExpectSameBlocks(Libgsm().Encode(pcm), stored);
  ExpectSameSamples(Libgsm().Decode(stored), Decode(stored));
}

// ---------------------------------------------------------------- decoder

TEST(GsmDecoder, MatchesLibgsmOnRandomBytes) {
  // 4,000 blocks (8,000 frames) in streams of 100, so that the decoder's
  // state runs far from where a fresh one starts.
  std::mt19937 random(20240611);
  for (int stream = 0; stream < 40; ++stream) {
    SCOPED_TRACE("stream " + std::to_string(stream));
    std::vector<uint8_t> stored(100 * kGsmBlockBytes);
    for (uint8_t& b : stored) b = static_cast<uint8_t>(random());
    ExpectSameSamples(Libgsm().Decode(stored), Decode(stored));
  }
}

TEST(GsmDecoder, MatchesLibgsmWithFieldsAtTheirExtremes) {
  std::mt19937 random(7);
  auto pick = [&](int lo, int hi) { return static_cast<int16_t>(lo + static_cast<int>(random() % (hi - lo + 1))); };
  auto randomFrame = [&](GsmFrame& f) {
    for (int i = 0; i < 8; ++i) f.logAreaRatios[i] = pick(0, (1 << gsm610::kLogAreaRatioBits[i]) - 1);
    for (auto& s : f.subframes) {
      s.lag = pick(0, 127);
      s.gain = pick(0, 3);
      s.grid = pick(0, 3);
      s.blockMaximum = pick(0, 63);
      for (auto& p : s.pulses) p = pick(0, 7);
    }
  };
  auto eachSubframe = [](GsmFrame& f, const std::function<void(gsm610::GsmSubframe&)>& set) {
    for (auto& s : f.subframes) set(s);
  };
  struct Case {
    const char* what;
    std::function<void(GsmFrame&, int)> make;  // frame, and its number in the stream
  };
  const Case cases[] = {
      {"every field at its lowest", [](GsmFrame& f, int) { f = GsmFrame{}; }},
      {"every field at its highest",
       [](GsmFrame& f, int) {
         for (int i = 0; i < 8; ++i) f.logAreaRatios[i] = static_cast<int16_t>((1 << gsm610::kLogAreaRatioBits[i]) - 1);
         for (auto& s : f.subframes) s = {127, 3, 3, 63, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}};
       }},
      {"lags below 40, which repeat the last valid lag",
       [&](GsmFrame& f, int n) {
         randomFrame(f);
         eachSubframe(f, [&](auto& s) { s.lag = n % 3 == 0 ? pick(40, 120) : pick(0, 39); });
       }},
      {"lags above 120",
       [&](GsmFrame& f, int n) {
         randomFrame(f);
         eachSubframe(f, [&](auto& s) { s.lag = n % 3 == 0 ? pick(40, 120) : pick(121, 127); });
       }},
      {"lags 40 and 120 only",
       [&](GsmFrame& f, int) {
         randomFrame(f);
         eachSubframe(f, [&](auto& s) { s.lag = random() % 2 ? 40 : 120; });
       }},
      {"full gain on the loudest excitation",
       [&](GsmFrame& f, int) {
         randomFrame(f);
         eachSubframe(f, [&](auto& s) {
           s.gain = 3;
           s.blockMaximum = 63;
           for (auto& p : s.pulses) p = random() % 2 ? 7 : 0;
         });
       }},
      {"the smallest block maxima, with exponents below zero",
       [&](GsmFrame& f, int) {
         randomFrame(f);
         eachSubframe(f, [&](auto& s) { s.blockMaximum = pick(0, 15); });
       }},
      {"log-area ratios at either end",
       [&](GsmFrame& f, int) {
         randomFrame(f);
         for (int i = 0; i < 8; ++i)
           f.logAreaRatios[i] = static_cast<int16_t>(random() % 2 ? (1 << gsm610::kLogAreaRatioBits[i]) - 1 : 0);
       }},
      {"log-area ratios swinging from one end to the other every frame",
       [&](GsmFrame& f, int n) {
         randomFrame(f);
         for (int i = 0; i < 8; ++i)
           f.logAreaRatios[i] = static_cast<int16_t>(n % 2 ? (1 << gsm610::kLogAreaRatioBits[i]) - 1 : 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> stored(60 * kGsmBlockBytes);
    for (int b = 0; b < 60; ++b) {
      GsmFrame first, second;
      c.make(first, 2 * b);
      c.make(second, 2 * b + 1);
      gsm610::PackBlock(first, second, stored.data() + b * kGsmBlockBytes);
    }
    ExpectSameSamples(Libgsm().Decode(stored), Decode(stored));
  }
}

TEST(GsmFrame, PacksAndUnpacksEveryFieldInItsBits) {
  // Each field a different value, so that a field written to the wrong
  // place or in the wrong width cannot come back unnoticed.
  GsmFrame frames[2];
  int counter = 0;
  for (GsmFrame& f : frames) {
    for (int i = 0; i < 8; ++i)
      f.logAreaRatios[i] = static_cast<int16_t>(++counter % (1 << gsm610::kLogAreaRatioBits[i]));
    for (auto& s : f.subframes) {
      s.lag = static_cast<int16_t>(40 + ++counter % 81);
      s.gain = static_cast<int16_t>(++counter % 4);
      s.grid = static_cast<int16_t>(++counter % 4);
      s.blockMaximum = static_cast<int16_t>(++counter % 64);
      for (auto& p : s.pulses) p = static_cast<int16_t>(++counter % 8);
    }
  }
  uint8_t block[kGsmBlockBytes];
  gsm610::PackBlock(frames[0], frames[1], block);
  uint8_t again[kGsmBlockBytes];
  GsmFrame unpacked[2];
  gsm610::UnpackBlock(block, unpacked[0], unpacked[1]);
  gsm610::PackBlock(unpacked[0], unpacked[1], again);
  EXPECT_EQ(std::memcmp(block, again, kGsmBlockBytes), 0) << FirstDifferentField(block, again);
  for (int f = 0; f < 2; ++f) {
    EXPECT_EQ(unpacked[f].logAreaRatios, frames[f].logAreaRatios);
    for (int s = 0; s < gsm610::kSubframes; ++s) {
      EXPECT_EQ(unpacked[f].subframes[s].lag, frames[f].subframes[s].lag);
      EXPECT_EQ(unpacked[f].subframes[s].pulses, frames[f].subframes[s].pulses);
    }
  }
  // libgsm reads the same fields from the block: its decoding of it is ours.
  ExpectSameSamples(Libgsm().Decode(block), Decode(block));
}

// ---------------------------------------------------------------- encoder

// A full-scale sine of the phase, for the test signals; the oracle sees the
// same samples as the encoder, so the library's sine needs no exactness.
int16_t Clip(double v) { return static_cast<int16_t>(std::clamp(std::round(v), -32768.0, 32767.0)); }

TEST(GsmEncoder, MatchesLibgsmOnTestSignals) {
  constexpr size_t kSamples = 25 * kGsmBlockSamples;
  struct Case {
    const char* what;
    std::function<int16_t(size_t j)> sample;
  };
  const Case cases[] = {
      {"silence", [](size_t) { return int16_t{0}; }},
      {"DC at +32767", [](size_t) { return int16_t{32767}; }},
      {"DC at -32768", [](size_t) { return int16_t{-32768}; }},
      {"DC at 1000, starting from silence", [](size_t j) { return static_cast<int16_t>(j < 500 ? 0 : 1000); }},
      {"full-scale square at the Nyquist frequency",
       [](size_t j) { return static_cast<int16_t>(j % 2 ? 32767 : -32768); }},
      {"full-scale square, period 16", [](size_t j) { return static_cast<int16_t>(j % 16 < 8 ? 32767 : -32768); }},
      {"full-scale square, period 100", [](size_t j) { return static_cast<int16_t>(j % 100 < 50 ? 32767 : -32768); }},
      {"full-scale square, period 441", [](size_t j) { return static_cast<int16_t>(j % 441 < 220 ? 32767 : -32768); }},
      {"sine clipped at +-32768, three times full scale",
       [](size_t j) { return Clip(3 * 32768.0 * std::sin(0.05 * static_cast<double>(j))); }},
      {"impulses of +32767 every frame", [](size_t j) { return static_cast<int16_t>(j % 160 == 0 ? 32767 : 0); }},
      {"impulses of -32768 every 57 samples", [](size_t j) { return static_cast<int16_t>(j % 57 == 3 ? -32768 : 0); }},
      {"one impulse", [](size_t j) { return static_cast<int16_t>(j == 1000 ? 32767 : 0); }},
      {"full-scale white noise",
       [state = uint32_t{1}](size_t) mutable {
         return static_cast<int16_t>((state = state * 1664525u + 1013904223u) >> 16);
       }},
      {"white noise within the bits the codec drops",
       [state = uint32_t{2}](size_t) mutable {
         return static_cast<int16_t>(((state = state * 1664525u + 1013904223u) >> 28) - 8);
       }},
      {"full-scale sweep from 20 Hz to the Nyquist frequency at 22,050 Hz",
       [](size_t j) {
         const double t = static_cast<double>(j) / 22050.0, seconds = static_cast<double>(kSamples) / 22050.0;
         const double phase = 2 * M_PI * 20 * seconds / std::log(551.25) * (std::pow(551.25, t / seconds) - 1);
         return Clip(32767.0 * std::sin(phase));
       }},
      {"steps between the extremes", [](size_t j) { return static_cast<int16_t>(j / 1000 % 2 ? 32767 : -32768); }},
      {"a quiet sine", [](size_t j) { return Clip(24.0 * std::sin(0.01 * static_cast<double>(j))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int16_t> pcm(kSamples);
    for (size_t j = 0; j < kSamples; ++j) pcm[j] = c.sample(j);
    ExpectBothDirectionsMatch(pcm);
  }
}

TEST(GsmEncoder, MatchesLibgsmOnThousandsOfRandomFrames) {
  // 3,000 frames in one stream, each its own kind of noise: a level from
  // one bit to full scale, an offset, and now and then clipping.
  std::mt19937 random(99);
  std::vector<int16_t> pcm;
  for (int frame = 0; frame < 3000; ++frame) {
    const int bits = static_cast<int>(random() % 17);
    const int offset = static_cast<int>(random() % 65536) - 32768;
    const bool loud = random() % 8 == 0;
    for (int k = 0; k < kGsmFrameSamples; ++k) {
      const int noise = bits == 0 ? 0 : static_cast<int>(random() % (1u << bits)) - (1 << (bits - 1));
      const int v = (loud ? 4 : 1) * noise + offset / 4;
      pcm.push_back(static_cast<int16_t>(std::clamp(v, -32768, 32767)));
    }
  }
  ExpectBothDirectionsMatch(pcm);
}

TEST(GsmEncoder, LastBlockIsPaddedWithSilenceAsLibgsmWouldEncodeIt) {
  for (size_t samples : {1u, 159u, 160u, 161u, 319u, 321u}) {
    SCOPED_TRACE(samples);
    std::vector<int16_t> pcm(samples, -20000);
    ExpectSameBlocks(Libgsm().Encode(pcm), EncodeGsmBlocks(pcm));
  }
  EXPECT_TRUE(EncodeGsmBlocks({}).empty());
}

// ------------------------------------------------------- the embedded song

struct SongWave {
  int slot = 0;
  std::vector<uint8_t> stored;  // as the embedded module holds it
  std::vector<int16_t> pcm;     // the recipe's samples, before encoding
};

// The embedded module's waves, and the recipes its song builds them from.
std::vector<SongWave> EmbeddedSongWaves() {
  const std::span<const uint8_t> module = EmbeddedModule();
  const ValidationReport report = ValidateModule(module);
  EXPECT_TRUE(report.Valid());
  std::vector<SongWave> waves;
  for (const WaveFacts& w : report.facts.waves) {
    const uint8_t* data = module.data() + w.offset + kWaveEntryHeadSize;
    waves.push_back({w.slot, std::vector<uint8_t>(data, data + w.storedSize), {}});
  }

  const std::string folder = ZEB_EMBEDDED_SONG;
  std::ifstream file(folder + "/main.song");
  std::stringstream text;
  text << file.rdbuf();
  song::CompileResult result;
  song::Diagnostics diagnostics("main.song", result.errors, result.warnings);
  const std::vector<song::Line> lines = song::Lex(text.str(), diagnostics);
  const song::SongDef parsed = song::Parse(lines, diagnostics);
  std::vector<files::FileId> inputs;
  song::WaveBuilder builder(folder, diagnostics, inputs);
  for (const song::MachineDef& machine : parsed.machines)
    for (const song::WaveDef& w : machine.waves) {
      if (w.kind != "recipe") continue;
      const auto recipe = builder.Recipe(w);
      EXPECT_TRUE(recipe) << w.name;
      if (!recipe) continue;
      for (SongWave& wave : waves)
        if (wave.slot == w.slot) wave.pcm = song::SynthesizeWave(*recipe);
    }
  EXPECT_TRUE(result.errors.empty());
  return waves;
}

TEST(GsmCodec, EveryWaveOfTheEmbeddedSongMatchesLibgsm) {
  const std::vector<SongWave> waves = EmbeddedSongWaves();
  ASSERT_EQ(waves.size(), 2u);
  for (const SongWave& wave : waves) {
    SCOPED_TRACE("slot " + std::to_string(wave.slot));
    ASSERT_EQ(wave.pcm.size(), 4800u) << "the recipe was not found";
    // The recipe encodes to the module's bytes, as libgsm encodes it ...
    const std::vector<uint8_t> encoded = EncodeGsmBlocks(wave.pcm);
    ExpectSameBlocks(wave.stored, encoded);
    ExpectSameBlocks(Libgsm().Encode(wave.pcm), encoded);
    // ... and the module's bytes decode as libgsm decodes them.
    ExpectSameSamples(Libgsm().Decode(wave.stored), Decode(wave.stored));
  }
}

// ------------------------------------------------------------------ ffmpeg

void AppendU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}
void AppendU16(std::string& out, uint16_t v) {
  out += static_cast<char>(v);
  out += static_cast<char>(v >> 8);
}

// ffmpeg's native decoder (gsm_ms, not its libgsm wrapper) is a GSM decoder
// written apart from libgsm, and it parts from libgsm (and the standard) in
// two places, found by decoding frames built field by field: it clamps a lag
// outside 40..120 into that range instead of repeating the last valid lag,
// and once the short-term synthesis filter overflows 16 bits (the standard
// saturates every lattice step) its output is another. No encoder writes
// such lags, but a loud wave can overflow the filter: the embedded song's
// snare does at sample 535, and ffmpeg differs from sample 536 on. The
// comparison keeps to waves whose filter stays within range: the kick, a
// clipped chirp and a full-scale square (these overflow only in the final
// upscaling, which ffmpeg saturates too).
TEST(GsmDecoder, MatchesFfmpegWhereTheSynthesisFilterStaysInRange) {
  if (test::RunCommand("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  std::vector<uint8_t> stored;
  for (const SongWave& wave : EmbeddedSongWaves())
    if (wave.slot == 0) stored = wave.stored;
  ASSERT_EQ(stored.size(), 975u);
  std::vector<int16_t> signals;
  for (size_t j = 0; j < 40 * kGsmBlockSamples; ++j) {
    const double t = static_cast<double>(j);
    signals.push_back(j < 20 * kGsmBlockSamples ? Clip(40000.0 * std::sin(t * t * 2e-6))
                                                : static_cast<int16_t>(j % 100 < 50 ? 32767 : -32768));
  }
  const std::vector<uint8_t> encoded = EncodeGsmBlocks(signals);
  stored.insert(stored.end(), encoded.begin(), encoded.end());

  std::string wav = "RIFF";
  AppendU32(wav, static_cast<uint32_t>(4 + 28 + 12 + 8 + stored.size()));
  wav += "WAVEfmt ";
  AppendU32(wav, 20);
  for (uint16_t v : {49, 1}) AppendU16(wav, v);
  for (uint32_t v : {22050, 4478}) AppendU32(wav, v);
  for (uint16_t v : {65, 0, 2, 320}) AppendU16(wav, v);
  wav += "fact";
  AppendU32(wav, 4);
  AppendU32(wav, static_cast<uint32_t>(stored.size() / kGsmBlockBytes * kGsmBlockSamples));
  wav += "data";
  AppendU32(wav, static_cast<uint32_t>(stored.size()));
  wav.append(stored.begin(), stored.end());
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/in.wav", std::vector<uint8_t>(wav.begin(), wav.end()));
  ASSERT_EQ(test::RunCommand("ffmpeg -nostdin -v error -c:a gsm_ms -i " + dir + "/in.wav -f s16le -c:a pcm_s16le " +
                             dir + "/out.raw 2>&1"),
            0);
  const std::vector<uint8_t> raw = test::ReadFile(dir + "/out.raw");
  std::filesystem::remove_all(dir);
  std::vector<int16_t> theirs(raw.size() / 2);
  for (size_t j = 0; j < theirs.size(); ++j) theirs[j] = static_cast<int16_t>(raw[2 * j] | raw[2 * j + 1] << 8);
  ExpectSameSamples(theirs, Decode(stored));
}

}  // namespace gsm_codec_test
}  // namespace zeb
