/*
 * Tests SamplerMachine, built by MakeSampler from a wave block and rows of five bytes per track:
 * note, slot, volume, then two 255 bytes in the rows used here. RunTick applies the next row and
 * then processes one block, recording whether the machine reported sound. The tests cover how long
 * a note lasts under a single-precision step, interpolation at half rate, volume bytes,
 * alternating and restarting voices, note-off taking effect at the end of a tick, notes that
 * cannot sound, a one-byte wave block, a second track's voices, and a sampler with no tracks. The
 * `sounding` counts are indexed like `voices`, two per track, so track 1's first voice is index 2.
 */
#include "machines/sampler/sampler_machine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/constants.h"
#include "tests/wave_fixtures.h"

namespace zeb {
namespace sampler_machine_test {

std::unique_ptr<SamplerMachine> MakeSampler(const std::vector<uint8_t>& block, const std::vector<Row>& rows,
                                            int tracks = 1) {
  const std::vector<uint8_t> data = test::SamplerData(block, rows, tracks);
  // The row count given to the constructor is the number of rows, and `tracks` decides how many
  // five-byte groups each row holds.
  return std::make_unique<SamplerMachine>(static_cast<int32_t>(rows.size()), data.data(), tracks);
}

std::unique_ptr<SamplerMachine> MakeSampler(const std::vector<WaveEntry>& waves, const std::vector<Row>& rows,
                                            int tracks = 1) {
  return MakeSampler(WriteWaveBlock(waves), rows, tracks);
}

// Volume 128 is unity gain, as the volume test shows. kRest carries note 0, and kNoteOff is 255 in
// every byte.
Row Note(uint8_t note, uint8_t slot = 0, uint8_t volume = 128) { return {note, slot, volume, 255, 255}; }
const Row kRest = {0, 0, 0, 255, 255};
const Row kNoteOff = {255, 255, 255, 255, 255};

// One tick: the next row, then a block of `frames`.
struct Tick {
  std::vector<float> buffer;
  bool sounded = false;
};
Tick RunTick(SamplerMachine& sampler, int frames) {
  Tick tick;
  // A leftover 7.0 would break AllZero and every exact comparison, so any sample ProcessBlock
  // fails to write shows up.
  tick.buffer.assign(2 * static_cast<size_t>(frames), 7.0f);  // overwritten, never added to
  sampler.ApplyRow();
  tick.sounded = sampler.ProcessBlock(tick.buffer.data(), frames);
  return tick;
}

bool AllZero(const std::vector<float>& buffer) {
  for (float x : buffer)
    if (x != 0.0f) return false;
  return true;
}

TEST(SamplerMachine, NoteLengthFollowsTheSingleStepCountExactly) {
  // A 22,050 Hz wave of 4,800 samples. The voice sounds while its position,
  // accumulated in single precision, is at most 4,800.
  struct Case {
    uint8_t note;
    float step;
    int frames;
  };
  // Note 65 steps 0.5 per frame, so positions 0, 0.5, …, 4,800 give 9,601 sounding frames. Note 70
  // steps about 0.6674, so the float position stays at or below 4,800 for 7,192 frames.
  for (const Case& c : {Case{65, 0.5f, 9601}, Case{70, 0.66741991f, 7192}}) {
    SCOPED_TRACE(static_cast<int>(c.note));
    auto sampler = MakeSampler({test::StandardWave(0)}, {Note(c.note)});
    sampler->ApplyRow();
    EXPECT_EQ(sampler->voices[0].step, c.step);
    int frames = 0;
    float buffer[2];
    while (sampler->ProcessBlock(buffer, 1) && frames < 20000) ++frames;
    EXPECT_EQ(frames, c.frames);
    // The buffer holds the last call's output, the one that reported no sound, and that frame must
    // be silent.
    EXPECT_EQ(buffer[0], 0.0f);
  }
}

TEST(SamplerMachine, RootNoteAtHalfRateAlternatesSamplesAndMidpoints) {
  auto sampler = MakeSampler({test::StandardWave(0)}, {Note(65)});
  const Tick tick = RunTick(*sampler, 9601);
  ASSERT_TRUE(tick.sounded);
  const std::vector<int16_t>& wave = sampler->waveSlots[0].samples;
  for (int i = 0; i < 9601; ++i) {
    // Even frames land exactly on sample j = i / 2 and odd frames halfway between j and j + 1. For
    // example, frame 3 is the midpoint of samples 1 and 2. Position 4,800 lies past the wave and
    // reads as 0, and j + 1 is clamped to 4,799.
    const int j = i / 2;
    const float s0 = static_cast<float>(j < 4800 ? wave[j] / 32767.0 : 0.0);
    const float s1 = static_cast<float>(wave[std::min(j + 1, 4799)] / 32767.0);
    const float expected = i % 2 == 0 ? s0 : static_cast<float>(s0 + (static_cast<double>(s1) - s0) * 0.5);
    ASSERT_EQ(tick.buffer[2 * i], expected) << "frame " << i;
    ASSERT_EQ(tick.buffer[2 * i + 1], expected) << "frame " << i;
  }
  // The last frame stands exactly on sample 4,800, past the wave: silence.
  EXPECT_EQ(tick.buffer[2 * 9600], 0.0f);
  EXPECT_EQ(sampler->sounding[0], 0);
}

TEST(SamplerMachine, VolumeByteSetsTheGainAndZeroMeansUnity) {
  auto reference = MakeSampler({test::StandardWave(0)}, {Note(65, 0, 128)});
  const Tick unity = RunTick(*reference, 500);
  struct Case {
    const char* what;
    std::vector<Row> rows;
    float gain;
    uint8_t volume;
  };
  // Gain is volume / 128: 64 gives 0.5 and 255 gives 1.9921875. A volume of 0 is stored as 128 and
  // gives unity.
  const Case cases[] = {
      {"volume 0", {Note(65, 0, 0)}, 1.0f, 128},
      {"volume 128", {Note(65, 0, 128)}, 1.0f, 128},
      {"volume 255", {Note(65, 0, 255)}, 1.9921875f, 255},
      {"volume 64", {Note(65, 0, 64)}, 0.5f, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto sampler = MakeSampler({test::StandardWave(0)}, c.rows);
    const Tick tick = RunTick(*sampler, 500);
    EXPECT_EQ(sampler->voices[0].gain, c.gain);
    EXPECT_EQ(sampler->voices[0].volume, c.volume);
    EXPECT_EQ(sampler->parameters[kSamplerVolumeColumn], c.volume);  // a 0 is rewritten in place
    for (int i = 0; i < 1000; ++i)
      ASSERT_EQ(tick.buffer[i], static_cast<float>(static_cast<double>(unity.buffer[i]) * c.gain)) << i;
  }
}

TEST(SamplerMachine, EveryRowByteIsCopiedSo255IsAVolumeNotNoChange) {
  // The two notes go to voices 0 and 1. The second row's 255 is taken as a volume and gives gain
  // 255 / 128.
  auto sampler = MakeSampler({test::StandardWave(0)}, {Note(65, 0, 64), Note(65, 0, 255)});
  RunTick(*sampler, 10);
  RunTick(*sampler, 10);
  EXPECT_EQ(sampler->voices[0].gain, 0.5f);
  EXPECT_EQ(sampler->voices[1].gain, 1.9921875f);
}

TEST(SamplerMachine, QuickNotesAlternateVoicesAndRestartTheSecond) {
  // Slot 0 lasts 641 frames at note 65, slot 1 lasts 9,601.
  const std::vector<WaveEntry> waves = {EncodeWave(0, 22050, test::TriangleWave(320, 40, 9000)), test::StandardWave(1)};
  {
    SCOPED_TRACE("first voice still playing: the second restarts");
    // All three notes use slot 1, the long wave. Tick 2 starts voice 1, which reaches 50 after 100
    // frames at step 0.5. Tick 3 finds voice 0 still playing, so voice 1 is restarted and again
    // reaches 50, while voice 0 has run 300 frames to 150.
    auto sampler = MakeSampler(waves, {Note(65, 1), Note(65, 1), Note(65, 1, 64)});
    RunTick(*sampler, 100);
    RunTick(*sampler, 100);
    EXPECT_EQ(sampler->voices[1].readPosition, 50.0f);
    RunTick(*sampler, 100);
    EXPECT_EQ(sampler->voices[0].readPosition, 150.0f);  // A untouched
    EXPECT_EQ(sampler->voices[1].readPosition, 50.0f);   // B from the start again
    EXPECT_EQ(sampler->voices[1].volume, 64);
    EXPECT_EQ(sampler->sounding[0], 1);
    EXPECT_EQ(sampler->sounding[1], 1);
  }
  {
    SCOPED_TRACE("first voice ended: it takes the third note");
    // The first note uses the short slot 0 (641 frames), which ends within the 1,100 frames of
    // ticks 1 and 2. That frees voice 0 for the third note, while voice 1 has run 1,100 frames to
    // 550.
    auto sampler = MakeSampler(waves, {Note(65, 0), Note(65, 1), Note(65, 1, 64)});
    RunTick(*sampler, 100);
    RunTick(*sampler, 1000);  // A's short wave ends in here
    EXPECT_EQ(sampler->sounding[0], 0);
    RunTick(*sampler, 100);
    EXPECT_EQ(sampler->voices[0].slot, 1);
    EXPECT_EQ(sampler->voices[0].volume, 64);
    EXPECT_EQ(sampler->voices[0].readPosition, 50.0f);
    EXPECT_EQ(sampler->voices[1].readPosition, 550.0f);  // B plays on
  }
}

TEST(SamplerMachine, NoteOffLetsBothVoicesFinishTheTickThenSilencesThem) {
  const std::vector<WaveEntry> waves = {test::StandardWave(0), test::StandardWave(1, 40)};
  // The two samplers differ only in the third row: a note-off for `stopped`, a rest for `playing`.
  auto stopped = MakeSampler(waves, {Note(65, 0), Note(70, 1), kNoteOff, kRest});
  auto playing = MakeSampler(waves, {Note(65, 0), Note(70, 1), kRest, kRest});
  for (int t = 0; t < 2; ++t) {
    RunTick(*stopped, 300);
    RunTick(*playing, 300);
  }
  const Tick off = RunTick(*stopped, 300);
  const Tick on = RunTick(*playing, 300);
  EXPECT_TRUE(off.sounded);
  EXPECT_EQ(off.buffer, on.buffer);  // no cut, no release inside the tick
  EXPECT_NE(off.buffer.back(), 0.0f);
  // Although the tick was reported as sounding, both voice counts are already 0 once it ends.
  EXPECT_EQ(stopped->sounding[0], 0);
  EXPECT_EQ(stopped->sounding[1], 0);

  // On the next tick `stopped` reports nothing and writes zeros, while `playing` still sounds.
  const Tick after = RunTick(*stopped, 300);
  EXPECT_FALSE(after.sounded);
  EXPECT_TRUE(AllZero(after.buffer));
  EXPECT_TRUE(RunTick(*playing, 300).sounded);
}

TEST(SamplerMachine, NotesThatCannotSoundAreSilentButReportOneTick) {
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    uint8_t slot;
  };
  WaveEntry empty;  // no data at all: decodes to length 0
  empty.slot = 0;
  empty.format = Gsm610Format::ForRate(22050);
  WaveEntry declaredOnly = empty;  // a declared length, but nothing to decode
  declaredOnly.decodedLength = 6400;
  const Case cases[] = {
      {"slot byte 255", WriteWaveBlock({test::StandardWave(0)}), 255},
      {"slot byte 10", WriteWaveBlock({test::StandardWave(0)}), 10},
      {"empty slot", WriteWaveBlock({test::StandardWave(0)}), 4},
      {"no waves at all", {0}, 0},
      {"wave of length 0", WriteWaveBlock({empty}), 0},
      {"wave that decoded to nothing", WriteWaveBlock({declaredOnly}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Volume 255 makes any stray sound as loud as possible. Every case must report sound on the
    // first tick, yet write only zeros, then report nothing.
    auto sampler = MakeSampler(c.block, {Note(65, c.slot, 255), kRest});
    const Tick first = RunTick(*sampler, 64);
    EXPECT_TRUE(first.sounded);
    EXPECT_TRUE(AllZero(first.buffer));
    const Tick second = RunTick(*sampler, 64);
    EXPECT_FALSE(second.sounded);
    EXPECT_TRUE(AllZero(second.buffer));
  }
}

TEST(SamplerMachine, EmptyWaveBlockIsOneByteBeforeThePattern) {
  // A block holding only the byte 0 declares no waves and is one byte long. The volume 77 shows
  // the pattern was read starting from the next byte.
  auto sampler = MakeSampler(std::vector<uint8_t>{0}, {Note(65, 0, 77)});
  EXPECT_EQ(sampler->WaveBlockSize(), 1u);
  EXPECT_EQ(sampler->waveCount, 0);
  sampler->ApplyRow();
  EXPECT_EQ(sampler->voices[0].volume, 77);  // the pattern was found right after W
}

TEST(SamplerMachine, TracksPlayFromTheirOwnColumnsOnTheirOwnVoices) {
  const std::vector<WaveEntry> waves = {test::StandardWave(0), test::StandardWave(1, 40)};
  Row row = kRest;
  const Row second = Note(70, 1, 200);
  // The row becomes ten bytes: a rest for track 0, then a note on slot 1 at volume 200 for track
  // 1.
  row.insert(row.end(), second.begin(), second.end());
  auto sampler = MakeSampler(waves, {row}, 2);
  const Tick tick = RunTick(*sampler, 100);
  EXPECT_TRUE(tick.sounded);
  // Track 1's note lands on voice 2, its first voice, and no other voice sounds.
  EXPECT_EQ(sampler->sounding, (std::array<int32_t, 20>{0, 0, 1}));
  EXPECT_EQ(sampler->voices[2].slot, 1);
  EXPECT_EQ(sampler->voices[2].volume, 200);
}

TEST(SamplerMachine, WithoutTracksClearsTheBufferAndReportsNothing) {
  auto sampler = MakeSampler({test::StandardWave(0)}, {Row{}, Row{}}, 0);
  const Tick tick = RunTick(*sampler, 32);
  EXPECT_FALSE(tick.sounded);
  EXPECT_TRUE(AllZero(tick.buffer));
  // Even with no tracks, ApplyRow still moves the row cursor from 0 to 1.
  EXPECT_EQ(sampler->rowCursor, 1);
}

}  // namespace sampler_machine_test
}  // namespace zeb
