// Malformed modules through the command line: each is refused by
// `zeb validate` and by `zeb render` with its own message and exit code 1,
// and rendering it writes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/limits.h"
#include "engine/module_format.h"
#include "engine/validate.h"
#include "machines/effects/delay.h"
#include "machines/effects/reverb.h"
#include "machines/sampler/sampler_machine.h"
#include "machines/sampler/wave_block.h"
#include "machines/synth/synth_machine.h"
#include "tests/fixtures.h"

namespace zeb {
namespace malformed_module_test {

// One GSM block (320 samples) of a triangle wave.
WaveEntry OneBlockWave(uint8_t slot) {
  // Samples ramp from -8000 up to 7600 in steps of 400 and repeat every 40 samples; 320 samples
  // are one GSM block.
  std::vector<int16_t> pcm(320);
  for (size_t j = 0; j < pcm.size(); ++j) pcm[j] = static_cast<int16_t>(400 * static_cast<int>(j % 40) - 8000);
  return EncodeWave(slot, 22050, pcm);
}

// Master, a one-track synth feeding a delay, and last a one-track sampler
// with two one-block waves; 4 ticks at 170 x 4.
ModuleDesign BaseDesign() {
  // MinimalDesign(4) gives the master and a 4-tick song; every offset in namespace at assumes
  // exactly this design.
  ModuleDesign design = test::MinimalDesign(4);
  MachineDesign synth;
  synth.type = kSynth;
  synth.trackCount = 1;
  Row first(30, 255);
  first[0] = 1;
  first[29] = 0x41;
  // One track gives 29 + 1 = 30 columns, so each synth row is 30 bytes and its two rows make the
  // 60-byte pattern at byte 41.
  synth.rows = {first, Row(30, 255)};
  MachineDesign delay;
  delay.type = kDelay;
  delay.rows = {{200, 200, 100, 100, 10, 12, 0, 0, 80, 80}};
  MachineDesign sampler;
  sampler.type = kSampler;
  sampler.trackCount = 1;
  sampler.block = WriteWaveBlock({OneBlockWave(0), OneBlockWave(1)});
  sampler.rows = {{65, 0, 128, 255, 255}, {65, 1, 128, 255, 255}};
  design.machines.insert(design.machines.end(), {synth, delay, sampler});
  // Each connection is three bytes, from, to and gain: the synth feeds the delay, and the delay
  // and the sampler feed the master.
  design.connections = {{1, 2, 255}, {2, 0, 128}, {3, 0, 200}};
  return design;
}

// Where everything lies in BaseDesign's module.
namespace at {
// Bytes 0 to 3 hold the magic, 4 and 5 the tempo, 6 to 9 the 32-bit song length, then the machine
// count. With 4 machines the four type bytes and four order bytes end at 18, and three 3-byte
// connections fill 20 to 28.
constexpr size_t kBpm = 4, kTpb = 5, kSongLength = 6, kMachineCount = 10, kTypes = 11, kOrder = 15,
                 kConnectionCount = 19, kConnections = 20;
// The master section is a 16-bit row count at 29 and one 3-byte row of volume, ticks per beat and
// beats per minute, which the tempo cases damage at +3 and +4.
constexpr size_t kMaster = 29;    // row count, then one row of 3
// Section heads are 7 bytes: two 16-bit window ticks at +0 and +2, a 16-bit row count at +4 and
// the track count at +6.
constexpr size_t kSynth = 34;     // head; pattern of 2 x 30 at 41
constexpr size_t kDelay = 101;    // head; pattern of 10 at 108
constexpr size_t kSampler = 118;  // head; wave count at 125
constexpr size_t kWaveCount = 125;
// A wave entry head holds the slot at +0, the stored size at +1, the decoded length at +5 and the
// format from +9, whose sample rate sits at +13; 126 + 29 + 65 = 220 starts the next entry.
constexpr size_t kEntry0 = 126;          // head of 29, 65 stored bytes at 155
constexpr size_t kEntry1 = 220;          // head of 29, 65 stored bytes at 249
constexpr size_t kSamplerPattern = 314;  // 2 x 5
constexpr size_t kEnd = 324;
}  // namespace at

// Little-endian, low byte first; a negative value is written as its two's-complement bits.
void PutI32(std::vector<uint8_t>& m, size_t offset, int32_t value) {
  for (int b = 0; b < 4; ++b) m[offset + b] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * b));
}
void PutU16(std::vector<uint8_t>& m, size_t offset, uint16_t value) {
  m[offset] = static_cast<uint8_t>(value);
  m[offset + 1] = static_cast<uint8_t>(value >> 8);
}

