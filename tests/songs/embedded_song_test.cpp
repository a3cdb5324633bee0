// The embedded song: its structure is fixed down to the byte (header,
// machine types, processing order, connections, sections, waves, the rows
// of the sampler, the drum machine and the sweeping filter), and the song
// source in songs/embedded/ is the only place its bytes come from.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>

#include "engine/module_format.h"
#include "engine/validate.h"
#include "machines/drums/drum_machine.h"
#include "machines/sampler/sampler_machine.h"
#include "machines/synth/synth_machine.h"
#include "renderer/embedded_module.h"
#include "songs/language/compiler.h"

namespace zeb {
namespace embedded_song_test {

// Loads the embedded module once per test, validates it and indexes each machine's SectionFacts by
// machine number, so the tests can read pattern bytes by machine, row and column.
class EmbeddedSong : public ::testing::Test {
 protected:
  // A failed validation stops the test at once and reports the first problem with its location in
  // the module.
  void SetUp() override {
    const std::span<const uint8_t> bytes = EmbeddedModule();
    module.assign(bytes.begin(), bytes.end());
    const ValidationReport report = ValidateModule(module);
    ASSERT_TRUE(report.Valid()) << report.problems[0].Describe(module);
    facts = report.facts;
    for (const SectionFacts& s : facts.sections) sections[s.machine] = s;
  }

  // Patterns are stored column by column: each column holds `rows` bytes in a row. With 2720 rows,
  // column 1 of row 5 is the byte at patternOffset + 2725. `sections.at` throws for a machine with
  // no section.
  uint8_t At(int machine, int32_t row, int column) const {
    const SectionFacts& s = sections.at(machine);
    return module[s.patternOffset + static_cast<size_t>(column) * s.rows + row];
  }
  // Builds one row across every column of the machine's pattern. For a synth, that is its
  // parameter columns followed by its note tracks.
  std::vector<uint8_t> RowOf(int machine, int32_t row) const {
    std::vector<uint8_t> out;
    for (int c = 0; c < sections.at(machine).columns; ++c) out.push_back(At(machine, row, c));
    return out;
  }

