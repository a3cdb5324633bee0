// The streaming player driven by hand, playing a session: a manual output
// whose play position the test moves, keeping what passes under it as a
// device would play it, and a manual performance counter. Nothing sleeps
// and nothing depends on how fast this machine is.
#include "playback/stream_player.h"

#include <gtest/gtest.h>

#include "playback/manual_audio_output.h"
#include "playback/session_source.h"
#include "tests/playback_fixtures.h"

namespace zeb {
namespace stream_player_test {

using test::NoisyTickStart;

constexpr uint32_t kRing = StreamPlayer::kRingFrames;

struct ManualCounter : PerformanceCounter {
  int64_t now = 0;
  int64_t Now() const override { return now; }
  int64_t Frequency() const override { return 1000; }  // milliseconds
};

// A player on a manual output, playing the noisy song `passes` times.
struct Rig {
  ManualAudioOutput audio;
  ManualCounter counter;
  PlayingSession session;
  SessionSource source{session};
  StreamPlayer player;
  std::vector<int16_t> heard;  // every frame that passed the play position

  Rig(const std::vector<uint8_t>& module, int32_t passes) : player(audio, source, &counter) {
    std::string error;
    EXPECT_TRUE(audio.Open(error));
    EXPECT_TRUE(session.Load(module)) << session.Error();
    if (passes != 1) session.SetLoop({0, 0}, {test::kNoisyTicks, 0}, passes);
  }
  // Plays frames (at most half the ring, as a device between two passes of
  // the worker), then lets the worker refill.
  void Play(uint32_t frames) {
    for (uint32_t f = 0; f < frames; ++f) {
      const uint32_t at = (audio.positionFrames + f) % kRing;
      heard.push_back(audio.Ring()[2 * at]);
      heard.push_back(audio.Ring()[2 * at + 1]);
    }
    audio.Advance(frames);
  }
  void PlayAndRefill(uint32_t frames) {
    Play(frames);
    player.WorkerPass();
  }
  int64_t HeardFrames() const { return static_cast<int64_t>(heard.size() / 2); }
};

class StreamPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = new std::vector<uint8_t>(test::CompileTestSong(test::NoisyNotesSong()));
    render_ = new std::vector<int16_t>(test::RenderSamples(*module_));
  }
  static std::vector<uint8_t>* module_;
  static std::vector<int16_t>* render_;
};
std::vector<uint8_t>* StreamPlayerTest::module_;
std::vector<int16_t>* StreamPlayerTest::render_;

TEST_F(StreamPlayerTest, TheDeviceHearsTheRenderToTheBitWhateverBlocksItTakes) {
  Rig rig(*module_, 2);
  rig.player.WorkerPass();  // the play position has not moved: nothing may be written
  EXPECT_EQ(rig.player.WriteCursor(), 0u);
  const int64_t song = static_cast<int64_t>(render_->size() / 2);
  const int64_t end = kRing + 2 * song;  // the start-up silence, then two passes
  const uint32_t steps[] = {1000, 2500, 777, 44100, 3000, 12000, 1, 4725};
  for (int i = 0; rig.HeardFrames() < end + kRing; ++i) {
    rig.Play(steps[i % 8]);
    EXPECT_EQ(rig.player.Finished(), rig.HeardFrames() >= end) << "after " << rig.HeardFrames() << " frames";
    rig.player.WorkerPass();
  }
  const std::vector<int16_t>& heard = rig.heard;
  EXPECT_TRUE(std::all_of(heard.begin(), heard.begin() + 2 * kRing, [](int16_t s) { return s == 0; }));
  EXPECT_TRUE(std::equal(render_->begin(), render_->end(), heard.begin() + 2 * kRing));
  EXPECT_TRUE(std::equal(render_->begin(), render_->end(), heard.begin() + 2 * (kRing + song)));
  // After the end the ring is silent: the device never hears old sound again.
  EXPECT_TRUE(std::all_of(heard.begin() + 2 * end, heard.end(), [](int16_t s) { return s == 0; }));
}

// A host's ring of half a second: half of it may be written at once, the
// render is heard after half a second of silence, and the clock counts
// that half second, not two, as the ring's latency.
TEST_F(StreamPlayerTest, AShorterRingHalvesTheLatencyAndWhatMayBeWritten) {
  constexpr uint32_t kShort = 22050;
  ManualAudioOutput audio;
  audio.SetRingFrames(kShort);
  std::string error;
  ASSERT_TRUE(audio.Open(error));
  ManualCounter counter;
  PlayingSession session;
  ASSERT_TRUE(session.Load(*module_));
  SessionSource source(session);
  StreamPlayer player(audio, source, &counter);
  struct Case {
    uint32_t play, cursor, writable;
  };
  for (const Case& c : {Case{11025, 0, 11025}, Case{11026, 0, 0}, Case{10, 22040, 20}}) {
    audio.positionFrames = c.play;
    EXPECT_EQ(player.FramesWritable(c.cursor), c.writable) << c.play << " " << c.cursor;
  }
  audio.positionFrames = 0;
  std::vector<int16_t> heard;
  const int64_t song = static_cast<int64_t>(render_->size() / 2);
  while (static_cast<int64_t>(heard.size() / 2) < kShort + song) {
    for (uint32_t f = 0; f < 1000; ++f) {
      const uint32_t at = (audio.positionFrames + f) % kShort;
      heard.push_back(audio.Ring()[2 * at]);
      heard.push_back(audio.Ring()[2 * at + 1]);
    }
    audio.Advance(1000);
    player.WorkerPass();
  }
  EXPECT_TRUE(std::all_of(heard.begin(), heard.begin() + 2 * kShort, [](int16_t v) { return v == 0; }));
  EXPECT_TRUE(std::equal(render_->begin(), render_->end(), heard.begin() + 2 * kShort));
  // 1,000 ms on the timer since the start: 500 of them heard after the ring's.
  counter.now = 1000;
  EXPECT_EQ(player.PlaybackTimeMs(), 500);
}

