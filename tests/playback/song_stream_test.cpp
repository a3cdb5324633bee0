// The tick source of zeb play: regions, passes, seeks and switches to a new
// version, each compared with the offline render to the bit.
#include "playback/song_stream.h"

#include <gtest/gtest.h>

#include "tests/playback_fixtures.h"

namespace zeb {
namespace song_stream_test {

using test::Frames;
using test::NoisyTickStart;

struct Piece {
  TickStamp stamp;
  std::vector<int16_t> samples;
};

StreamProgram Program(const std::vector<uint8_t>& module, SongPoint from, SongPoint to, int32_t version = 0) {
  return {std::make_shared<const std::vector<uint8_t>>(module), from, to, version};
}

// A stream started on its first pass, engines prepared at once unless asked.
std::unique_ptr<SongStream> Started(StreamProgram program, int32_t passes,
                                    SongStream::Preparation preparation = SongStream::Preparation::kInline) {
  auto stream = std::make_unique<SongStream>(std::move(program), passes, preparation);
  std::string error;
  EXPECT_TRUE(stream->Start(error)) << error;
  return stream;
}

int64_t FrameOf(SongPoint point) { return NoisyTickStart(point.tick) + point.offset; }

// Takes up to `count` pieces that sound (the silence of a wait for an
// engine left out), fewer when the stream ends.
std::vector<Piece> Take(SongStream& stream, int count) {
  std::vector<Piece> pieces;
  std::vector<int16_t> pcm(2 * static_cast<size_t>(kMachineBufferFrames));
  while (static_cast<int>(pieces.size()) < count) {
    TickStamp stamp;
    const int frames = stream.Next(pcm.data(), stamp);
    if (frames == 0) break;
    if (stamp.tick >= 0) pieces.push_back({stamp, {pcm.begin(), pcm.begin() + 2 * frames}});
  }
  return pieces;
}

std::vector<int16_t> Joined(const std::vector<Piece>& pieces) {
  std::vector<int16_t> all;
  for (const Piece& p : pieces) all.insert(all.end(), p.samples.begin(), p.samples.end());
  return all;
}

class SongStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    a_ = new std::vector<uint8_t>(test::CompileTestSong(test::NoisyNotesSong("A-4")));
    b_ = new std::vector<uint8_t>(test::CompileTestSong(test::NoisyNotesSong("G-4")));
    renderA_ = new std::vector<int16_t>(test::RenderSamples(*a_));
    renderB_ = new std::vector<int16_t>(test::RenderSamples(*b_));
  }
  static std::vector<uint8_t>*a_, *b_;
  static std::vector<int16_t>*renderA_, *renderB_;
};
std::vector<uint8_t>*SongStreamTest::a_, *SongStreamTest::b_;
std::vector<int16_t>*SongStreamTest::renderA_, *SongStreamTest::renderB_;

TEST_F(SongStreamTest, EveryPassOfARegionIsThatSliceOfTheRender) {
  struct Case {
    SongPoint from, to;
    int32_t passes;
  };
  const Case cases[] = {
      {{0, 0}, {48, 0}, 1},        // the whole song
      {{16, 0}, {32, 0}, 2},       // across the tempo change
      {{30, 100}, {40, 2000}, 3},  // after it, both ends within a tick
      {{5, 10}, {5, 20}, 2},       // ten frames of one tick
      {{47, 4000}, {48, 0}, 2},    // the song's last frames
  };
  for (const Case& c : cases) {
    const auto stream = Started(Program(*a_, c.from, c.to), c.passes);
    const std::vector<Piece> pieces = Take(*stream, 1000);
    std::vector<int16_t> expected;
    for (int pass = 0; pass < c.passes; ++pass) {
      const std::vector<int16_t> slice = Frames(*renderA_, FrameOf(c.from), FrameOf(c.to));
      expected.insert(expected.end(), slice.begin(), slice.end());
    }
    EXPECT_TRUE(Joined(pieces) == expected) << "from tick " << c.from.tick << " to tick " << c.to.tick;
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.front().stamp.tick, c.from.tick);
    EXPECT_EQ(pieces.front().stamp.offset, c.from.offset);
  }
}