using Damage = std::function<void(std::vector<uint8_t>&)>;

Damage Truncate(size_t size) {
  return [size](auto& m) { m.resize(size); };
}
Damage SetByte(size_t offset, uint8_t value) {
  return [=](auto& m) { m[offset] = value; };
}
Damage SetU16(size_t offset, uint16_t value) {
  return [=](auto& m) { PutU16(m, offset, value); };
}
Damage SetI32(size_t offset, int32_t value) {
  return [=](auto& m) { PutI32(m, offset, value); };
}

struct Case {
  const char* name;
  Damage damage;
  const char* problem;  // the first problem, as both commands print it
};

// Runs a command with standard error folded into the output.
int RunZeb(const std::string& arguments, std::string& output) {
  return test::RunCommand(std::string(ZEB_BINARY) + " " + arguments + " 2>&1", &output);
}

// Names of the files in dir, so a test can check that a refused render left no file behind.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

struct Refused {
  std::vector<uint8_t> module;
  std::string problem;
  std::string name;
};

// Both commands refuse each module with its problem and exit code 1, and
// rendering leaves nothing behind. One validate reads them all, as it reads
// any number of files, each reported under its name.
void ExpectRefused(const std::vector<Refused>& modules) {
  const std::string dir = test::TempDir();
  std::string paths;
  for (size_t i = 0; i < modules.size(); ++i) {
    test::WriteFile(dir + "/bad" + std::to_string(i) + ".zeb", modules[i].module);
    paths += " " + dir + "/bad" + std::to_string(i) + ".zeb";
  }
  std::string validated;
  // With every file invalid, the one run must exit 1; each file's lines are then searched for in
  // the shared output.
  EXPECT_EQ(RunZeb("validate" + paths, validated), 1) << validated;
  for (size_t i = 0; i < modules.size(); ++i) {
    const std::string& problem = modules[i].problem;
    SCOPED_TRACE(modules[i].name);
    const std::string path = dir + "/bad" + std::to_string(i) + ".zeb";
    // Each file gets its problem line and an invalid verdict, both prefixed by its path.
    EXPECT_NE(validated.find(path + ": " + problem + "\n"), std::string::npos) << validated;
    EXPECT_NE(validated.find(path + ": invalid"), std::string::npos) << validated;
    std::string output;
    EXPECT_EQ(RunZeb("render -q " + path + " -o " + dir + "/out.wav", output), 1) << output;
    // render prints only the first problem, as one line prefixed by the command name and the path.
    EXPECT_EQ(output, "zeb render: " + path + ": " + problem + "\n");
    // Without -o the output would be named after the module.
    EXPECT_EQ(RunZeb("render -q " + path, output), 1) << output;
    // Both render attempts are checked here, after the run without -o, so neither may have created
    // its output.
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/bad" + std::to_string(i) + ".wav"));
  }
  // Only the bad modules remain: no render left a temporary or partial file.
  EXPECT_EQ(Listing(dir).size(), modules.size());
  std::filesystem::remove_all(dir);
}

void ExpectRefused(const std::vector<uint8_t>& module, const std::string& problem) {
  // The problem text doubles as the trace name.
  ExpectRefused({{module, problem, problem}});
}

