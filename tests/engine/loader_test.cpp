/*
 * Checks that a written module loads into the engine state its bytes describe: tempo, song length,
 * the master track's rows, one machine per section with its rows and activity window, connection
 * gains and zeroed buffers. Each test builds a ModuleDesign, serializes it with WriteModule, and
 * then starts a test engine, calls LoadSong directly or asks validation for its frame counts. The
 * master-track tests step BeginTick or read the tempo map to see each row take effect in its own
 * tick.
 */
#include <gtest/gtest.h>

#include "engine/mixer.h"
#include "engine/module_format.h"
#include "engine/validate.h"
#include "machines/effects/delay.h"
#include "machines/effects/distortion.h"
#include "machines/sampler/sampler_machine.h"
#include "machines/synth/synth_machine.h"
#include "tests/fixtures.h"

namespace zeb {
namespace loader_test {

// A syntactically valid GSM wave entry of `blocks` blocks (the bytes need not decode).
std::vector<uint8_t> WaveEntry(uint8_t slot, int blocks) {
  // Each block stores 65 bytes and decodes to 640. The entry head is one slot byte, two
  // little-endian 32-bit sizes and a 20-byte format, 29 bytes in all, as the size sum below
  // counts.
  const int32_t stored = 65 * blocks, decoded = 640 * blocks;
  std::vector<uint8_t> e = {slot};
  for (int32_t v : {stored, decoded})
    for (int s = 0; s < 32; s += 8) e.push_back(static_cast<uint8_t>(v >> s));
  const uint8_t format[20] = {49, 0, 1, 0, 0x22, 0x56, 0, 0, 0x7E, 0x11, 0, 0, 65, 0, 0, 0, 2, 0, 0x40, 0x01};
  e.insert(e.end(), format, format + 20);
  e.insert(e.end(), static_cast<size_t>(stored), 0x5A);
  return e;
}

TEST(Loader, ReadsHeaderSectionsAndWindowsInOrder) {
  ModuleDesign design = test::MinimalDesign(7);
  design.beatsPerMinute = 120;
  design.ticksPerBeat = 6;
  design.machines[0].rows = {{200, 255, 255}, {255, 3, 255}};
  MachineDesign sampler;
  sampler.type = kSampler;
  sampler.trackCount = 2;
  sampler.firstActiveTick = 5;
  sampler.lastActiveTick = 9;
  sampler.block = {2};
  // Slots are written out of order, 1 then 0, with 2 and 1 blocks; the leading byte 2 is the wave
  // count.
  for (uint8_t slot : {1, 0}) {
    const std::vector<uint8_t> entry = WaveEntry(slot, slot + 1);
    sampler.block.insert(sampler.block.end(), entry.begin(), entry.end());
  }
  sampler.rows = {Row(10, 1), Row(10, 2), Row(10, 3)};
  MachineDesign synth;
  synth.type = kSynth;
  synth.trackCount = 2;  // 29 + 2 columns
  synth.firstActiveTick = 128;
  synth.lastActiveTick = 2688;
  synth.rows = {Row(31, 255)};
  MachineDesign distortion;
  distortion.type = kDistortion;
  distortion.trackCount = 7;  // its per-track count is 0: still 3 columns
  distortion.rows = {{90, 3, 12}, {1, 2, 3}};
  design.machines.insert(design.machines.end(), {sampler, synth, distortion});
  design.connections = {{1, 0, 255}, {2, 3, 68}, {3, 0, 255}};
  const std::vector<uint8_t> module = WriteModule(design);
  // 12 + 2N + 3M header, master 2 + 3R, sampler 7 + B + R x 10, synth 7 + 31, distortion 7 + 2 x 3.
  const size_t block = 1 + (29 + 65 * 2) + (29 + 65);
  // Worked: header 12 + 8 + 9 = 29, master 2 + 6 = 8, wave block 1 + 159 + 94 = 254 so the sampler
  // takes 291, the synth 38 and the distortion 13, 379 bytes in all.
  ASSERT_EQ(module.size(), 12 + 8 + 9 + (2 + 6) + (7 + block + 30) + (7 + 31) + (7 + 6));

  const auto engine = test::StartTestEngine(module);
  EXPECT_EQ(engine->bpm, 120);
  EXPECT_EQ(engine->tpb, 6);
  // Samples per tick are 2646000 / (bpm x tpb); 120 x 6 = 720 gives 3675.
  EXPECT_EQ(engine->samplesPerTick, 2646000 / 720);
  EXPECT_EQ(engine->songLength, 7);
  EXPECT_EQ(engine->machineCount, 4);
  EXPECT_EQ(engine->connectionCount, 3);
  EXPECT_EQ(engine->masterTrack.rowCount, 2);
  EXPECT_EQ(engine->masterTrack.volume[0], 200);
  EXPECT_EQ(engine->masterTrack.ticksPerBeat[1], 3);
  // Slot 0 gets no machine object; the master's rows are held in masterTrack instead.
  EXPECT_EQ(engine->machines[0], nullptr);
  for (int i = 1; i < 4; ++i) ASSERT_NE(engine->machines[i], nullptr) << i;
  EXPECT_EQ(engine->machines[1]->rowCount, 3);
  EXPECT_EQ(engine->machines[3]->rowCount, 2);
  EXPECT_EQ(engine->firstActiveTick[1], 5);
  EXPECT_EQ(engine->lastActiveTick[1], 9);
  EXPECT_EQ(engine->firstActiveTick[2], 128);
  EXPECT_EQ(engine->lastActiveTick[2], 2688);
  // The views point into the song's own copy of the module.
  EXPECT_EQ(engine->processingOrder, engine->module.data() + 15);
  EXPECT_EQ(engine->Connection(1, 2), 68);
}

TEST(Loader, AfterStartUpEveryBufferAndFlagIsZero) {
  ModuleDesign design = test::MinimalDesign(1);
  MachineDesign delay;
  delay.type = kDelay;
  delay.rows = {Row(10, 1)};
  design.machines.push_back(delay);
  const auto engine = test::StartTestEngine(WriteModule(design));
  ASSERT_EQ(engine->machineBufferStorage.size(), 2u * 2 * 88200);
  for (float v : engine->machineBufferStorage) ASSERT_EQ(v, 0.0f);
  for (int32_t flag : engine->inputFlags) EXPECT_EQ(flag, 0);
}

TEST(Loader, TypeWithoutMachineConsumesNoBytes) {
  // LoadSong itself trusts the module; validation keeps such modules out.
  ModuleDesign design = test::MinimalDesign(1);
  MachineDesign unknown;
  unknown.type = 7;
  MachineDesign delay;
  delay.type = kDelay;
  delay.firstActiveTick = 11;
  delay.rows = {Row(10, 1)};
  design.machines.insert(design.machines.end(), {unknown, delay});
  design.processingOrder = {2, 1, 0};
  Engine engine;
  engine.module = WriteModule(design);
  // LoadSong runs on the raw bytes without validation. Slot 1's unknown type leaves it empty, and
  // the delay still reading its window of 11 shows its section was found where the loader expected
  // it.
  LoadSong(engine);
  EXPECT_EQ(engine.machines[1], nullptr);
  ASSERT_NE(engine.machines[2], nullptr);
  EXPECT_EQ(engine.firstActiveTick[2], 11);
}

TEST(MasterTrack, RowsApplyInTheirOwnTickAndStopAtTheEnd) {
  ModuleDesign design = test::MinimalDesign(5);
  design.machines[0].rows = {{255, 255, 255}, {100, 255, 255}, {255, 2, 210}};
  const auto engine = test::StartTestEngine(WriteModule(design));
  struct Expect {
    int masterVolume, tpb, bpm, samplesPerTick;
  };
  // Row j takes effect in tick j, and past the last row the values of row 2 hold. A row of all 255
  // leaves the volume at 254; tick 0 gives 2646000 / (170 x 4) = 3891 frames and row 2's 210 x 2
  // gives 6300.
  const Expect expected[] = {
      {254, 4, 170, 3891}, {100, 4, 170, 3891}, {100, 2, 210, 6300}, {100, 2, 210, 6300}, {100, 2, 210, 6300}};
  for (int j = 0; j < 5; ++j) {
    BeginTick(*engine);
    EXPECT_EQ(engine->songPosition, j + 1);
    EXPECT_EQ(engine->masterVolume, expected[j].masterVolume) << j;
    EXPECT_EQ(engine->tpb, expected[j].tpb) << j;
    EXPECT_EQ(engine->bpm, expected[j].bpm) << j;
    EXPECT_EQ(engine->samplesPerTick, expected[j].samplesPerTick) << j;
  }
}

TEST(MasterTrack, FramesFollowTheTempoRowsForTheSongLength) {
  ModuleDesign design = test::MinimalDesign(4);
  design.machines[0].rows = {
      {255, 255, 255}, {255, 2, 255}, {255, 255, 255}, {255, 255, 255}, {255, 1, 1}};  // beyond the song: never taken
  const std::vector<uint8_t> module = WriteModule(design);
  const ValidationReport report = ValidateModule(module);
  ASSERT_TRUE(report.Valid());
  // Tick 0 runs at 170 x 4 (3891 frames). Row 1 sets ticks per beat to 2, so ticks 1 to 3 take
  // 2646000 / 340 = 7782 each. Row 4 would set 1 x 1, but the song ends after 4 ticks, so the
  // longest tick stays 7782.
  EXPECT_EQ(report.facts.totalFrames, 3891 + 3 * 7782);
  EXPECT_EQ(report.facts.longestTick, 7782);
  // FrameOf(2) is where tick 2 starts: the frames of ticks 0 and 1.
  EXPECT_EQ(TempoMap(module).FrameOf(2), 3891 + 7782);
}

}  // namespace loader_test
}  // namespace zeb
