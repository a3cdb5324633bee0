// The song compiler: what each statement writes into the module, the
// conversions of natural units to bytes, and the errors it reports.
#include <gtest/gtest.h>

#include <sndfile.h>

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
#include "songs/language/audition.h"
#include "songs/language/columns.h"
#include "songs/language/compiler.h"
#include "songs/language/wave_sources.h"
#include "tests/fixtures.h"

namespace zeb::song {
namespace song_compiler_test {

// A compiled song's machine m, as rows of bytes.
std::vector<std::vector<uint8_t>> RowsOf(const std::vector<uint8_t>& module, int machine) {
  // Each section's pattern is stored column by column, so cell (r, c) sits at patternOffset + c ×
  // rows + r. It is turned here into rows[r][c]. Only the machine's first section in report order
  // is returned.
  const ValidationReport report = ValidateModule(module);
  EXPECT_TRUE(report.Valid());
  for (const SectionFacts& s : report.facts.sections) {
    if (s.machine != machine) continue;
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(s.rows),
                                           std::vector<uint8_t>(static_cast<size_t>(s.columns)));
    for (int c = 0; c < s.columns; ++c)
      for (int32_t r = 0; r < s.rows; ++r) rows[r][c] = module[s.patternOffset + static_cast<size_t>(c) * s.rows + r];
    return rows;
  }
  // A machine with no section fails the test and yields no rows.
  ADD_FAILURE() << "no machine " << machine;
  return {};
}

CompileResult Compile(const std::string& text, const std::string& folder = ".") {
  // Every diagnostic carries the file name test.song. The folder is where quoted wave files are
  // looked for, as the missing-file errors show.
  return CompileSong(text, "test.song", folder);
}

std::string Errors(const CompileResult& r) {
  // Each diagnostic ends with a newline, which the tests that compare the whole text rely on.
  std::string all;
  for (const Diagnostic& d : r.errors) all += d.Describe() + "\n";
  return all;
}

TEST(NoteNames, ParseFormatAndTranspose) {
  struct Case {
    const char* name;
    int byte;
  };
  // A byte packs the octave in its high nibble and the semitone, C as 1 to B as 12, in its low
  // one: C-4 is 0x41, F-4 is 0x46 (70) and B-15 is 0xFC. Letters may be lower case, and a flat
  // gives the same byte as the matching sharp.
  const Case cases[] = {{"C-0", 0x01}, {"C-4", 0x41}, {"C#4", 0x42},  {"Db4", 0x42}, {"A-4", 0x4A},
                        {"B-4", 0x4C}, {"F-4", 70},   {"B-15", 0xFC}, {"c-4", 0x41}};
  for (const Case& c : cases) {
    EXPECT_EQ(ParseNoteName(c.name), std::optional<uint8_t>(static_cast<uint8_t>(c.byte))) << c.name;
  }
  // Refused: a missing dash, octave 16, a missing octave, a leading zero, a trailing letter, and
  // any sharp or flat that lands on a white key (E#, B#, Fb, Cb).
  for (const char* bad : {"H-4", "C4", "C-16", "C-", "Cb0", "C-4x", "E#4", "B#3", "Fb4", "Cb5", "C-04"})
    EXPECT_EQ(ParseNoteName(bad), std::nullopt) << bad;
  EXPECT_EQ(NoteName(0x41), "C-4");
  EXPECT_EQ(NoteName(0x4C), "B-4");
  // 255 is the note-off.
  EXPECT_EQ(NoteName(255), "off");
  EXPECT_EQ(NoteName(0x40), "");  // semitone nibble 0 names no note
  // Semitone nibble 13 is past B.
  EXPECT_EQ(NoteName(0x4D), "");
  EXPECT_EQ(TransposeNote(0x4C, 1), 0x51);  // B-4 + 1 = C-5
  EXPECT_EQ(TransposeNote(0x51, -1), 0x4C);
  EXPECT_EQ(TransposeNote(0x4A, -4), 0x46);  // A-4 - 4 = F-4
  // 0x01 is C-0, the lowest name, and 0xFC is B-15, the highest, so a step past either has no
  // byte. 0x40 has no note to move.
  EXPECT_EQ(TransposeNote(0x01, -1), std::nullopt);
  EXPECT_EQ(TransposeNote(0xFC, 1), std::nullopt);
  EXPECT_EQ(TransposeNote(0x40, 1), std::nullopt);
  // A kind whose names sit an octave below its bytes (the synth's): the
  // lowest octave nibble has no name, and octave 15 none at all.
  EXPECT_EQ(ParseNoteName("A-4", -1), 0x5A);
  // With the offset -1, a byte's octave nibble is one above its name's: C-0 is 0x11 and B-14 is
  // 0xFC, so B-15 would need nibble 16.
  EXPECT_EQ(ParseNoteName("C-0", -1), 0x11);
  EXPECT_EQ(ParseNoteName("B-14", -1), 0xFC);
  EXPECT_EQ(ParseNoteName("B-15", -1), std::nullopt);
  EXPECT_EQ(NoteName(0x5A, -1), "A-4");
  // Octave nibble 0 would be named octave -1, which has no name.
  EXPECT_EQ(NoteName(0x0A, -1), "");
  EXPECT_EQ(NoteRange(-1), "C-0 to B-14");
}

// A value written in a column of a kind, and the byte it becomes.
TEST(CellValues, NaturalUnitsBecomeTheNearestByte) {
  struct Case {
    uint8_t type;
    const char* column;
    const char* text;
    int byte;
  };
  // Worked: the synth's volume0 scales 0 to 255, so 50% gives 127.5, rounded to 128. Transposes
  // sit at 128 + semitones. Cutoff is (byte / 255)² × 22050 Hz, so 5556 Hz gives √(5556/22050) ×
  // 255 ≈ 128, and 2 kHz gives 76.8, rounded to 77. The sampler's 100% is 128, so 255 reads as
  // 199.2%. Plain numbers are bytes as written.
  const Case cases[] = {
      {kSynth, "volume0", "50%", 128},
      {kSynth, "volume0", "99.6%", 254},
      {kSynth, "transpose0", "+12st", 140},
      {kSynth, "transpose0", "-12st", 116},
      {kSynth, "transpose0", "0st", 128},
      {kSynth, "cutoff", "21877Hz", 254},
      {kSynth, "cutoff", "5556Hz", 128},
      {kSynth, "cutoff", "2kHz", 77},
      {kSynth, "resonance", "1q", 26},
      {kSynth, "ampAttack", "10ms", 1},
      {kSynth, "ampAttack", "2.54s", 254},
      {kSynth, "ampSustainTime", "25.4s", 254},
      {kSynth, "envelopeDepth", "+86Hz", 128},
      {kSynth, "envelopeDepth", "-22050Hz", 0},
      {kSynth, "waveform1", "triangle", 5},
      {kSynth, "filterType", "allpass", 6},
      {kSynth, "glide", "58ms", 5},
      {kSynth, "note", "C-4", 0x51},  // scientific pitch: the synth's A-4 (0x5A) sounds at 440 Hz
      {kSynth, "note", "off", 255},
      {kSynth, "note", "0", 0},
      {kSynth, "note.1", "A-2", 0x3A},
      {kSampler, "note", "C-4", 0x41},  // the wave at its own rate
      {kDrums, "noiseAmpLength", "62.5ms", 16},
      {kDrums, "toneSweep", "516Hz", 48},
      {kDrums, "blendToneShare", "50%", 128},
      {kSampler, "volume", "100%", 128},
      {kSampler, "volume", "199.2%", 255},
      {kSampler, "volume", "255", 255},
      {kSampler, "note", "255", 255},
      {kSampler, "wave", "255", 255},
      {kDelay, "lengthLeft", "1beats", 46},
      {kDelay, "lengthLeft", "3ticks", 34},
      {kDelay, "lengthLeft", "11900frames", 35},
      {kDelay, "lengthRight", "270ms", 35},
      {kReverb, "feedback", "97.9%", 254},
      {kReverb, "feedback", "73%", 0},
      {kFilter, "output", "band", 3},
      {kFilter, "cutoff", "24385Hz", 141},
      {kEqualizer, "lowCutoff", "50Hz", 25},
      {kDistortion, "gain", "6.98x", 89},
      {kFlanger, "rate", "0.63Hz", 16},
      {kFlanger, "mode", "ring", 4},
      {kMaster, "beatsPerMinute", "170", 170},
  };
  for (const Case& c : cases) {
    // Two tracks, so the second note column, note.1, exists.
    const std::vector<Column> columns = ColumnsOf(c.type, 2);
    const Column* column = FindColumn(columns, c.column);
    // A column name the kind lacks stops this case before the parse.
    ASSERT_NE(column, nullptr) << c.column;
    std::string error;
    const auto byte = ParseCellValue(*column, c.text, UnitContext{}, nullptr, error);
    // Each text must parse; if it does not, the error printed says why.
    ASSERT_TRUE(byte.has_value()) << c.column << " " << c.text << ": " << error;
    // Compares against the nearest byte, not the exact value, which most texts fall between.
    EXPECT_EQ(*byte, c.byte) << MachineKindName(c.type) << " " << c.column << " " << c.text;
  }
}

TEST(CellValues, ValuesThatCannotBeWrittenSayWhy) {
  struct Case {
    uint8_t type;
    const char* column;
    const char* text;
    const char* message;
  };
  // A parameter column's 255 means "no change", so a value that rounds to 255 is refused and the
  // message gives the most a row can set. Each message is matched as a fragment of the error.
  const Case cases[] = {
      {kSynth, "volume0", "100%",
       "volume0: 100% needs byte 255, which means 'no change' in a parameter column; "
       "the most a row can set is 254 (99.61%)"},
      {kSynth, "volume0", "255", "255 means 'no change' in a parameter column"},
      {kDrums, "noiseTrigger", "255", "255 means 'no change'"},
      {kSynth, "cutoff", "22050Hz", "needs byte 255"},  // (255/255)^2 x 22,050
      {kSynth, "cutoff", "30kHz", "is out of range (0.00Hz to 21877.40Hz)"},
      {kSynth, "volume0", "-1%", "out of range"},
      {kSynth, "volume0", "256", "is not a byte"},
      {kSynth, "volume0", "+5", "needs a unit"},
      {kSynth, "volume0", "50Hz", "(a byte, or a number in %)"},
      {kSynth, "waveform0", "sawtooth", "(a byte or one of off sine saw square noise triangle)"},
      {kSynth, "note", "H-4", "as a note"},
      {kSampler, "volume", "0%", "out of range"},  // 0 plays as 128: no natural value
  };
  for (const Case& c : cases) {
    // One track is enough, because every column named here exists with a single track.
    const std::vector<Column> columns = ColumnsOf(c.type, 1);
    std::string error;
    // Every case must be refused and leave its reason in error.
    EXPECT_EQ(ParseCellValue(*FindColumn(columns, c.column), c.text, UnitContext{}, nullptr, error), std::nullopt)
        << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
  }
}

TEST(CellValues, TheDecompilersNaturalTextReadsBackAsTheSameByte) {
  for (uint8_t type :
       {kMaster, kDrums, kFilter, kDelay, kDistortion, kFlanger, kEqualizer, kReverb, kSampler, kSynth}) {
    for (const Column& column : ColumnsOf(type, 2)) {
      for (int b = 0; b < 256; ++b) {
        // 255 in a parameter column is "no change" and has no value to write, as the test above
        // shows.
        if (column.kind == CellKind::kParameter && b == 255) continue;
        // The byte's own value, as zeb columns shows it, and the roundest.
        for (bool roundest : {false, true}) {
          // Each byte is formatted twice, as its own value and as the roundest text. Both must
          // parse back to exactly that byte, so formatting and parsing agree on every byte of
          // every column of every kind listed.
          const std::string text =
              FormatCellValue(column, static_cast<uint8_t>(b), UnitContext{}, true, nullptr, roundest);
          std::string error;
          EXPECT_EQ(ParseCellValue(column, text, UnitContext{}, nullptr, error), std::optional<uint8_t>(b))
              << MachineKindName(type) << " " << column.name << " " << b << " as '" << text << "': " << error;
        }
      }
    }
  }
}

const char* kHeader = "tempo 170\nticksPerBeat 4\nlength 64\n";

TEST(Compiler, SetPatternsPlayRepeatAndTranspose) {
  const CompileResult r = Compile(std::string(kHeader) + R"(
section drop 32
synth lead
  tracks 2
  set unison=3 volume0=50%
  pattern hook 8
    columns note  cutoff  note.1
    0       C-3   .       E-3
    2       off   30
    4       .     .       off   resonance=40
  play 8 hook*2
  play drop hook+2 hook-12
  at drop+20 glide=7
)");
  ASSERT_TRUE(r.Ok()) << Errors(r);
  const auto rows = RowsOf(r.module, 1);
  // A length of 64 gives 64 rows. A synth of two tracks has 31 columns, with its notes in 29 and
  // 30.
  ASSERT_EQ(rows.size(), 64u);
  ASSERT_EQ(rows[0].size(), 31u);
  // set writes tick 0: unison 3 in column 0, and volume0 at 50% as 128 in column 2.
  EXPECT_EQ(rows[0][0], 3);
  EXPECT_EQ(rows[0][2], 128);
  EXPECT_EQ(rows[0][1], 2);     // a column the song never sets starts at its default (saw)
  EXPECT_EQ(rows[0][12], 255);  // one it sets later keeps "no change" until then
  EXPECT_EQ(rows[0][13], 255);
  EXPECT_EQ(rows[0][29], 0);  // and notes "no event"
  // hook*2 at 8 places the 8-row pattern at 8 and again at 16.
  for (int at : {8, 16}) {
    // The synth's names sit an octave below its bytes, so C-3 is 0x41 and E-3 is 0x45.
    EXPECT_EQ(rows[at][29], 0x41) << at;
    EXPECT_EQ(rows[at][30], 0x45) << at;
    EXPECT_EQ(rows[at + 2][29], 255) << at;
    EXPECT_EQ(rows[at + 2][12], 30) << at;
    EXPECT_EQ(rows[at + 4][30], 255) << at;
    EXPECT_EQ(rows[at + 4][13], 40) << at;
  }
  // Section drop is tick 32. hook+2 plays there two semitones up, and hook-12 follows at 32 + 8 =
  // 40.
  EXPECT_EQ(rows[32][29], 0x43);  // D-3
  EXPECT_EQ(rows[32][30], 0x47);  // F#3
  EXPECT_EQ(rows[34][29], 255);   // note-offs are not transposed
  EXPECT_EQ(rows[40][29], 0x31);  // C-2
  // drop+20 is tick 52, and column 27 holds glide.
  EXPECT_EQ(rows[52][27], 7);
  // Row 24 is past the second hook and before drop, and row 63 is the last. Both hold only "no
  // change" and "no event".
  EXPECT_EQ(rows[24], rows[63]);  // nothing in between
}

TEST(Compiler, RampsWriteEachChangeOnTheirGrid) {
  const CompileResult r = Compile(std::string(kHeader) + R"(
filter sweep
  set output=low cutoff=10 resonance=131
  ramp cutoff 10..20 8..28 every 4
)");
  ASSERT_TRUE(r.Ok()) << Errors(r);
  const auto rows = RowsOf(r.module, 1);
  // Worked: values 10 to 20 over ticks 8 to 28 every 4 give six points: 20 ticks / 4 = 5 steps of
  // (20 − 10) / 5 = 2 each.
  const std::vector<std::pair<int, int>> expected = {{8, 10}, {12, 12}, {16, 14}, {20, 16}, {24, 18}, {28, 20}};
  // Row 0 is skipped, because the set's cutoff=10 is written there.
  for (int t = 1; t < 64; ++t) {
    int want = 255;
    for (auto [tick, byte] : expected)
      if (tick == t) want = byte;
    // Every tick off the grid keeps 255, "no change".
    EXPECT_EQ(rows[t][1], want) << "tick " << t;
  }
}

TEST(Compiler, SamplerFillWavesAndRawBytes) {
  const CompileResult r = Compile(std::string(kHeader) + R"(
sampler drums
  wave 1 snare recipe rate=22050 samples=700
    noise decay=50ms
  wave 0 kick recipe rate=11025 samples=320
    tone start=100Hz end=50Hz sweep=10ms decay=20ms
  fill wave=255 volume=255 unused3=255 unused4=255
  pattern p 4
    columns note wave volume
    0 C-4 snare 100%
    1 off
    2 F-4 kick 0
  play 0 p
)");
  ASSERT_TRUE(r.Ok()) << Errors(r);
  const auto rows = RowsOf(r.module, 1);
  // Note C-4 is the sampler's byte 65 (0x41), wave snare is its slot 1, 100% volume is 128, and
  // fill's 255 covers the last two columns.
  EXPECT_EQ(rows[0], (std::vector<uint8_t>{65, 1, 128, 255, 255}));
  // The off is 255, and every other column was filled with 255.
  EXPECT_EQ(rows[1], (std::vector<uint8_t>{255, 255, 255, 255, 255}));
  // "0" in the volume column is the raw byte 0.
  EXPECT_EQ(rows[2], (std::vector<uint8_t>{70, 0, 0, 255, 255}));
  // A row the pattern leaves empty: the note column, which fill does not name, holds 0, no event.
  EXPECT_EQ(rows[3], (std::vector<uint8_t>{0, 255, 255, 255, 255}));
  const ValidationReport report = ValidateModule(r.module);
  ASSERT_EQ(report.facts.waves.size(), 2u);
  // Entries keep the order they are written in; each is whole GSM blocks.
  EXPECT_EQ(report.facts.waves[0].slot, 1);
  // 700 samples need 3 blocks of 320 (960 samples). Each block is stored in 65 bytes and decodes
  // to 640 bytes, 320 samples of 2 bytes.
  EXPECT_EQ(report.facts.waves[0].storedSize, 3 * 65);
  EXPECT_EQ(report.facts.waves[0].decodedLength, 3 * 640);
  EXPECT_EQ(report.facts.waves[1].slot, 0);
  EXPECT_EQ(report.facts.waves[1].sampleRate, 11025);
  // 320 samples fill exactly one block.
  EXPECT_EQ(report.facts.waves[1].storedSize, 65);
}

TEST(Compiler, WaveFilesAreEncodedAtTheirOwnRate) {
  const std::string dir = test::TempDir();
  std::vector<int16_t> pcm(1000);
  // A 50-sample saw from −10000 up to 9600.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i % 50) * 400 - 10000);
  SF_INFO info{};
  info.samplerate = 16000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open((dir + "/saw.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_writef_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size()));
  sf_close(f);
  // The same wave as two equal channels, and at other depths: each is read
  // as the 16-bit mono file's samples.
  std::vector<int16_t> twice;
  // Each sample twice, for left and right.
  for (int16_t s : pcm) twice.insert(twice.end(), {s, s});
  info.channels = 2;
  f = sf_open((dir + "/stereo.wav").c_str(), SFM_WRITE, &info);
  sf_writef_short(f, twice.data(), static_cast<sf_count_t>(pcm.size()));
  sf_close(f);
  std::vector<int> wide;
  std::vector<float> floats;
  // sf_writef_int takes full-scale 32-bit values, so ×65536 keeps the same level in the 24-bit
  // file. The floats are the same samples over 32768.
  for (int16_t s : pcm) wide.push_back(s * 65536), floats.push_back(static_cast<float>(s / 32768.0));
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  f = sf_open((dir + "/deep.wav").c_str(), SFM_WRITE, &info);
  sf_writef_int(f, wide.data(), static_cast<sf_count_t>(wide.size()));
  sf_close(f);
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  f = sf_open((dir + "/float.wav").c_str(), SFM_WRITE, &info);
  sf_writef_float(f, floats.data(), static_cast<sf_count_t>(floats.size()));
  sf_close(f);

  // One wave, read from saw.wav in the temporary folder.
  const CompileResult r = Compile(std::string(kHeader) + "sampler s\n  wave 0 saw file \"saw.wav\"\n", dir);
  ASSERT_TRUE(r.Ok()) << Errors(r);
  const ValidationReport report = ValidateModule(r.module);
  ASSERT_EQ(report.facts.waves.size(), 1u);
  EXPECT_EQ(report.facts.waves[0].sampleRate, 16000);
  EXPECT_EQ(report.facts.waves[0].storedSize, 4 * 65);  // 1,000 samples in blocks of 320
  // The bytes after the entry's head in the module match encoding the same samples directly at
  // 16000 Hz.
  const WaveEntry direct = EncodeWave(0, 16000, pcm);
  const size_t data = report.facts.waves[0].offset + kWaveEntryHeadSize;
  EXPECT_TRUE(std::equal(direct.stored.begin(), direct.stored.end(), r.module.begin() + static_cast<long>(data)));

  for (const char* other : {"stereo.wav", "deep.wav", "float.wav"}) {
    SCOPED_TRACE(other);
    const CompileResult same = Compile(std::string(kHeader) + "sampler s\n  wave 0 saw file \"" + other + "\"\n", dir);
    ASSERT_TRUE(same.Ok()) << Errors(same);
    // Each other file compiles to the identical module, because its samples read the same as the
    // 16-bit mono file's.
    EXPECT_TRUE(same.module == r.module);
    // Only the stereo file adds a warning, the one for the mix to mono.
    EXPECT_EQ(same.warnings.size(), r.warnings.size() + (std::string(other) == "stereo.wav" ? 1u : 0u));
  }
  const CompileResult stereo = Compile(std::string(kHeader) + "sampler s\n  wave 0 x file \"stereo.wav\"\n", dir);
  ASSERT_FALSE(stereo.warnings.empty());
  EXPECT_EQ(stereo.warnings[0].Describe(), "test.song:5:17: stereo.wav: 2 channels mixed to mono (their mean)");
  const CompileResult missing = Compile(std::string(kHeader) + "sampler s\n  wave 0 x file \"none.wav\"\n", dir);
  // The path looked for is the folder passed to Compile, a slash, then the name.
  EXPECT_NE(Errors(missing).find("test.song:5:17: file not found: none.wav (line 5, looked for " + dir + "/none.wav)"),
            std::string::npos)
      << Errors(missing);
}

TEST(WaveRecipes, AreDeterministicAndScaledToTheirPeak) {
  WaveRecipe recipe;
  recipe.samples = 4800;
  recipe.peak = 0.5;
  recipe.parts.push_back({false, RecipeShape::kSine, 200, 50, 20, 0, 100, 1, 0, 0});
  recipe.parts.push_back({true, RecipeShape::kSine, 0, 0, 0, 1, 30, 0.3, 500, 5000});
  const std::vector<int16_t> a = SynthesizeWave(recipe), b = SynthesizeWave(recipe);
  // The same recipe gives the same samples twice over.
  EXPECT_EQ(a, b);
  int peak = 0;
  for (int16_t s : a) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_EQ(peak, 16384);  // 0.5 x 32767, rounded
  // The decay reaches -60 dB after 100 ms: the tone's tail is quiet.
  int tail = 0;
  for (size_t i = 3000; i < a.size(); ++i) tail = std::max(tail, std::abs(static_cast<int>(a[i])));
  EXPECT_LT(tail, 100);
}

TEST(Compiler, DerivesTheOrderOrTakesItAndWarnsAboutUnheardConnections) {
  const std::string machines = std::string(kHeader) + R"(
synth a
reverb r
  rows 1
delay d
  rows 1
a -> d 100
d -> r
r -> master 68
)";
  CompileResult derived = Compile(machines);
  ASSERT_TRUE(derived.Ok()) << Errors(derived);
  // Four machines, master, a, r and d, numbered 0 to 3 in that order, as both orders below show.
  const size_t n = 4;
  // The processing order sits in the n bytes from 11 + n. Derived from a → d → r → master, it is
  // a, d, r, master.
  EXPECT_EQ(std::vector<uint8_t>(derived.module.begin() + 11 + n, derived.module.begin() + 11 + 2 * n),
            (std::vector<uint8_t>{1, 3, 2, 0}));
  // The first connection's gain is read 2 bytes past 11 + 2n + 1 and the second's 5 bytes past it,
  // three bytes apart. a → d was given 100.
  EXPECT_EQ(derived.module[11 + 2 * n + 1 + 2], 100);  // first connection's gain
  EXPECT_EQ(derived.module[11 + 2 * n + 1 + 5], 255);  // no gain: full

  // The order written is kept as given, even though r then runs before d.
  CompileResult given = Compile(machines + "order a r d master\n");
  ASSERT_TRUE(given.Ok()) << Errors(given);
  EXPECT_EQ(std::vector<uint8_t>(given.module.begin() + 11 + n, given.module.begin() + 11 + 2 * n),
            (std::vector<uint8_t>{1, 2, 3, 0}));
  ASSERT_EQ(given.warnings.size(), 2u);
  EXPECT_EQ(given.warnings[0].Describe(),
            "test.song:11:1: 'r' runs before 'd' in the processing order: the connection 'd' -> 'r' is never heard");
  EXPECT_EQ(given.warnings[1].Describe(), "test.song:5:1: 'a': never heard: no connection carries it to the master");
}

TEST(Compiler, ReportsEveryErrorWithFileLineAndColumn) {
  struct Case {
    std::string body;  // after the header's three lines
    std::string diagnostic;
  };
  // Columns count from 1 on the offending line: 5:7 is the first character after "  set ".
  const Case cases[] = {
      {"synth s\n  set volume0=100%\n",
       "test.song:5:7: volume0: 100% needs byte 255, which means 'no change' in a parameter column; the most a row "
       "can set is 254 (99.61%)"},
      {"synth s\n  set cutof=3\n", "test.song:5:7: a synth has no column 'cutof'"},
      {"synth s\n  set volume0 50%\n", "test.song:5:7: expected NAME=VALUE, not 'volume0'"},
      {"set unison=1\n", "test.song:4:1: set belongs to a machine; declare one first"},
      {"synth s\n  pattern p 4\n    4 C-4\n", "test.song:6:5: row 4 is past the end of pattern 'p' (4 rows)"},
      {"synth s\n  pattern p 4\n    2 C-4\n    1 D-4\n", "test.song:7:5: rows go in order: row 1 comes after row 2"},
      {"synth s\n  pattern p 4\n    0 C-4 D-4\n", "test.song:6:7: this pattern has no 'columns' line"},
      {"synth s\n  play 0 q\n", "test.song:5:10: 's' has no pattern named 'q'"},
      {"synth s\n  play later q\n  pattern q 4\n", "test.song:5:8: no section named 'later'"},
      {"synth s\n  pattern p 40\n    0 note=C-4\n  play 30 p\n",
       "test.song:7:11: pattern 'p' at tick 30 runs past the last row of 's' (64 rows)"},
      {"synth s\n  set note=C-4\n  at 0 note=D-4\n",
       "test.song:6:8: note at tick 0 of 's' is set twice; first at line 5"},
      {"synth s\n  pattern p 4\n    0 note=C-4\n  play 0 p+200\n", "test.song:7:10: a transposition is a number"},
      {"synth s\n  pattern p 4\n    0 note=B-14\n  play 0 p+1\n",
       "test.song:7:10: transposing B-14 by 1 semitones leaves the notes (C-0 to B-14)"},
      {"synth s\n  tracks 11\n", "test.song:4:1: a synth has at most 10 tracks"},
      {"synth s\nsynth s\n", "test.song:5:7: a machine named 's' exists already"},
      {"synth s\ns -> nowhere 10\n", "test.song:5:6: no machine named 'nowhere'"},
      {"synth s\ns -> master 300\n", "test.song:5:13: a connection's gain is a byte 0 to 255"},
      {"synth s\n  pattern p 4\n    columns note cutof\n    0 C-4\n  play 0 p\n",
       "test.song:6:18: a synth has no column 'cutof'"},
      {"synth s\n  set note=E#4\n", "test.song:5:7: note: cannot read 'E#4' as a note: write a letter A to G"},
      {"master\n  rows 2\n  at 1 ticksPerBeat=0\n",
       "test.song:6:8: ticksPerBeat 0 at tick 1 would stop the song: a tempo is 1 to 254"},
      {"master\n  rows 2\n  set beatsPerMinute=1\n",
       "test.song:6:7: at tick 0, tempo 1 with ticksPerBeat 4 makes ticks of 15.0 s, longer than the 2 s a tick may "
       "last"},
      {"sampler s\n  wave 0 clap file \"nope.wav\"\n",
       "test.song:5:20: file not found: nope.wav (line 5, looked for ./nope.wav)"},
      {"synth s\n  frobnicate 3\n", "test.song:5:3: unknown statement 'frobnicate'"},
      {"synth s\n  pattern p 4\n    C-4\n", "test.song:6:5: a row of pattern 'p' starts with its row number"},
      {"sampler s\n  wave 1 a recipe rate=22050 samples=10\n    tone start=100Hz\n",
       "test.song:5:3: a sampler with 1 waves keeps them in slots 0 to 0, not 1"},
      {"sampler s\n  wave 0 a gsm rate=8000\n    data 00ff\n",
       "test.song:5:3: a gsm wave holds whole 65-byte blocks, not 2 bytes"},
      {"sampler s\n  wave 0 a recipe rate=22050 samples=10\n    tone start=100Hz pitch=3\n",
       "test.song:6:22: a tone has no setting 'pitch'"},
      {"filter f\n  ramp cutoff 10..20 30..20\n", "test.song:5:3: a ramp ends after it starts"},
      {"sampler s\n  wave 0 x file \"oops\n", "test.song:5:17: a quoted name is not closed"},
      {"synth a\nsynth b\nsynth c\na -> b\nb -> c\nc -> a\n",
       "test.song:7:1: the connections a -> b -> c -> a form a cycle"},
      {"master\nmaster\n", "test.song:5:1: the master must be the first machine"},
  };
  for (const Case& c : cases) {
    const CompileResult r = Compile(std::string(kHeader) + c.body);
    EXPECT_FALSE(r.Ok()) << c.body;
    // A failed compile leaves no module.
    EXPECT_TRUE(r.module.empty());
    // Each expected diagnostic is found as a fragment of the whole error text.
    EXPECT_NE(Errors(r).find(c.diagnostic), std::string::npos) << c.body << "\ngot:\n" << Errors(r);
  }
  // With no length line, the error names only the file, with no line or column.
  const CompileResult noLength = Compile("tempo 170\n");
  EXPECT_EQ(Errors(noLength), "test.song: the song has no 'length' line (its length in ticks)\n");
}

// One mistake, one error: the lines an unknown statement would have held
// are passed over, not read as the machine's before it (a mistyped 'synth'
// once gave a cell set twice, a pattern that exists already, an overlap and
// a missing machine after it). A later mistake of its own is still found.
TEST(Compiler, AnUnknownStatementIsOneErrorNotMany) {
  const std::string lead = "synth lead\n  set waveform0=saw\n  pattern p 4\n    columns note\n    0 C-4\n  play 0 p\n";
  const struct {
    const char* what;
    std::string body;
    std::string errors;
  } cases[] = {
      {"a mistyped kind, its block indented",
       lead + "synht bass\n  set waveform0=sine\n  pattern p 4\n    columns note\n    0 C-2\n  play 0 p\n"
              "lead -> master\nbass -> master\norder lead bass master\n",
       "test.song:10:1: unknown statement 'synht'; did you mean 'synth'?\n"},
      {"a mistyped kind in a song that does not indent",
       "synth lead\nset waveform0=saw\nsynht bass\nset waveform0=sine\nwindow 0..3\nreverb hall\nlead -> hall\n"
       "bass -> hall\nhall -> master\n",
       "test.song:6:1: unknown statement 'synht'; did you mean 'synth'?\n"},
      {"a borrowed word for a machine", lead + "instrument pad\n  set waveform0=sine\npad -> master\n",
       "test.song:10:1: unknown statement 'instrument'; did you mean 'synth NAME'?\n"},
      {"a mistyped statement holding rows", lead + "  patern q 4\n    columns note\n    0 D-4\n    2 E-4\n  play 4 p\n",
       "test.song:10:3: unknown statement 'patern'; did you mean 'pattern'?\n"},
      {"and a second mistake after it", lead + "synht bass\n  set waveform0=sine\nlead -> master\nlead -> nowhere\n",
       "test.song:10:1: unknown statement 'synht'; did you mean 'synth'?\n"
       "test.song:13:9: no machine named 'nowhere'\n"},
      {"a mistyped line inside a block, the block's next lines still its own",
       lead + "  sett volume0=50%\n  set cutof=3\n",
       "test.song:10:3: unknown statement 'sett'; did you mean 'set'?\n"
       "test.song:11:7: a synth has no column 'cutof'; did you mean 'cutoff'?\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole error text must match: one line per mistake, and none from the lines the unknown
    // statement held.
    EXPECT_EQ(Errors(Compile(std::string(kHeader) + c.body)), c.errors) << c.body;
  }
}

// Auditioning a pattern silences the other generators on purpose: no
// "never sounds" for each of them, while what is wrong with the machine
// played is still said.
TEST(Compiler, AnAuditionWarnsOnlyOfTheMachineItPlays) {
  const std::string song = std::string(kHeader) +
                           "synth lead\n  pattern hook 8\n    0 note=C-4\n  pattern hook2 8\n    0 note=E-4\n"
                           "  play 0 hook hook2\n"
                           "synth bass\n  pattern low 8\n    0 note=C-2\n  play 0 low*2\n"
                           "drums kit\n  set toneTrigger=80%\n"
                           "lead -> master\nbass -> master\nkit -> master\n";
  // Both cases audition lead's pattern hook2. The second inserts a window line right after "synth
  // lead\n", whose 11 characters the offset skips. Lead's notes lie at ticks 0 and 8, outside
  // ticks 20 to 63.
  const struct {
    const char* what;
    std::string song;
    Audition audition;
    std::vector<std::string> warnings;
  } cases[] = {
      {"the others silent", song, {"lead", "hook2"}, {}},
      {"the machine played, whose window misses every note",
       std::string(song).replace(song.find("synth lead\n") + 11, 0, "  window 20..63\n"),
       {"lead", "hook2"},
       {"test.song:4:1: 'lead': never sounds: every note lies outside its window (ticks 20 to 63) or past the song's "
        "end"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The audition is passed as an option. The generators it silences draw no warning, while
    // lead's own problem still does.
    const CompileResult r = CompileSong(c.song, "test.song", ".", {.audition = &c.audition});
    ASSERT_TRUE(r.Ok()) << Errors(r);
    std::vector<std::string> warnings;
    for (const Diagnostic& d : r.warnings) warnings.push_back(d.Describe());
    EXPECT_EQ(warnings, c.warnings);
  }
}

// A length is 0 ticks or more. A 'length' line that is refused is the one
// error: the song has its 'length' line, written wrong.
TEST(Compiler, ALengthLineThatIsRefusedIsTheOnlyError) {
  const std::pair<std::string, std::string> cases[] = {
      {"length -5", "test.song:2:8: length must be a whole number from 0 to 2147483647, not '-5'\n"},
      {"length -2147483648", "test.song:2:8: length must be a whole number from 0 to 2147483647, not '-2147483648'\n"},
      {"length 2147483648", "test.song:2:8: length must be a whole number from 0 to 2147483647, not '2147483648'\n"},
      {"length 1.5", "test.song:2:8: length must be a whole number from 0 to 2147483647, not '1.5'\n"},
      {"length", "test.song:2:1: expected: length TICKS\n"},
      {"length 4 8", "test.song:2:1: expected: length TICKS\n"},
  };
  for (const auto& [line, errors] : cases) EXPECT_EQ(Errors(Compile("tempo 170\n" + line + "\n")), errors) << line;
  // 0 is inside the range, and a song of that length compiles.
  const CompileResult empty = Compile("tempo 170\nlength 0\n");
  EXPECT_TRUE(empty.Ok()) << Errors(empty);
}

// Each of these once made the compiler loop for hours, allocate gigabytes
// or convert a number that does not fit its field; each is now refused,
// where it is written, before the work it asks for.
TEST(Compiler, BoundsTicksNumbersAndWorkBeforeDoingIt) {
  struct Case {
    std::string body;  // after the header's three lines
    std::string diagnostic;
  };
  std::string machines;
  // 254 synths of 65535 rows each exceed the allocation limit. The expected text starts at the
  // closing quote of whichever machine's name crosses it.
  for (int i = 0; i < 254; ++i) machines += "synth s" + std::to_string(i) + "\n  rows 65535\n";
  // Worked: p*999999999999 repeats a 4-row pattern from 0. The repeats at 0, 4, …, 60 fit the 64
  // rows, and the one at 64 is the first refused, so the error names tick 64.
  const Case cases[] = {
      {"filter f\n  ramp cutoff 0..1 0..999999999999 every 1\n",
       "test.song:5:3: ramp ticks 0..999999999999 lie outside the rows of 'f' (0 to 63)"},
      {"filter f\n  ramp cutoff 0..1 -5..10\n", "test.song:5:3: ramp ticks -5..10 lie outside the rows of 'f'"},
      {"filter f\n  ramp cutoff 0..0 0..40\n  ramp cutoff 0..0 20..63\n",
       "test.song:6:3: this ramp of cutoff overlaps the one at line 5 (ticks 0..40)"},
      {"section far 999999999999\nfilter f\n  at far cutoff=1\n",
       "test.song:4:13: section 'far' at tick 999999999999 lies outside the song (0 to 64)"},
      {"synth s\n  pattern p 4\n    0 note=C-4\n  play 0 p*999999999999\n",
       "test.song:7:10: pattern 'p' at tick 64 runs past the last row of 's' (64 rows)"},
      {"synth s\n  pattern p 4\n    0 note=C-4\n  play -4 p\n",
       "test.song:7:11: pattern 'p' at tick -4 starts before the first row"},
      {"sampler s\n  wave 0 a recipe rate=22050 samples=10\n    tone start=100Hz decay=1e-320ms\n",
       "test.song:6:22: decay is 0 or 0.001 ms to an hour"},
      {"sampler s\n  wave 0 a recipe rate=22050 samples=10\n    tone start=inf\n",
       "test.song:6:10: start is 0 to 1000 kHz"},
      {"sampler s\n  wave 0 a recipe rate=22050 samples=10 peak=200%\n    tone start=100Hz\n",
       "test.song:5:3: a recipe's peak is 0% to 100% and its drive 0 to 1000"},
      {"sampler s\n  wave 0 a recipe rate=22050 samples=nan\n    tone start=100Hz\n",
       "test.song:5:3: a recipe needs a rate of 1000 to 192000 Hz and 1 to 10000000 samples"},
      {"sampler s\n  wave 0 a recipe rate=22050 samples=10000000\n    tone start=100Hz\n    noise\n",
       "test.song:5:3: with this wave the recipes take 20000000 steps (samples x tones and noises), more than the "
       "16777216 a song may take"},
      {"sampler s\n  wave 0 a gsm rate=8000 decodedLength=1e300\n",
       "test.song:5:3: decodedLength, avgBytesPerSec, bitsPerSample and extraSize are whole numbers"},
      // where it crosses depends on what a synth allocates
      {machines, "' the engine would allocate more than the 268435456 bytes a module may use"},
  };
  for (const Case& c : cases) {
    const CompileResult r = Compile(std::string(kHeader) + c.body);
    // Each refusal leaves no module. The body is cut to 200 characters in the message because the
    // machine list is long.
    EXPECT_TRUE(r.module.empty());
    EXPECT_NE(Errors(r).find(c.diagnostic), std::string::npos) << c.body.substr(0, 200) << "\ngot:\n" << Errors(r);
  }
  // A placement written over another, a million times, stops at 100 errors.
  std::string repeated = "synth s\n  pattern p 64\n    columns note cutoff\n";
  // Every row of the 64-row pattern sets both note and cutoff.
  for (int row = 0; row < 64; ++row) repeated += "    " + std::to_string(row) + " C-4 3\n";
  // Each play at 0 writes every cell again, a conflict for every placement. The errors stop at
  // 100, and one more says compilation stopped, 101 in all.
  for (int k = 0; k < 100000; ++k) repeated += "  play 0 p\n";
  const CompileResult r = Compile(std::string(kHeader) + repeated);
  ASSERT_EQ(r.errors.size(), 101u);
  EXPECT_EQ(r.errors.back().Describe(), "test.song: too many errors; compilation stopped");
}

// The byte-order mark an editor may save before UTF-8 text is unseen in
// the editor, and no part of the song: the song builds as without it, and
// columns on its first line count from the first character seen.
TEST(Compiler, AByteOrderMarkBeforeTheSongIsPassedOver) {
  // The UTF-8 byte-order mark, three bytes.
  const std::string bom = "\xEF\xBB\xBF";
  const std::string song = std::string(kHeader) + "synth s\n  set note=C-4\ns -> master\n";
  const CompileResult plain = Compile(song);
  ASSERT_TRUE(plain.Ok()) << Errors(plain);
  std::string windows = song;
  // Puts "\r" before each "\n". at += 2 steps past the pair just made, so each newline gains
  // exactly one "\r".
  for (size_t at = 0; (at = windows.find('\n', at)) != std::string::npos; at += 2) windows.insert(at, "\r");
  // The mark before the song, before CRLF lines, and before an extra empty first line. Each must
  // give the same module as the plain song.
  for (const std::string& text : {bom + song, bom + windows, bom + "\n" + song}) {
    const CompileResult r = Compile(text);
    ASSERT_TRUE(r.Ok()) << Errors(r);
    EXPECT_TRUE(r.module == plain.module);
  }
  // Column 7 counts from the "t" of tempo, not from the mark's three bytes, which would give 10.
  EXPECT_EQ(Errors(Compile(bom + "tempo x\nlength 4\n")),
            "test.song:1:7: tempo must be a whole number from 1 to 255, not 'x'\n");
}

TEST(Compiler, CommentsSharpsAndCommas) {
  const CompileResult r = Compile(std::string(kHeader) + R"(
# a whole-line comment
synth s   # after a statement
  set volume0=50%, volume1=25%   # commas separate like blanks
  pattern p 2
    columns note
    0 C#3  # a sharp inside a note is no comment
  play 0 p
)");
  ASSERT_TRUE(r.Ok()) << Errors(r);
  const auto rows = RowsOf(r.module, 1);
  // volume0 at 50% is 128, and volume1 after the comma at 25% is 63.75, rounded to 64.
  EXPECT_EQ(rows[0][2], 128);
  EXPECT_EQ(rows[0][5], 64);
  // C#3 on the synth is byte 0x42, one above C-3's 0x41, so the # stayed part of the note.
  EXPECT_EQ(rows[0][29], 0x42);
}

}  // namespace song_compiler_test
}  // namespace zeb::song