// The base module, damaged as each case says.
void ExpectRefused(std::span<const Case> cases) {
  std::vector<Refused> modules;
  for (const Case& c : cases) {
    // Each case starts from a fresh serialization of BaseDesign, so damages never stack.
    std::vector<uint8_t> module = WriteModule(BaseDesign());
    c.damage(module);
    modules.push_back({std::move(module), c.problem, c.name});
  }
  ExpectRefused(modules);
}

TEST(MalformedModule, TheBaseModuleValidatesAndRenders) {
  const std::vector<uint8_t> module = WriteModule(BaseDesign());
  // The module is exactly 324 bytes and its sections and waves lie where namespace at says, so
  // every damaged offset below hits the field its case names.
  ASSERT_EQ(module.size(), at::kEnd);
  const ValidationReport report = ValidateModule(module);
  ASSERT_TRUE(report.Valid()) << report.problems.front().Describe(module);
  ASSERT_EQ(report.facts.sections.size(), 4u);
  EXPECT_EQ(report.facts.sections[1].offset, at::kSynth);
  EXPECT_EQ(report.facts.sections[2].offset, at::kDelay);
  EXPECT_EQ(report.facts.sections[3].offset, at::kSampler);
  ASSERT_EQ(report.facts.waves.size(), 2u);
  EXPECT_EQ(report.facts.waves[0].offset, at::kEntry0);
  EXPECT_EQ(report.facts.waves[1].offset, at::kEntry1);
  EXPECT_EQ(report.facts.sections[3].patternOffset, at::kSamplerPattern);

  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/good.zeb", module);
  std::string output;
  EXPECT_EQ(RunZeb("render -q " + dir + "/good.zeb -o " + dir + "/out.wav", output), 0) << output;
  // A 44-byte header plus 4 ticks of 3891 frames at 4 bytes a frame.
  EXPECT_EQ(std::filesystem::file_size(dir + "/out.wav"), 44u + 4 * 4 * 3891);
  std::filesystem::remove_all(dir);
}

