// The tempo map on the noisy song (its tempo changes at tick 24) and on
// master tracks made for the purpose: frames, bars and beats.
#include "engine/tempo_map.h"

#include <gtest/gtest.h>

#include "tests/playback_fixtures.h"

namespace zeb {
namespace tempo_map_test {

using test::NoisyTickStart;

TEST(TempoMap, TicksAndBarsFollowTheMasterTrack) {
  const TempoMap map(test::CompileTestSong(test::NoisyNotesSong()));
  EXPECT_EQ(map.Ticks(), 48);
  for (int32_t tick : {0, 1, 23, 24, 25, 47, 48}) EXPECT_EQ(map.FrameOf(tick), NoisyTickStart(tick)) << tick;
  EXPECT_EQ(map.TotalFrames(), NoisyTickStart(48));
  EXPECT_EQ(map.PointAt(NoisyTickStart(24) - 1), (SongPoint{23, test::kFramesBefore - 1}));
  EXPECT_EQ(map.PointAt(NoisyTickStart(48)), (SongPoint{48, 0}));
  EXPECT_EQ(map.LongestTick(), test::kFramesBefore);
  EXPECT_EQ(map.Bars(), 3);  // 16 ticks each, counted from 1
  EXPECT_EQ(map.BarOf(0), 1);
  EXPECT_EQ(map.BarOf(15), 1);
  EXPECT_EQ(map.BarOf(16), 2);
  EXPECT_EQ(map.BarStart(3), 32);
  EXPECT_EQ(map.BarStart(4), 48);
  EXPECT_EQ((map.BarBeatOf(21)), (BarBeat{2, 2, 1}));
}

TEST(TempoMap, ABarLastsFourBeatsOfItsFirstTick) {
  // Two ticks a beat from tick 8 on: bars of 16, then of 8 ticks.
  std::string text = test::NoisyNotesSong();
  text.replace(text.find("  at 24 beatsPerMinute=160"), 26, "  at 8 ticksPerBeat=2");
  const TempoMap map(test::CompileTestSong(text));
  EXPECT_EQ(map.BarStart(2), 16);
  EXPECT_EQ(map.BarStart(3), 24);
  EXPECT_EQ(map.BarOf(31), 3);
  EXPECT_EQ(map.BarOf(32), 4);
  EXPECT_EQ((map.BarBeatOf(27)), (BarBeat{3, 2, 1}));
}

// Ticks past the master's rows keep its last tempo, bars and all, however
// long the song: the map holds a stretch per change, not a tick per tick.
TEST(TempoMap, PastTheMasterRowsTheLastTempoHolds) {
  const uint8_t tpb[] = {255, 255, 2, 255, 255, 255, 255, 255, 255, 255};
  const uint8_t bpm[] = {255, 255, 255, 255, 255, 150, 255, 255, 255, 255};
  const int32_t ticks = 20'000'000;
  const TempoMap map(4, 120, tpb, bpm, ticks);
  const int32_t slow = 2646000 / (4 * 120), doubled = 2646000 / (2 * 120), last = 2646000 / (2 * 150);
  EXPECT_EQ(map.FramesOf(1), slow);
  EXPECT_EQ(map.FramesOf(2), doubled);
  EXPECT_EQ(map.FramesOf(5), last);
  EXPECT_EQ(map.FramesOf(ticks - 1), last);
  EXPECT_EQ(map.FrameOf(5), 2 * slow + 3 * doubled);
  EXPECT_EQ(map.TotalFrames(), 2 * slow + 3 * doubled + int64_t{ticks - 5} * last);
  EXPECT_EQ(map.LongestTick(), doubled);  // fewer ticks a beat: longer ticks
  EXPECT_EQ(map.FirstTickLongerThan(slow), 2);
  EXPECT_EQ(map.FirstTickLongerThan(doubled), -1);
  EXPECT_EQ(map.TickAt(map.FrameOf(12'345'678) + last - 1), 12'345'678);
  // Bars: 0 (four beats of four ticks), 16, then every 8 ticks.
  EXPECT_EQ(map.BarStart(2), 16);
  EXPECT_EQ(map.BarStart(3), 24);
  EXPECT_EQ(map.BarOf(ticks - 1), 2 + (ticks - 1 - 16) / 8);
  EXPECT_EQ(map.Bars(), map.BarOf(ticks - 1));
  EXPECT_EQ(map.BarStart(map.BarOf(ticks - 1)) % 8, 0);
}

TEST(TempoMap, ASongOfNoTicks) {
  const TempoMap map(4, 170, {}, {}, 0);
  EXPECT_EQ(map.Ticks(), 0);
  EXPECT_EQ(map.TotalFrames(), 0);
  EXPECT_EQ(map.LongestTick(), 0);
  EXPECT_EQ(map.Bars(), 0);
  EXPECT_EQ(map.PointAt(0), (SongPoint{0, 0}));
}

}  // namespace tempo_map_test
}  // namespace zeb
