// The playing session read directly, on the noisy song: a seek prepared
// while what played plays on, a new version offered while a seek is on its
// way, and the pacing a real-time reader chooses; every frame read is the
// offline render of the version that plays, from the place it plays.
#include "session/playing_session.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/playback_fixtures.h"

namespace zeb {
namespace playing_session_test {

using test::Frames;
using test::NoisyTickStart;
using Samples = std::vector<int16_t>;

class PlayingSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    a_ = new std::vector<uint8_t>(test::CompileTestSong(test::NoisyNotesSong("A-4")));
    b_ = new std::vector<uint8_t>(test::CompileTestSong(test::NoisyNotesSong("G-4")));
    renderA_ = new Samples(test::RenderSamples(*a_));
    renderB_ = new Samples(test::RenderSamples(*b_));
  }
  static Samples Read(PlayingSession& session, int frames) {
    Samples out(2 * static_cast<size_t>(frames));
    out.resize(2 * static_cast<size_t>(session.ReadPcm(out.data(), frames)));
    return out;
  }
  static std::vector<uint8_t>*a_, *b_;
  static Samples *renderA_, *renderB_;
};
std::vector<uint8_t>*PlayingSessionTest::a_, *PlayingSessionTest::b_;
Samples *PlayingSessionTest::renderA_, *PlayingSessionTest::renderB_;

// Reads that may not wait: under kWorkPlaysOn the old place goes on until
// Work lands the seek, under kWorkStops nothing is given meanwhile; either
// way, once landed, the render from the seek's point, to the frame.
TEST_F(PlayingSessionTest, ASeekWorkedInStepsLandsOnItsPointWhateverTheReadersPacing) {
  for (const auto pacing : {PlayingSession::Pacing::kWorkPlaysOn, PlayingSession::Pacing::kWorkStops}) {
    const bool playsOn = pacing == PlayingSession::Pacing::kWorkPlaysOn;
    SCOPED_TRACE(playsOn ? "plays on" : "stops");
    PlayingSession session;
    ASSERT_TRUE(session.Load(*a_));
    session.SetPacing(pacing);
    Samples heard = Read(session, 1000);
    const SongPoint target{30, 123};
    session.BeginSeek(target);
    EXPECT_TRUE(session.Seeking());
    EXPECT_EQ(session.Position().tick, target.tick);
    const Samples meanwhile = Read(session, 500);
    EXPECT_EQ(meanwhile.size(), playsOn ? 1000u : 0u);
    heard.insert(heard.end(), meanwhile.begin(), meanwhile.end());
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), renderA_->begin()));
    int steps = 0;
    while (session.Work(4)) ++steps;
    EXPECT_GE(steps, 1);  // 30 ticks from the start, 4 at a time
    EXPECT_FALSE(session.Seeking());
    EXPECT_EQ(session.Jumps(), 1);
    const int64_t from = NoisyTickStart(target.tick) + target.offset;
    EXPECT_EQ(Read(session, 7000), Frames(*renderA_, from, from + 7000));
  }
}

// A new version offered while a seek is on its way: the seek lands in it.
TEST_F(PlayingSessionTest, ASeekOnItsWayLandsInTheVersionOfferedMeanwhile) {
  PlayingSession session;
  ASSERT_TRUE(session.Load(*a_));
  session.SetPacing(PlayingSession::Pacing::kWorkPlaysOn);
  Read(session, NoisyTickStart(20));
  session.BeginSeek({8, 0});
  session.Work(2);
  EXPECT_TRUE(session.Seeking());
  ASSERT_TRUE(session.OfferVersion(*b_));
  EXPECT_TRUE(session.Seeking());
  while (session.Work(std::numeric_limits<int>::max())) {
  }
  EXPECT_EQ(session.VersionPlaying(), 2);
  EXPECT_EQ(Read(session, 20000), Frames(*renderB_, NoisyTickStart(8), NoisyTickStart(8) + 20000));
}

// A reader that waits: a seek is run by the read itself, and a version
// chased by Work is taken over at the next tick boundary.
TEST_F(PlayingSessionTest, AWaitingReaderGetsTheRenderAcrossSeeksAndVersions) {
  PlayingSession session;
  ASSERT_TRUE(session.Load(*a_));
  session.Seek({40, 0});
  EXPECT_EQ(Read(session, 3000), Frames(*renderA_, NoisyTickStart(40), NoisyTickStart(40) + 3000));
  session.BeginSeek({10, 0});
  EXPECT_EQ(Read(session, 3000), Frames(*renderA_, NoisyTickStart(10), NoisyTickStart(10) + 3000));
  ASSERT_TRUE(session.OfferVersion(*b_));
  while (session.Work(std::numeric_limits<int>::max())) {
  }
  // The rest of tick 10 is the old version's; tick 11 on, the new one's.
  const int64_t at = NoisyTickStart(10) + 3000;
  const Samples rest = Read(session, static_cast<int>(NoisyTickStart(16) - at));
  const int64_t boundary = NoisyTickStart(11);
  EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + 2 * (boundary - at), renderA_->begin() + 2 * at));
  EXPECT_TRUE(std::equal(rest.begin() + 2 * (boundary - at), rest.end(), renderB_->begin() + 2 * boundary));
}

// The tracker's way: an edit behind the playhead (the lead's first note,
// played again at tick 16) heard at the next tick with the state as it
// was, and the exact render again from the tick boundary where its chase
// catches up.
TEST_F(PlayingSessionTest, AVersionTakenOverAtOnceIsExactAgainOnceItsChaseCatchesUp) {
  PlayingSession session;
  ASSERT_TRUE(session.Load(*a_));
  session.SetPacing(PlayingSession::Pacing::kWorkPlaysOn);
  EXPECT_FALSE(session.TakeOverNow());  // nothing chased
  Read(session, static_cast<int>(NoisyTickStart(16)));
  ASSERT_TRUE(session.OfferVersion(*b_));
  ASSERT_TRUE(session.TakeOverNow());
  EXPECT_TRUE(session.Inexact());
  EXPECT_EQ(session.VersionPlaying(), 2);
  const Samples taken = Read(session, static_cast<int>(NoisyTickStart(17) - NoisyTickStart(16)));
  EXPECT_NE(taken, Frames(*renderA_, NoisyTickStart(16), NoisyTickStart(17)));  // the new note
  while (session.Work(3)) {
  }
  EXPECT_FALSE(session.Inexact());
  EXPECT_EQ(Read(session, 30000), Frames(*renderB_, NoisyTickStart(17), NoisyTickStart(17) + 30000));
  // Rewired, no state of the old version serves the new one: it waits.
  std::string text = test::NoisyNotesSong("A-4");
  text.replace(text.find("hiss -> master 120"), 18, "hiss -> master 100");
  ASSERT_TRUE(session.OfferVersion(test::CompileTestSong(text)));
  EXPECT_FALSE(session.TakeOverNow());
  EXPECT_FALSE(session.Inexact());
}

}  // namespace playing_session_test
}  // namespace zeb
