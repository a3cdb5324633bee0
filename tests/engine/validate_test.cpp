/*
 * Runs ValidateModule on written modules, some damaged by hand, and checks validity, total frames
 * and each problem's byte offset, machine (-1 for none) and message. Table cases damage a fresh
 * base module and inspect only the first problem. Other tests cover the track-count limit, the
 * song-length cap, a reversed window and several problems at once.
 */
#include "engine/validate.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/limits.h"
#include "engine/module_format.h"
#include "machines/effects/delay.h"
#include "machines/sampler/sampler_machine.h"
#include "machines/synth/synth_machine.h"
#include "tests/fixtures.h"

namespace zeb {
namespace validate_test {

// Master, a one-track synth and a delay; synth -> delay -> master.
ModuleDesign BaseDesign() {
  ModuleDesign design = test::MinimalDesign(8);
  MachineDesign synth;
  synth.type = kSynth;
  synth.trackCount = 1;
  synth.rows = {Row(30, 255), Row(30, 255)};
  MachineDesign delay;
  delay.type = kDelay;
  delay.rows = {Row(10, 1)};
  design.machines.insert(design.machines.end(), {synth, delay});
  design.connections = {{1, 2, 255}, {2, 0, 128}};
  return design;
}

// Offsets in BaseDesign's module: header 12 + 6 + 6 = 24; master 5 bytes at 24;
// synth head at 29, its pattern at 36 (60 bytes); delay head at 96.
constexpr size_t kOrder = 14, kConnections = 18, kMasterAt = 24, kSynthHead = 29, kDelayHead = 96;

// One damage case: damage edits the module bytes, and offset, machine and a message substring
// describe the first problem the validator must report.
struct Case {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> damage;
  size_t offset;
  int machine;
  const char* message;
};

TEST(Validate, TheBaseModuleIsValid) {
  const std::vector<uint8_t> module = WriteModule(BaseDesign());
  // 96 plus the delay's 7-byte head plus its one row of 10 columns, which pins the offsets named
  // above.
  ASSERT_EQ(module.size(), kDelayHead + 7 + 10);
  const ValidationReport report = ValidateModule(module);
  // gtest builds the streamed text only on failure, so problems.front() is read only when a
  // problem exists.
  EXPECT_TRUE(report.Valid()) << report.problems.front().Describe(module);
  // 8 ticks of 2646000 / (4 x 170) = 3891 frames after truncation.
  EXPECT_EQ(report.facts.totalFrames, 8 * 3891);
}

TEST(Validate, RejectsEachMalformedModuleWithOffsetAndMachine) {
  // Tick length is 2646000 / (ticks per beat x beats per minute), truncated: 1 x 20 gives 132300
  // and 1 x 29 gives 91241. In the header case the master's bytes are set to 255 so that only the
  // header decides the tempo. A connection count of 90 needs 90 x 3 = 270 bytes.
  const Case cases[] = {
      {"short header", [](auto& m) { m.resize(9); }, 0, -1, "module ends at byte 9, but the header needs 11 bytes"},
      {"no machines", [](auto& m) { m[10] = 0; }, 10, -1, "machine count is 0"},
      {"machine count beyond the file", [](auto& m) { m[10] = 200; }, 11, -1, "module ends at byte"},
      {"connection count beyond the file", [](auto& m) { m[17] = 90; }, 18, -1, "needs 270 bytes"},
      {"truncated pattern", [](auto& m) { m.resize(90); }, 36, 1, "but the pattern needs 60 bytes"},
      {"truncated section head", [](auto& m) { m.resize(kDelayHead + 3); }, kDelayHead, 2, "section head"},
      {"trailing bytes", [](auto& m) { m.push_back(0); }, kDelayHead + 17, -1, "1 trailing bytes"},
      {"type without machine", [](auto& m) { m[12] = 7; }, 12, 1, "type code 7 has no machine"},
      {"slot 0 not the master", [](auto& m) { m[11] = kDelay; }, 11, 0, "slot 0 must hold the master"},
      {"second master", [](auto& m) { m[13] = kMaster; }, 13, 2, "master may stand only in slot 0"},
      {"order index out of range", [](auto& m) { m[kOrder] = 3; }, kOrder, -1, "names machine 3, but there are 3"},
      {"order visits the master", [](auto& m) { std::swap(m[kOrder + 1], m[kOrder + 2]); }, kOrder + 1, 0,
       "visits machine 0, the master"},
      {"connection source out of range", [](auto& m) { m[kConnections] = 9; }, kConnections, -1,
       "connection 0 comes from machine 9"},
      {"connection destination out of range", [](auto& m) { m[kConnections + 4] = 3; }, kConnections + 4, -1,
       "connection 1 leads to machine 3"},
      {"header bpm 0", [](auto& m) { m[4] = 0; }, 4, -1, "beats per minute is 0"},
      {"header tpb 0", [](auto& m) { m[5] = 0; }, 5, -1, "ticks per beat is 0"},
      {"master tpb 0", [](auto& m) { m[kMasterAt + 3] = 0; }, kMasterAt + 3, 0, "sets ticks per beat to 0"},
      {"master bpm 0", [](auto& m) { m[kMasterAt + 4] = 0; }, kMasterAt + 4, 0, "sets beats per minute to 0"},
      {"header tick too long", [](auto& m) { m[4] = 20, m[5] = 1, m[kMasterAt + 3] = 255, m[kMasterAt + 4] = 255; }, 5,
       -1, "a tick of 132300 frames"},
      {"master tick too long", [](auto& m) { m[kMasterAt + 3] = 1, m[kMasterAt + 4] = 29; }, kMasterAt + 3, 0,
       "makes a tick of 91241 frames"},
      {"synth with 11 tracks", [](auto& m) { m[kSynthHead + 6] = 11; }, kSynthHead + 6, 1,
       "track count 11 is above 10"},
  };
  // Each case damages its own fresh copy, so no two damages combine.
  for (const Case& c : cases) {
    std::vector<uint8_t> module = WriteModule(BaseDesign());
    c.damage(module);
    const ValidationReport report = ValidateModule(module);
    ASSERT_FALSE(report.Valid()) << c.name;
    const ModuleProblem& p = report.problems.front();
    EXPECT_EQ(p.offset, c.offset) << c.name << ": " << p.message;
    EXPECT_EQ(p.machine, c.machine) << c.name << ": " << p.message;
    EXPECT_NE(p.message.find(c.message), std::string::npos) << c.name << ": " << p.message;
  }
}

TEST(Validate, SamplerTrackCountAboveTenIsRejected) {
  ModuleDesign design = test::MinimalDesign(1);
  MachineDesign sampler;
  sampler.type = kSampler;
  sampler.trackCount = 255;
  design.machines.push_back(sampler);
  const std::vector<uint8_t> module = WriteModule(design);
  const ValidationReport report = ValidateModule(module);
  ASSERT_FALSE(report.Valid());
  // Header, two types, two order entries and an empty connection list end at 16. The master takes
  // 5 bytes, and the track count is the seventh byte of the sampler's head.
  EXPECT_EQ(report.problems.front().Describe(module), "byte 27: machine 1 (sampler): track count 255 is above 10");
}

TEST(Validate, SongLengthIsCappedAtWhatAWavCanDescribe) {
  // Ticks of 40 frames (255 x 255): 26,843,545 of them are 1,073,741,800
  // frames, one more passes the 1,073,741,814 a WAV's data size can hold.
  ModuleDesign design = test::MinimalDesign(26843545);
  design.beatsPerMinute = 255;
  design.ticksPerBeat = 255;
  design.machines[0].rows = {{255, 255, 255}};
  std::vector<uint8_t> module = WriteModule(design);
  const ValidationReport longest = ValidateModule(module);
  ASSERT_TRUE(longest.Valid()) << longest.problems.front().Describe(module);
  EXPECT_EQ(longest.facts.totalFrames, 1073741800);
  EXPECT_LE(longest.facts.totalFrames, kMaxSongFrames);

  // Raising the lowest length byte makes 26843546 ticks of 40 frames each.
  module[HeaderLayout::kSongLength] += 1;
  const ValidationReport tooLong = ValidateModule(module);
  ASSERT_EQ(tooLong.problems.size(), 1u);
  EXPECT_EQ(tooLong.problems.front().Describe(module),
            "byte 6: song length 26843546 ticks renders 1073741840 frames, more than the 1073741814 (6 h 45 min) a "
            "song may have");

  // A negative length renders nothing and is valid.
  module[HeaderLayout::kSongLength + 3] = 0x80;
  // Byte kSongLength + 3 is the top byte of the little-endian length, so 0x80 sets its sign bit.
  EXPECT_TRUE(ValidateModule(module).Valid());
}

TEST(Validate, ReversedWindowIsNotMalformed) {
  ModuleDesign design = BaseDesign();
  design.machines[1].firstActiveTick = 9;
  design.machines[1].lastActiveTick = 2;
  EXPECT_TRUE(ValidateModule(WriteModule(design)).Valid());
}

TEST(Validate, ReportsEveryIndependentProblem) {
  std::vector<uint8_t> module = WriteModule(BaseDesign());
  module[4] = 0;
  module[kConnections] = 9;
  module[kOrder] = 5;
  // Header tempo, the first connection's source and the first order entry each yield their own
  // problem, so validation goes on past the first one.
  EXPECT_EQ(ValidateModule(module).problems.size(), 3u);
}

}  // namespace validate_test
}  // namespace zeb