TEST(MalformedModule, TruncatedAtEverySectionBoundary) {
  // Each message reports the start of the piece that does not fit, not the truncation point. The
  // 11-byte header is reported at byte 0 whether the file ends at 0, 4 or 10, and the 9 bytes from
  // byte 11 are 4 types + 4 order entries + 1 count.
  const Case cases[] = {
      {"empty file", Truncate(0), "byte 0: module ends at byte 0, but the header needs 11 bytes from byte 0"},
      {"after the magic", Truncate(4), "byte 0: module ends at byte 4, but the header needs 11 bytes from byte 0"},
      {"before the machine count", Truncate(at::kMachineCount),
       "byte 0: module ends at byte 10, but the header needs 11 bytes from byte 0"},
      {"before the types", Truncate(at::kTypes),
       "byte 11: module ends at byte 11, but the machine types, processing order and connection count needs 9 bytes "
       "from byte 11"},
      {"before the processing order", Truncate(at::kOrder),
       "byte 11: module ends at byte 15, but the machine types, processing order and connection count needs 9 bytes "
       "from byte 11"},
      {"before the connection count", Truncate(at::kConnectionCount),
       "byte 11: module ends at byte 19, but the machine types, processing order and connection count needs 9 bytes "
       "from byte 11"},
      {"before the connections", Truncate(at::kConnections),
       "byte 20: module ends at byte 20, but the connections needs 9 bytes from byte 20"},
      {"inside the connections", Truncate(at::kConnections + 4),
       "byte 20: module ends at byte 24, but the connections needs 9 bytes from byte 20"},
      {"before the master section", Truncate(at::kMaster),
       "byte 29: machine 0 (master): module ends at byte 29, but the master track's row count needs 2 bytes from "
       "byte 29"},
      {"before the master rows", Truncate(at::kMaster + 2),
       "byte 31: machine 0 (master): module ends at byte 31, but the master track needs 3 bytes from byte 31"},
      {"before the synth section", Truncate(at::kSynth),
       "byte 34: machine 1 (synth): module ends at byte 34, but the section head needs 7 bytes from byte 34"},
      {"inside the synth head", Truncate(at::kSynth + 6),
       "byte 34: machine 1 (synth): module ends at byte 40, but the section head needs 7 bytes from byte 34"},
      {"before the synth pattern", Truncate(at::kSynth + 7),
       "byte 41: machine 1 (synth): module ends at byte 41, but the pattern needs 60 bytes from byte 41"},
      {"before the delay section", Truncate(at::kDelay),
       "byte 101: machine 2 (delay): module ends at byte 101, but the section head needs 7 bytes from byte 101"},
      {"before the delay pattern", Truncate(at::kDelay + 7),
       "byte 108: machine 2 (delay): module ends at byte 108, but the pattern needs 10 bytes from byte 108"},
      {"before the sampler section", Truncate(at::kSampler),
       "byte 118: machine 3 (sampler): module ends at byte 118, but the section head needs 7 bytes from byte 118"},
      {"before the wave block", Truncate(at::kWaveCount),
       "byte 125: machine 3 (sampler): module ends at byte 125, but the wave count needs 1 bytes from byte 125"},
      {"before the first wave entry", Truncate(at::kEntry0),
       "byte 126: machine 3 (sampler): module ends at byte 126, but a wave entry head needs 29 bytes from byte 126"},
      {"inside the first wave entry head", Truncate(at::kEntry0 + 9),
       "byte 126: machine 3 (sampler): module ends at byte 135, but a wave entry head needs 29 bytes from byte 126"},
      {"before the first wave's stored bytes", Truncate(at::kEntry0 + 29),
       "byte 155: machine 3 (sampler): module ends at byte 155, but a wave's stored bytes needs 65 bytes from byte "
       "155"},
      {"before the second wave entry", Truncate(at::kEntry1),
       "byte 220: machine 3 (sampler): module ends at byte 220, but a wave entry head needs 29 bytes from byte 220"},
      {"inside the second wave's stored bytes", Truncate(at::kEntry1 + 29 + 64),
       "byte 249: machine 3 (sampler): module ends at byte 313, but a wave's stored bytes needs 65 bytes from byte "
       "249"},
      {"before the sampler pattern", Truncate(at::kSamplerPattern),
       "byte 314: machine 3 (sampler): module ends at byte 314, but the pattern needs 10 bytes from byte 314"},
      {"one byte short", Truncate(at::kEnd - 1),
       "byte 314: machine 3 (sampler): module ends at byte 323, but the pattern needs 10 bytes from byte 314"},
  };
  ExpectRefused(cases);
}

TEST(MalformedModule, CountsBeyondWhatTheFileHolds) {
  // Needed sizes are counts times entry sizes: 200 machines need 200 + 200 + 1 = 401 bytes, 120
  // connections 360, 400 master rows 1200, 65535 synth rows of 30 bytes 1966050, and 3 sampler
  // rows of 5 bytes 15 from byte 314. A third wave entry would start at 314. The last case adds
  // INT32_MAX to offset 155, past the 32-bit range, and the message still states the full need.
  const Case cases[] = {
      {"machine count", SetByte(at::kMachineCount, 200),
       "byte 11: module ends at byte 324, but the machine types, processing order and connection count needs 401 "
       "bytes from byte 11"},
      {"connection count", SetByte(at::kConnectionCount, 120),
       "byte 20: module ends at byte 324, but the connections needs 360 bytes from byte 20"},
      {"master rows", SetU16(at::kMaster, 400),
       "byte 31: machine 0 (master): module ends at byte 324, but the master track needs 1200 bytes from byte 31"},
      {"synth rows", SetU16(at::kSynth + 4, 65535),
       "byte 41: machine 1 (synth): module ends at byte 324, but the pattern needs 1966050 bytes from byte 41"},
      {"delay rows", SetU16(at::kDelay + 4, 30),
       "byte 108: machine 2 (delay): module ends at byte 324, but the pattern needs 300 bytes from byte 108"},
      {"sampler rows", SetU16(at::kSampler + 4, 3),
       "byte 314: machine 3 (sampler): module ends at byte 324, but the pattern needs 15 bytes from byte 314"},
      {"wave count", SetByte(at::kWaveCount, 3),
       "byte 314: machine 3 (sampler): module ends at byte 324, but a wave entry head needs 29 bytes from byte 314"},
      {"stored size", SetI32(at::kEntry1 + 1, 1 << 30),
       "byte 249: machine 3 (sampler): module ends at byte 324, but a wave's stored bytes needs 1073741824 bytes from "
       "byte 249"},
      {"largest stored size", SetI32(at::kEntry0 + 1, INT32_MAX),
       "byte 155: machine 3 (sampler): module ends at byte 324, but a wave's stored bytes needs 2147483647 bytes from "
       "byte 155"},
  };
  ExpectRefused(cases);
}