TEST_F(StreamPlayerTest, WritableGapLimits) {
  Rig rig(*module_, 1);
  struct Case {
    uint32_t play, cursor, writable;
  };
  const Case cases[] = {{0, 0, 0},       {44100, 0, 44100},     {44101, 0, 0},
                        {10, 88190, 20}, {88199, 44099, 44100}, {88199, 44098, 0}};
  for (const Case& c : cases) {
    rig.audio.positionFrames = c.play;
    EXPECT_EQ(rig.player.FramesWritable(c.cursor), c.writable) << c.play << " " << c.cursor;
  }
}

TEST_F(StreamPlayerTest, TheHeardTickIsTheOneUnderThePlayPositionNotTheOneMixed) {
  Rig rig(*module_, 1);
  TickStamp stamp;
  int32_t into = 0;
  rig.PlayAndRefill(44100);
  EXPECT_FALSE(rig.player.Heard(stamp, into)) << "the start-up silence is no tick";
  rig.PlayAndRefill(44100);
  struct Case {
    int64_t heard;  // frames of the song played
    int32_t tick, into;
  };
  const Case cases[] = {
      {0, 0, 0}, {4724, 0, 4724}, {4725, 1, 0}, {NoisyTickStart(24) + 5, 24, 5}, {NoisyTickStart(30), 30, 0}};
  for (const Case& c : cases) {
    while (rig.HeardFrames() - kRing < c.heard)
      rig.PlayAndRefill(static_cast<uint32_t>(std::min<int64_t>(44100, c.heard - (rig.HeardFrames() - kRing))));
    ASSERT_TRUE(rig.player.Heard(stamp, into));
    EXPECT_EQ(stamp.tick, c.tick) << "after " << c.heard << " frames";
    EXPECT_EQ(into, c.into) << "after " << c.heard << " frames";
    // Two seconds' worth of ticks have been mixed beyond it.
    EXPECT_GE(rig.session.Position().tick, std::min(c.tick + 18, test::kNoisyTicks));
  }
}

TEST_F(StreamPlayerTest, ASeekCutsTheRingAndIsHeardFromItsTickOn) {
  Rig rig(*module_, 1);
  for (int i = 0; i < 3; ++i) rig.PlayAndRefill(44100);
  const int64_t asked = rig.HeardFrames() - kRing;  // song frames heard when the seek is asked for
  rig.session.BeginSeek({40, 0});
  TickStamp stamp;
  int32_t into = 0;
  while (!(rig.player.Heard(stamp, into) && stamp.jumps == 1)) rig.PlayAndRefill(500);
  EXPECT_EQ(stamp.tick, 40);
  for (int i = 0; i < 4; ++i) rig.PlayAndRefill(44100);
  // The old position plays on until the cut, then the target tick follows,
  // each as the full render has it.
  const std::vector<int16_t> song(rig.heard.begin() + 2 * kRing, rig.heard.end());
  auto cut = std::mismatch(song.begin(), song.end(), render_->begin()).first - song.begin();
  cut -= cut % 2;  // a frame may differ in its right channel only
  const int64_t jumpFrames = static_cast<int64_t>(render_->size()) / 2 - NoisyTickStart(40);
  ASSERT_GE(static_cast<int64_t>(song.size()) / 2, cut / 2 + jumpFrames);
  EXPECT_TRUE(std::equal(render_->begin() + 2 * NoisyTickStart(40), render_->end(), song.begin() + cut));
  // Within the margin and the tick being written when it was asked for.
  EXPECT_LE(cut / 2 - asked, StreamPlayer::kJumpMarginFrames + test::kFramesBefore + 500);
}

TEST_F(StreamPlayerTest, ClockStaysZeroUntilFortyFiveFramesOfSoundWerePlayed) {
  Rig rig(*module_, 1);
  rig.PlayAndRefill(44100);
  rig.PlayAndRefill(44100);
  EXPECT_EQ(rig.player.FramesWritten(), 0);
  rig.audio.Advance(44);
  EXPECT_EQ(rig.player.PlaybackTimeMs(), 0);
  EXPECT_EQ(rig.player.ClockSeconds(), 0.0);
  rig.audio.Advance(1);
  rig.counter.now = 3000;  // 3 s on the timer: 1,000 ms after the ring latency
  EXPECT_EQ(rig.player.PlaybackTimeMs(), 1000);
  // More than 500 ms apart: the next reading is pulled onto the audio position.
  EXPECT_EQ(rig.player.ClockOffsetMs(), 1 - 1000);
  rig.counter.now = 3010;
  EXPECT_EQ(rig.player.PlaybackTimeMs(), 1010 - 999);
}

TEST_F(StreamPlayerTest, StopCompletesOnEveryPath) {
  Rig refused(*module_, 1);
  refused.audio.refusePlay = true;
  std::string error;
  EXPECT_FALSE(refused.player.StartPlayback(error));
  EXPECT_EQ(error, "the device refused to play");
  refused.player.StopPlayback();
  EXPECT_EQ(refused.player.State(), StreamPlayer::WorkerState::kFinished);

  Rig running(*module_, 1);
  ASSERT_TRUE(running.player.StartPlayback(error));
  running.player.StopPlayback();  // at once, before the worker's first pass may have run
  EXPECT_EQ(running.player.State(), StreamPlayer::WorkerState::kFinished);
  EXPECT_FALSE(running.audio.playing);

  Rig never(*module_, 1);
  never.player.StopPlayback();  // never started
}

}  // namespace stream_player_test
}  // namespace zeb
