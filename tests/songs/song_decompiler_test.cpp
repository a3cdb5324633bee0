// The decompiler: every valid module comes back from its song text as the
// same bytes, and the text reads as patterns played, repeated and
// transposed.
#include <gtest/gtest.h>

#include <random>

#include "engine/module_format.h"
#include "engine/validate.h"
#include "machines/drums/drum_machine.h"
#include "machines/effects/delay.h"
#include "machines/effects/distortion.h"
#include "machines/effects/equalizer.h"
#include "machines/effects/filter.h"
#include "machines/effects/flanger.h"
#include "machines/effects/reverb.h"
#include "machines/sampler/sampler_machine.h"
#include "machines/sampler/wave_block.h"
#include "machines/synth/synth_machine.h"
#include "renderer/embedded_module.h"
#include "songs/language/compiler.h"
#include "songs/language/decompiler.h"
#include "tests/fixtures.h"

namespace zeb::song {
namespace song_decompiler_test {

std::string Decompile(const std::vector<uint8_t>& module, DecompileOptions options = {}) {
  std::string text, error;
  EXPECT_TRUE(DecompileModule(module, options, text, error)) << error;
  return text;
}

// Decompiles, compiles the text again and expects the same bytes; returns the text.
std::string ExpectRoundTrip(const std::vector<uint8_t>& module, const std::string& what,
                            DecompileOptions options = {}) {
  const std::string text = Decompile(module, options);
  const CompileResult back = CompileSong(text, what, ".");
  std::string errors;
  for (const Diagnostic& d : back.errors) errors += d.Describe() + "\n";
  EXPECT_TRUE(back.Ok()) << what << "\n" << errors;
  EXPECT_TRUE(back.module == module) << what << ": " << back.module.size() << " bytes back from " << module.size();
  if (back.module != module) {
    for (size_t i = 0; i < std::min(back.module.size(), module.size()); ++i)
      if (back.module[i] != module[i]) {
        ADD_FAILURE() << what << ": first difference at byte " << i;
        break;
      }
  }
  return text;
}

TEST(RoundTrip, DemoAndEmbeddedModules) {
  const std::vector<uint8_t> demo = test::ReadFile(ZEB_DEMO_MODULE);
  ASSERT_FALSE(demo.empty());
  const std::span<const uint8_t> embedded = EmbeddedModule();
  const std::vector<uint8_t> song(embedded.begin(), embedded.end());
  for (const auto& [module, name] : {std::pair{demo, "demo"}, std::pair{song, "embedded"}}) {
    ExpectRoundTrip(module, name);
    DecompileOptions bytes;
    bytes.naturalUnits = false;
    ExpectRoundTrip(module, std::string(name) + " in bytes", bytes);
    DecompileOptions short_;
    short_.blockRows = 7;
    ExpectRoundTrip(module, std::string(name) + " in blocks of 7", short_);
  }
}

// Valid modules with everything the format allows: odd magic, any order
// that visits only machines, repeated and zero-gain connections, effects
// with track counts, notes without a name, wave headers with unusual fields.
std::vector<uint8_t> RandomModule(std::mt19937& random) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  ModuleDesign design;
  for (uint8_t& b : design.magic) b = static_cast<uint8_t>(pick(0, 255));
  design.beatsPerMinute = static_cast<uint8_t>(pick(60, 255));
  design.ticksPerBeat = static_cast<uint8_t>(pick(1, 8));
  design.songLength = pick(0, 90);
  const uint8_t kinds[] = {kDrums, kFilter, kDelay, kDistortion, kFlanger, kEqualizer, kReverb, kSampler, kSynth};
  const int n = pick(1, 9);
  for (int i = 0; i < n; ++i) {
    MachineDesign m;
    m.type = i == 0 ? uint8_t{kMaster} : kinds[pick(0, 8)];
    const bool tracked = m.type == kSynth || m.type == kSampler;
    m.trackCount = static_cast<uint8_t>(tracked ? pick(0, 10) : pick(0, 3) == 0 ? pick(1, 255) : 0);
    m.firstActiveTick = static_cast<uint16_t>(pick(0, 3) == 0 ? 0 : pick(0, 65535));
    m.lastActiveTick = static_cast<uint16_t>(pick(0, 3) == 0 ? 65535 : pick(0, 65535));
    const int columns = ColumnCount(m.type, m.trackCount);
    const int rows = pick(0, 3) == 0 ? std::max(design.songLength, 0) : pick(0, 70);
    // Mostly empty rows, a few repeated blocks, some anything at all.
    std::vector<Row> block(static_cast<size_t>(pick(1, 20)), Row(static_cast<size_t>(columns), 255));
    // The master's tempo columns never make a tick longer than a machine
    // buffer (ticks per beat x beats per minute of 30 at least).
    const int lowest = m.type == kMaster ? 30 : 0;
    for (Row& row : block)
      for (uint8_t& b : row)
        b = pick(0, 4) == 0 ? static_cast<uint8_t>(pick(lowest, 255))
                            : (pick(0, 1) ? 255 : static_cast<uint8_t>(lowest));
    for (int r = 0; r < rows; ++r)
      m.rows.push_back(pick(0, 2) ? block[static_cast<size_t>(r) % block.size()] : block[0]);
    if (m.type == kSampler) {
      std::vector<WaveEntry> waves;
      const int count = pick(0, 3);
      for (int w = 0; w < count; ++w) {
        std::vector<int16_t> pcm(static_cast<size_t>(pick(1, 700)));
        for (int16_t& s : pcm) s = static_cast<int16_t>(pick(-30000, 30000));
        WaveEntry e = EncodeWave(static_cast<uint8_t>(w), static_cast<uint32_t>(pick(4000, 48000)), pcm);
        // Anything from the samples' count up to the bytes the blocks decode to.
        if (pick(0, 1)) e.decodedLength -= 2 * pick(0, e.decodedLength / 4);
        if (pick(0, 1)) e.format.avgBytesPerSec = static_cast<uint32_t>(pick(0, 100000));
        if (pick(0, 1)) e.format.bitsPerSample = static_cast<uint16_t>(pick(0, 16));
        if (pick(0, 1)) e.format.extraSize = static_cast<uint16_t>(pick(0, 9));
        waves.push_back(std::move(e));
      }
      std::shuffle(waves.begin(), waves.end(), random);
      m.block = WriteWaveBlock(waves);
    }
    design.machines.push_back(std::move(m));
  }
  const int connections = pick(0, 12);
  for (int c = 0; c < connections; ++c)
    design.connections.push_back({static_cast<uint8_t>(pick(0, n - 1)), static_cast<uint8_t>(pick(0, n - 1)),
                                  static_cast<uint8_t>(pick(0, 255))});
  for (int i = 0; i + 1 < n; ++i) design.processingOrder.push_back(static_cast<uint8_t>(pick(1, n - 1)));
  design.processingOrder.push_back(static_cast<uint8_t>(pick(0, 1) ? 0 : pick(0, n - 1)));
  return WriteModule(design);
}

TEST(RoundTrip, RandomValidModules) {
  std::mt19937 random(20240611);
  int checked = 0;
  for (int k = 0; k < 150; ++k) {
    const std::vector<uint8_t> module = RandomModule(random);
    const ValidationReport report = ValidateModule(module);
    ASSERT_TRUE(report.Valid()) << "random module " << k << ": " << report.problems.front().Describe(module);
    ExpectRoundTrip(module, "random module " + std::to_string(k));
    if (::testing::Test::HasFailure()) break;
    ++checked;
  }
  EXPECT_EQ(checked, 150);
}

TEST(Decompiler, FindsRepeatsAndTranspositions) {
  ModuleDesign design = test::MinimalDesign(64);
  MachineDesign synth;
  synth.type = kSynth;
  synth.trackCount = 1;
  synth.rows.assign(64, UnchangedRow(30));
  for (Row& r : synth.rows) r[29] = 0;
  synth.rows[0][0] = 3;                             // row 0 becomes 'set'
  const uint8_t line[4] = {0x41, 0x45, 0x48, 255};  // a synth's C-3 E-3 G-3 off
  for (int bar = 0; bar < 4; ++bar)
    for (int k = 0; k < 4; ++k) {
      uint8_t note = line[k];
      if (bar == 3 && note != 255) note = static_cast<uint8_t>(note + 2);  // D-3 F#3 A-3
      synth.rows[static_cast<size_t>(bar * 16 + 2 + k * 3)][29] = note;
    }
  design.machines.push_back(synth);
  design.connections = {{1, 0, 200}};
  DecompileOptions options;
  options.blockRows = 16;
  const std::string text = ExpectRoundTrip(WriteModule(design), "patterns", options);
  EXPECT_NE(text.find("  set unison=3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  pattern p1 16\n    columns  note\n    2        C-3\n    5        E-3\n    8        G-3\n"
                      "    11       off\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  play 0 p1*3 p1+2\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("pattern p2"), std::string::npos) << text;
  EXPECT_NE(text.find("lead -> master 200\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\norder"), std::string::npos) << text;  // the derived order needs no line
}

// A ramp writes a step only where its byte changes, clamps its last step to
// its end and may fall: each kind comes back as the ramp it was, and a run of
// values that no ramp writes stays in the patterns.
TEST(Decompiler, FindsRampsAsTheyWereWritten) {
  const std::vector<std::string> ramps = {
      "  ramp volume0 80%..8% 16..48 every 4\n",    // falling, on the grid
      "  ramp cutoff 300Hz..9kHz 8..70 every 3\n",  // the last step clamped to the end
      "  ramp volume1 20%..15% 4..60 every 2\n",    // slow: steps whose byte repeats are not written
      "  ramp resonance 1q..2q 100..120\n"};        // every tick
  std::string song = "tempo 120\nlength 128\nsynth lead\n  set volume1=20%\n";
  for (const std::string& ramp : ramps) song += ramp;
  // Rising bytes that are no straight line.
  song +=
      "  pattern bend 16\n    columns note glide\n    0 A-4 10ms\n    2 . 20ms\n    3 . 70ms\n    9 . 80ms\n"
      "  play 80 bend\nlead -> master\n";
  const CompileResult built = CompileSong(song, "ramps.song", ".");
  ASSERT_TRUE(built.Ok()) << (built.errors.empty() ? "" : built.errors[0].Describe());
  const std::string text = ExpectRoundTrip(built.module, "ramps");
  for (const std::string& ramp : ramps) EXPECT_NE(text.find(ramp), std::string::npos) << ramp << text;
  EXPECT_EQ(text.find("ramp glide"), std::string::npos) << text;
}

TEST(Decompiler, RejectsInvalidModules) {
  std::vector<uint8_t> module = WriteModule(test::MinimalDesign(4));
  module.push_back(0);
  std::string text, error;
  EXPECT_FALSE(DecompileModule(module, {}, text, error));
  EXPECT_EQ(error, "the module is not valid: byte 19: 1 trailing bytes after the last machine section");
}

// The engine plays a module whose length is negative as one of 0 ticks,
// but no song says such a length: decompile refuses the module rather than
// write a song that build refuses.
TEST(Decompiler, RefusesALengthNoSongCanSay) {
  for (const int32_t length : {-1, -5, INT32_MIN}) {
    const std::vector<uint8_t> module = WriteModule(test::MinimalDesign(length));
    ASSERT_TRUE(ValidateModule(module).Valid());
    std::string text, error;
    EXPECT_FALSE(DecompileModule(module, {}, text, error));
    EXPECT_EQ(error, "its length is " + std::to_string(length) +
                         " ticks, which no song can say (a song's length is 0 or more); nothing is written");
  }
}

// A song file has a cap that build holds to, and the densest valid modules
// (a synth with random bytes in all 65,535 rows: 24 MB of text or more) go
// past it: decompile refuses them rather than write what build refuses. One
// a third as long fits, and comes back.
TEST(Decompiler, RefusesASongLargerThanBuildReads) {
  std::mt19937 random(65535);
  auto denseModule = [&random](int rows) {
    ModuleDesign design;
    design.songLength = rows;
    design.machines.push_back(MasterDesign());
    MachineDesign synth;
    synth.type = kSynth;
    synth.trackCount = 1;
    const int columns = ColumnCount(kSynth, 1);
    for (int r = 0; r < rows; ++r) {
      Row row(static_cast<size_t>(columns));
      for (uint8_t& b : row) b = static_cast<uint8_t>(random());
      synth.rows.push_back(std::move(row));
    }
    design.machines.push_back(std::move(synth));
    design.connections.push_back({1, 0, 255});
    return WriteModule(design);
  };
  const std::vector<uint8_t> longest = denseModule(65535);
  ASSERT_TRUE(ValidateModule(longest).Valid());
  std::string text, error;
  EXPECT_FALSE(DecompileModule(longest, {}, text, error));
  EXPECT_EQ(error,
            "its song would be larger than the 16777216 bytes a song file may have, which build could not read "
            "back; nothing is written");
  EXPECT_EQ(text, "");
  const std::string fits = ExpectRoundTrip(denseModule(65535 / 3), "a third as long");
  EXPECT_LE(fits.size(), kMaxSongFileBytes);
}

}  // namespace song_decompiler_test
}  // namespace zeb::song