TEST(MalformedModule, IndicesOutOfRange) {
  // Type codes 7 and 200 both count as having no machine; kDelay is type 5, the code the slot-0
  // message names. Order entry 255 is refused as out of range like 4. The swap moves the order's
  // last entry, which the message shows is machine 0, into entry 0. The connection bytes at +3 and
  // +7 are connection 1's source and connection 2's destination. Slot checks take their range from
  // the entry count, so 10 and 255 get the same bound of 0 to 1, and a repeated slot is reported
  // at the second entry naming it.
  const Case cases[] = {
      {"type code without a machine", SetByte(at::kTypes + 2, 7), "byte 13: machine 2: type code 7 has no machine"},
      {"type code beyond the table", SetByte(at::kTypes + 1, 200), "byte 12: machine 1: type code 200 has no machine"},
      {"slot 0 not the master", SetByte(at::kTypes, kDelay),
       "byte 11: machine 0 (delay): slot 0 must hold the master (type 0), not type 5"},
      {"processing order entry", SetByte(at::kOrder, 4),
       "byte 15: processing order entry 0 names machine 4, but there are 4 machines"},
      {"processing order entry 255", SetByte(at::kOrder + 3, 255),
       "byte 18: processing order entry 3 names machine 255, but there are 4 machines"},
      {"processing order visits the master", [](auto& m) { std::swap(m[at::kOrder], m[at::kOrder + 3]); },
       "byte 15: machine 0 (master): processing order entry 0 visits machine 0, the master"},
      {"connection source", SetByte(at::kConnections + 3, 4),
       "byte 23: connection 1 comes from machine 4, but there are 4 machines"},
      {"connection destination", SetByte(at::kConnections + 7, 255),
       "byte 27: connection 2 leads to machine 255, but there are 4 machines"},
      {"wave slot beyond the entries", SetByte(at::kEntry1, 2),
       "byte 220: machine 3 (sampler): wave entry 1 names slot 2; the 2 entries must name slots 0 to 1"},
      {"wave slot beyond the ten slots", SetByte(at::kEntry0, 10),
       "byte 126: machine 3 (sampler): wave entry 0 names slot 10; the 2 entries must name slots 0 to 1"},
      {"wave slot 255", SetByte(at::kEntry0, 255),
       "byte 126: machine 3 (sampler): wave entry 0 names slot 255; the 2 entries must name slots 0 to 1"},
      {"wave slot named twice", SetByte(at::kEntry1, 0),
       "byte 220: machine 3 (sampler): wave entry 1 names slot 0 a second time"},
  };
  ExpectRefused(cases);
}