TEST_F(SongStreamTest, ASeekPlaysItsTickAsTheFullRenderHasIt) {
  struct Case {
    SongPoint from, to;
    int32_t seek;
    SongPoint lands;  // where the first piece after the seek starts
  };
  const Case cases[] = {
      {{0, 0}, {48, 0}, 30, {30, 0}},   // forwards, past the tempo change
      {{0, 0}, {48, 0}, 2, {2, 0}},     // backwards
      {{10, 7}, {20, 0}, 40, {19, 0}},  // beyond the region: its last tick
      {{10, 7}, {20, 0}, 0, {10, 7}},   // before it: its start, to the frame
  };
  for (const Case& c : cases) {
    const auto stream = Started(Program(*a_, c.from, c.to), 1);
    Take(*stream, 5);
    stream->Seek(c.seek);
    const std::vector<Piece> after = Take(*stream, 1000);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front().stamp.tick, c.lands.tick) << "seek to " << c.seek;
    EXPECT_TRUE(after.front().stamp.jump);
    EXPECT_EQ(after.front().stamp.jumps, 1);
    if (after.size() > 1) {
      EXPECT_FALSE(after[1].stamp.jump);
    }
    EXPECT_TRUE(Joined(after) == Frames(*renderA_, FrameOf(c.lands), FrameOf(c.to))) << "seek to " << c.seek;
  }
}

TEST_F(SongStreamTest, ASwitchGoesOnWithTheNewVersionFromTheNextTick) {
  const auto stream = Started(Program(*a_, {0, 0}, {48, 0}, 0), 2);
  const std::vector<Piece> before = Take(*stream, 7);
  stream->Switch(Program(*b_, {0, 0}, {48, 0}, 1));
  const std::vector<Piece> after = Take(*stream, 1000);
  ASSERT_EQ(after.front().stamp.tick, 7);
  EXPECT_EQ(after.front().stamp.version, 1);
  EXPECT_FALSE(after.front().stamp.jump);
  // The rest of this pass, then the whole of the next, are the new version's.
  std::vector<int16_t> expected = Frames(*renderA_, 0, NoisyTickStart(7));
  const std::vector<int16_t> rest = Frames(*renderB_, NoisyTickStart(7), NoisyTickStart(48));
  expected.insert(expected.end(), rest.begin(), rest.end());
  expected.insert(expected.end(), renderB_->begin(), renderB_->end());
  std::vector<int16_t> played = Joined(before);
  const std::vector<int16_t> later = Joined(after);
  played.insert(played.end(), later.begin(), later.end());
  EXPECT_TRUE(played == expected);
}

TEST_F(SongStreamTest, ASwitchToARegionThatEndsEarlierEndsThePass) {
  const auto stream = Started(Program(*a_, {0, 0}, {48, 0}, 0), 2);
  Take(*stream, 30);
  stream->Switch(Program(*b_, {0, 0}, {20, 0}, 1));
  const std::vector<Piece> after = Take(*stream, 1000);
  EXPECT_EQ(after.front().stamp.tick, 0);
  EXPECT_TRUE(Joined(after) == Frames(*renderB_, 0, NoisyTickStart(20)));
}

TEST_F(SongStreamTest, PassesPreparedInTheBackgroundSoundTheSame) {
  // However the preparer and this thread interleave, the pieces that sound
  // are the same; only silent waits may come between them.
  const auto stream = Started(Program(*a_, {20, 300}, {30, 0}), 3, SongStream::Preparation::kBackground);
  const std::vector<int16_t> slice = Frames(*renderA_, FrameOf({20, 300}), NoisyTickStart(30));
  std::vector<int16_t> expected;
  for (int pass = 0; pass < 3; ++pass) expected.insert(expected.end(), slice.begin(), slice.end());
  EXPECT_TRUE(Joined(Take(*stream, 1000)) == expected);
}

}  // namespace song_stream_test
}  // namespace zeb