  std::vector<uint8_t> module;
  ModuleFacts facts;
  std::map<int, SectionFacts> sections;
};

// Machine count of the embedded song; the fixed header arrays below are sized by it.
constexpr int kMachines = 35;

// The header is laid out as: magic at 0 to 3, bytes 4 and 5, song length at 6 to 9, machine count
// at 10, then one type byte per machine from 11, then the processing order.
TEST_F(EmbeddedSong, HeaderTypesOrderAndSize) {
  EXPECT_EQ(module.size(), 889278u);
  EXPECT_EQ(std::vector<uint8_t>(module.begin(), module.begin() + 4), (std::vector<uint8_t>{'Z', 'E', 'Q', 0}));
  EXPECT_EQ(module[4], 170);
  EXPECT_EQ(module[5], 4);
  EXPECT_EQ(ReadI32(&module[6]), 2720);
  ASSERT_EQ(module[10], kMachines);
  const std::vector<uint8_t> types = {0,  18, 4, 1, 6, 20, 20, 16, 6,  20, 5, 8,  20, 5,  4, 20, 5, 8,
                                      20, 4,  5, 9, 8, 20, 6,  8,  16, 20, 5, 20, 5,  20, 4, 5,  8};
  EXPECT_EQ(std::vector<uint8_t>(module.begin() + 11, module.begin() + 11 + kMachines), types);
  const std::vector<uint8_t> order = {18, 27, 31, 3,  19, 32, 6,  2,  15, 1, 22, 25, 11, 23, 29, 26, 12, 34,
                                      4,  17, 21, 20, 16, 14, 33, 13, 10, 9, 28, 5,  30, 8,  24, 7,  0};
  EXPECT_EQ(std::vector<uint8_t>(module.begin() + 11 + kMachines, module.begin() + 11 + 2 * kMachines), order);
  // The connection count sits at 11 + 2*35 = 81, and its 34 three-byte connections end at 82 + 102
  // = 184, where the sections begin.
  EXPECT_EQ(facts.sectionsOffset, 184u);
  // 10583520 frames are 2720 ticks of 3891 frames each.
  EXPECT_EQ(facts.totalFrames, 10583520);
}

TEST_F(EmbeddedSong, ConnectionsFormATreeInSourceOrder) {
  // 34 connections for 35 machines: with one outgoing connection for each machine other than the
  // master, the graph is a tree rooted at machine 0.
  const int m = module[11 + 2 * kMachines];
  ASSERT_EQ(m, 34);
  const uint8_t* order = &module[11 + kMachines];
  std::array<int, kMachines> position{};
  // Inverts the processing order so position[machine] gives the machine's place in it.
  for (int i = 0; i < kMachines; ++i) position[order[i]] = i;
  std::vector<std::array<int, 3>> connections;
  for (int k = 0; k < m; ++k) {
    const uint8_t* c = &module[12 + 2 * kMachines + 3 * k];
    connections.push_back({c[0], c[1], c[2]});
  }
  for (const auto& named : std::vector<std::array<int, 3>>{{7, 0, 68}, {24, 7, 255}, {5, 8, 68}, {8, 24, 255}})
    EXPECT_NE(std::find(connections.begin(), connections.end(), named), connections.end())
        << named[0] << " -> " << named[1] << " at " << named[2];
  std::set<int> fed;
  std::array<int, kMachines> outgoing{};
  for (size_t k = 0; k < connections.size(); ++k) {
    const auto [source, destination, gain] = connections[k];
    // A source must be processed before the machine it feeds.
    EXPECT_LT(position[source], position[destination]) << source << " -> " << destination;
    // Every connection out of this one's destination comes later in the list.
    for (size_t j = 0; j < k; ++j) EXPECT_NE(connections[j][0], destination) << k;
    ++outgoing[source];
    fed.insert(destination);
  }
  // Every machine feeds exactly one other, every effect is fed, and every
  // path ends at the master.
  for (int i = 1; i < kMachines; ++i) {
    EXPECT_EQ(outgoing[i], 1) << "machine " << i;
    const uint8_t type = module[11 + i];
    if (!IsGenerator(type)) {
      EXPECT_TRUE(fed.count(i)) << "effect " << i << " is fed by nothing";
    }
    // Follows the single outgoing connection from machine i. The step count stops the walk on a
    // cycle, which then fails the check that the walk ends at 0.
    int at = i, steps = 0;
    while (at != 0 && steps++ < kMachines)
      for (const auto& c : connections)
        if (c[0] == at) {
          at = c[1];
          break;
        }
    EXPECT_EQ(at, 0) << "machine " << i << " does not reach the master";
  }
}

TEST_F(EmbeddedSong, SectionSizesWindowsAndTracks) {
  // Each of the 35 machines has exactly one pattern section.
  ASSERT_EQ(sections.size(), static_cast<size_t>(kMachines));
  EXPECT_EQ(sections[0].offset, 184u);
  EXPECT_EQ(sections[0].rows, 1);
  EXPECT_EQ(RowOf(0, 0), (std::vector<uint8_t>{255, 4, 170}));
  // Starting from the 184 header bytes and adding every section size must land exactly on the file
  // size, so the header and sections account for every byte with no gaps.
  size_t total = 184;
  for (const auto& [i, s] : sections) {
    total += s.size;
    const uint8_t type = module[11 + i];
    SCOPED_TRACE("machine " + std::to_string(i));
    switch (type) {
      case kMaster: EXPECT_EQ(s.size, 5u); break;
      case kSampler:
        EXPECT_EQ(s.size, 15616u);
        EXPECT_EQ(s.firstActiveTick, 1024);
        EXPECT_EQ(s.lastActiveTick, 2432);
        EXPECT_EQ(s.rows, 2720);
        EXPECT_EQ(s.trackCount, 1);
        break;
      case kDrums:
        EXPECT_EQ(s.size, 46247u);
        EXPECT_EQ(s.firstActiveTick, 1024);
        EXPECT_EQ(s.lastActiveTick, 2432);
        EXPECT_EQ(s.rows, 2720);
        break;
      case kSynth:
        EXPECT_EQ(s.rows, 2720);
        EXPECT_EQ(s.trackCount, i == 6 ? 2 : 1);
        EXPECT_EQ(s.size, i == 6 ? 84327u : 81607u);
        if (i == 6) {
          EXPECT_EQ(s.firstActiveTick, 512);
          EXPECT_EQ(s.lastActiveTick, 2688);
        }
        break;
      default:  // the effects
        if (i == 14) {
          EXPECT_EQ(s.rows, 2720);
          EXPECT_EQ(s.firstActiveTick, 0);
          EXPECT_EQ(s.lastActiveTick, 1152);
          EXPECT_EQ(s.size, 8167u);
        } else {
          EXPECT_EQ(s.rows, 1);
          EXPECT_EQ(s.firstActiveTick, 0);
          EXPECT_EQ(s.lastActiveTick, 65535);
          // A one-row effect section has 7 fixed bytes plus one byte per column.
          EXPECT_EQ(s.size, 7u + static_cast<size_t>(s.columns));
        }
        EXPECT_EQ(s.trackCount, 0);
    }
  }
  EXPECT_EQ(total, module.size());
}

TEST_F(EmbeddedSong, EverySynthSetsItsWholeSoundFirstAndOneStartsAtRow128) {
  int startsAt128 = 0;
  for (const auto& [i, s] : sections) {
    if (module[11 + i] != kSynth) continue;
    // Columns 0 to 28 are a synth's parameters and must all be set on row 0. A value of 255 is
    // what these tests read as an empty cell.
    for (int c = 0; c < 29; ++c) EXPECT_NE(At(i, 0, c), 255) << "synth " << i << " leaves parameter " << c << " at 0";
    int32_t first = -1;
    // Note tracks follow at column 29. A cell of 0 or 255 is not a note, so `first` is the
    // earliest row holding any other value.
    for (int32_t r = 0; r < s.rows && first < 0; ++r)
      for (int t = 0; t < s.trackCount; ++t)
        if (At(i, r, 29 + t) != 0 && At(i, r, 29 + t) != 255) first = r;
    // Counts synths whose active window is 128 to 2688 and whose first note is at row 128. The
    // test requires exactly one such synth.
    if (s.firstActiveTick == 128 && s.lastActiveTick == 2688 && first == 128) ++startsAt128;
    EXPECT_GE(first, 0) << "synth " << i << " plays no note";
  }
  EXPECT_EQ(startsAt128, 1);
}

TEST_F(EmbeddedSong, EffectRows) {
  const std::map<int, std::vector<uint8_t>> rows = {{2, {3, 27, 223}},
                                                    {19, {2, 141, 142}},
                                                    {32, {2, 16, 1}},
                                                    {4, {90, 3, 12}},
                                                    {8, {254, 1, 89}},
                                                    {24, {175, 3, 14}},
                                                    {7, {254, 106, 237, 15, 32}},
                                                    {26, {254, 43, 225, 165, 32}},
                                                    {21, {128, 149, 128, 25, 160, 17, 204, 208, 160}},
                                                    {11, {16, 50, 1}},
                                                    {25, {102, 102, 1}},
                                                    {22, {72, 254, 1}},
                                                    {17, {58, 17, 1}},
                                                    {34, {41, 65, 1}},
                                                    {16, {254, 254, 192, 192, 35, 46, 254, 254, 102, 102}}};
  for (const auto& [machine, row] : rows) EXPECT_EQ(RowOf(machine, 0), row) << "machine " << machine;
  // Every delay sets all ten columns, as that one does.
  for (int delay : {10, 13, 16, 20, 28, 30, 33})
    for (uint8_t b : RowOf(delay, 0)) EXPECT_NE(b, 255) << "delay " << delay;
}

TEST_F(EmbeddedSong, TheFilterSweepsUpwardFromTick1024To1152) {
  EXPECT_EQ(At(14, 0, 0), 1);  // low-pass
  // Row 0 sets all three columns of machine 14. Every later row may set only column 1, the cutoff.
  int last = At(14, 0, 1), steps = 0, previousStep = -1, longestGap = 0;
  for (int32_t r = 1; r < 2720; ++r) {
    EXPECT_EQ(At(14, r, 0), 255) << r;
    EXPECT_EQ(At(14, r, 2), 255) << r;
    const uint8_t cutoff = At(14, r, 1);
    // Empty cells are skipped, so `last` and the gap are measured only between rows that set the
    // cutoff.
    if (cutoff == 255) continue;
    EXPECT_GE(r, 1024);
    EXPECT_LE(r, 1152);
    EXPECT_GE(cutoff, last) << r;
    if (previousStep >= 0) longestGap = std::max(longestGap, r - previousStep);
    previousStep = r;
    last = cutoff;
    ++steps;
  }
  // Within ticks 1024 to 1152, at least 16 non-decreasing cutoff steps, no two more than 8 rows
  // apart, with the last step on row 1152 itself.
  EXPECT_GE(steps, 16);
  EXPECT_LE(longestGap, 8);
  EXPECT_EQ(previousStep, 1152);
}

TEST_F(EmbeddedSong, SamplerWavesAndNotes) {
  // The module holds exactly two waves, in slots 0 and 1. Each has the same stored and decoded
  // sizes and the same fixed fields, read starting 9 bytes into the wave.
  ASSERT_EQ(facts.waves.size(), 2u);
  for (int w = 0; w < 2; ++w) {
    const WaveFacts& wave = facts.waves[w];
    EXPECT_EQ(wave.slot, w);
    EXPECT_EQ(wave.storedSize, 975);
    EXPECT_EQ(wave.decodedLength, 9600);
    const uint8_t* f = &module[wave.offset + 9];
    EXPECT_EQ(ReadU16(f), 49);
    EXPECT_EQ(ReadU16(f + 2), 1);
    EXPECT_EQ(ReadI32(f + 4), 22050);
    EXPECT_EQ(ReadI32(f + 8), 4478);
    EXPECT_EQ(ReadU16(f + 12), 65);
    EXPECT_EQ(ReadU16(f + 14), 0);
    EXPECT_EQ(ReadU16(f + 16), 2);
    EXPECT_EQ(ReadU16(f + 18), 320);
  }
  std::map<int, int> notes, volumes;
  std::set<int> slots;
  int offs = 0;
  for (int32_t r = 0; r < 2720; ++r) {
    const std::vector<uint8_t> row = RowOf(1, r);
    EXPECT_EQ(row[3], 255) << r;
    EXPECT_EQ(row[4], 255) << r;
    // A note byte of 255 must come with every other column empty; these rows are counted in
    // `offs`. A note byte of 0 is neither counted nor checked.
    if (row[0] == 255) {
      EXPECT_EQ(row, std::vector<uint8_t>(5, 255)) << r;
      ++offs;
    } else if (row[0] != 0) {
      ++notes[row[0]];
      ++volumes[row[2]];
      slots.insert(row[1]);
      EXPECT_GE(r, 1023);  // the sampler plays inside its window
      EXPECT_LE(r, 2431);
    }
  }
  // 340 notes of 65 and 4 of 70, with both wave slots used.
  EXPECT_EQ(notes, (std::map<int, int>{{65, 340}, {70, 4}}));
  EXPECT_EQ(offs, 4);
  EXPECT_EQ(slots, (std::set<int>{0, 1}));
  int loud = 0, quieter = 0;
  for (const auto& [volume, count] : volumes) {
    if (volume == 255) loud = count;
    else EXPECT_TRUE(volume == 128 || volume == 96 || volume == 192 || volume == 80 || volume == 32) << volume;
    if (volume != 255) quieter += count;
  }
  // Notes at full volume, 255, must outnumber all quieter notes more than four to one. Quieter
  // notes may use only the five listed volumes.
  EXPECT_GT(loud, 4 * quieter);
}

TEST_F(EmbeddedSong, TheDrumMachinePlaysOnlyItsNoiseLayer) {
  const std::vector<uint8_t> first = RowOf(3, 0);
  EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 15),
            (std::vector<uint8_t>{48, 3, 32, 224, 96, 64, 48, 128, 32, 224, 96, 64, 16, 240, 0}));
  int hits = 0;
  // After row 0, only column 12 (16 or 48) and column 16 (240 or 128, counted as hits) may be set.
  // Any other set column fails the test.
  for (int32_t r = 1; r < 2720; ++r)
    for (int c = 0; c < 17; ++c) {
      const uint8_t b = At(3, r, c);
      if (b == 255) continue;
      if (c == 16) {
        EXPECT_TRUE(b == 240 || b == 128) << r;
        ++hits;
      } else {
        EXPECT_EQ(c, 12) << "row " << r << " sets column " << c;
        EXPECT_TRUE(b == 16 || b == 48) << r;
      }
    }
  EXPECT_GT(hits, 0);
  // Column 15 stays empty even on row 0, where the first 15 columns are all fixed.
  EXPECT_EQ(At(3, 0, 15), 255);  // the blend layer is never triggered
}

TEST_F(EmbeddedSong, TheSongSourceCompilesToTheEmbeddedBytes) {
  // ZEB_EMBEDDED_SONG is the song source path supplied to the build. Any compile error fails the
  // test, while warnings are checked on their own below.
  const song::CompileResult result = song::CompileSongFile(ZEB_EMBEDDED_SONG);
  for (const song::Diagnostic& d : result.errors) ADD_FAILURE() << d.Describe();
  // Its drums play at 199 % (fill volume=255), the one thing it is warned about.
  for (const song::Diagnostic& d : result.warnings)
    EXPECT_NE(d.message.find("above 100 %"), std::string::npos) << d.Describe();
  // The compiled module must equal the embedded bytes exactly, so the source and the embedded
  // module cannot drift apart.
  EXPECT_TRUE(result.module == module);
}

}  // namespace embedded_song_test
}  // namespace zeb