TEST(MalformedModule, WaveBlocksWithBadSizes) {
  // Each size error points at its field within the entry: stored size at +1 (127), decoded length
  // at +5 (131, 225), format tag at +9 (229) and sample rate at +13 (139). A one-block decoded
  // length must lie in 320 to 640: below that range it is compared with the block's 320 samples,
  // above it with its 640 decoded bytes.
  const Case cases[] = {
      {"negative stored size", SetI32(at::kEntry0 + 1, -65),
       "byte 127: machine 3 (sampler): wave entry 0 has a negative stored size -65"},
      {"stored size not whole blocks",
       [](auto& m) {
         // Entry 0 keeps 64 of its bytes; the module stays consistent after it.
         PutI32(m, at::kEntry0 + 1, 64);
         // Removing the last stored byte of entry 0 keeps entry 1 exactly 64 stored bytes after
         // entry 0's head, so the block count is the only problem.
         m.erase(m.begin() + at::kEntry1 - 1);
       },
       "byte 127: machine 3 (sampler): wave entry 0 stores 64 bytes, not a whole number of 65-byte blocks"},
      {"decoded length too short for the blocks", SetI32(at::kEntry0 + 5, 319),
       "byte 131: machine 3 (sampler): wave entry 0: decoded length 319 cannot hold the 320 samples of its 1 blocks"},
      {"negative decoded length", SetI32(at::kEntry1 + 5, -640),
       "byte 225: machine 3 (sampler): wave entry 1: decoded length -640 cannot hold the 320 samples of its 1 blocks"},
      {"decoded length beyond what the blocks decode to", SetI32(at::kEntry0 + 5, 641),
       "byte 131: machine 3 (sampler): wave entry 0: decoded length 641 is more than the 640 bytes its 1 blocks decode "
       "to"},
      {"largest decoded length", SetI32(at::kEntry1 + 5, INT32_MAX),
       "byte 225: machine 3 (sampler): wave entry 1: decoded length 2147483647 is more than the 640 bytes its 1 blocks "
       "decode to"},
      {"more waves than slots", SetByte(at::kWaveCount, 11),
       "byte 125: machine 3 (sampler): wave count 11 is above the 10 wave slots"},
      {"not GSM", SetByte(at::kEntry1 + 9, 1),
       "byte 229: machine 3 (sampler): wave entry 1 is not GSM 6.10 mono (tag 1, 1 channels, block align 65, 320 "
       "samples per block)"},
      {"sample rate 0", SetI32(at::kEntry0 + 13, 0), "byte 139: machine 3 (sampler): wave entry 0 has sample rate 0"},
  };
  ExpectRefused(cases);
}

TEST(MalformedModule, TempoZeroAndTrackCountsBeyondTen) {
  // The header tempo bytes sit at 4 and 5; the master row starts at 31, after its row count, so +3
  // and +4 are its ticks per beat and beats per minute. Track counts are read from head byte +6;
  // 11 is the smallest value refused and 255 the largest.
  const Case cases[] = {
      {"header beats per minute 0", SetByte(at::kBpm, 0), "byte 4: beats per minute is 0"},
      {"header ticks per beat 0", SetByte(at::kTpb, 0), "byte 5: ticks per beat is 0"},
      {"master track ticks per beat 0", SetByte(at::kMaster + 3, 0),
       "byte 32: machine 0 (master): master track row 0 sets ticks per beat to 0"},
      {"master track beats per minute 0", SetByte(at::kMaster + 4, 0),
       "byte 33: machine 0 (master): master track row 0 sets beats per minute to 0"},
      {"synth with 11 tracks", SetByte(at::kSynth + 6, 11), "byte 40: machine 1 (synth): track count 11 is above 10"},
      {"synth with 255 tracks", SetByte(at::kSynth + 6, 255),
       "byte 40: machine 1 (synth): track count 255 is above 10"},
      {"sampler with 11 tracks", SetByte(at::kSampler + 6, 11),
       "byte 124: machine 3 (sampler): track count 11 is above 10"},
      {"sampler with 255 tracks", SetByte(at::kSampler + 6, 255),
       "byte 124: machine 3 (sampler): track count 255 is above 10"},
  };
  ExpectRefused(cases);
}

TEST(MalformedModule, BeyondTheResourceLimits) {
  // A song whose render no WAV can describe: 2^31 - 1 ticks of 3,891 frames.
  std::vector<uint8_t> endless = WriteModule(BaseDesign());
  // INT32_MAX ticks x 3891 frames = 8355858870477 frames, far above the limit in the message.
  PutI32(endless, at::kSongLength, INT32_MAX);
  ExpectRefused(endless,
                "byte 6: song length 2147483647 ticks renders 8355858870477 frames, more than the 1073741814 "
                "(6 h 45 min) a song may have");

  // The master and 254 reverbs: every reverb holds eight two-second lines,
  // and the 30th takes the engine past 256 MiB.
  ModuleDesign reverbs = test::MinimalDesign(4);
  MachineDesign reverb;
  reverb.type = kReverb;
  reverb.rows = {{254, 106, 237, 15, 32}};
  reverbs.machines.resize(255, reverb);
  // Every reverb connects straight to the master: 254 connections.
  for (uint8_t i = 1; i < 255; ++i) reverbs.connections.push_back({i, 0, 255});
  const std::vector<uint8_t> module = WriteModule(reverbs);
  const ValidationReport report = ValidateModule(module);
  ASSERT_EQ(report.problems.size(), 1u);
  const ModuleProblem& problem = report.problems.front();
  const size_t sections = HeaderLayout::Sections(255, 254);
  // The master section is 5 bytes (row count and one row) and each reverb 7 head bytes plus one
  // 5-byte row, so machine 30's head starts 5 + 29 x 12 = 353 bytes past the start of the
  // sections; the problem is placed on that head.
  EXPECT_EQ(problem.offset, sections + 5 + 29 * 12);
  EXPECT_EQ(problem.machine, 30);
  // The command-line message must equal the report's own Describe text.
  ExpectRefused(module, problem.Describe(module));
  EXPECT_NE(problem.message.find("with this machine the engine would allocate"), std::string::npos);
  EXPECT_NE(problem.message.find("more than the 268435456 a module may use"), std::string::npos);
}

TEST(MalformedModule, ReversedActivityWindowStillRenders) {
  // A generator whose window is reversed never runs unless fed: not malformed.
  std::vector<uint8_t> module = WriteModule(BaseDesign());
  // The window's two ticks become 9 then 2, so its end lies before its start.
  PutU16(module, at::kSynth, 9);
  PutU16(module, at::kSynth + 2, 2);
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/reversed.zeb", module);
  std::string output;
  EXPECT_EQ(RunZeb("validate " + dir + "/reversed.zeb", output), 0) << output;
  EXPECT_EQ(RunZeb("render -q " + dir + "/reversed.zeb -o " + dir + "/out.wav", output), 0) << output;
  EXPECT_EQ(std::filesystem::file_size(dir + "/out.wav"), 44u + 4 * 4 * 3891);
  std::filesystem::remove_all(dir);
}

TEST(MalformedModule, FilesLargerThanAModuleMayBeAreRefused) {
  const std::string dir = test::TempDir();
  // A sparse file claims its size without taking the disk; a device never ends.
  const std::string huge = dir + "/huge.zeb";
  // The comma expression first writes an empty file, then yields its path so resize_file can grow
  // it to one byte past the limit.
  std::filesystem::resize_file((test::WriteFile(huge, {}), huge), kMaxModuleFileBytes + 1);
  const std::string limit = std::to_string(kMaxModuleFileBytes);
  for (const std::string& path : {huge, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    std::string output;
    EXPECT_EQ(RunZeb("validate " + path, output), 1) << output;
    // Both commands print the same sentence about the size, with no byte offset and no problem.
    EXPECT_EQ(output, "zeb validate: " + path + " is larger than the " + limit + " bytes a module may have\n");
    EXPECT_EQ(RunZeb("render -q " + path + " -o " + dir + "/out.wav", output), 1) << output;
    EXPECT_EQ(output, "zeb render: " + path + " is larger than the " + limit + " bytes a module may have\n");
  }
  // Only the oversized module remains, so neither render created out.wav.
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"huge.zeb"});
  std::filesystem::remove_all(dir);
}

}  // namespace malformed_module_test
}  // namespace zeb
