// The live player pulled by hand, a device buffer at a time, on the noisy
// song: passes, switches to new versions (an edit before what plays and one
// after it), seeks and muting, each heard as the offline render has it.
#include "playback/live_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/playback_fixtures.h"

namespace zeb {
namespace live_player_test {

using test::Frames;
using test::NoisyTickStart;
using Samples = std::vector<int16_t>;

constexpr int kBuffer = 1024;

LiveProgram Program(const std::vector<uint8_t>& module, SongPoint from, SongPoint to, int32_t version = 0) {
  return {std::make_shared<const std::vector<uint8_t>>(module), from, to, version, {{"a", 16}, {"b", 32}}};
}

// Pulls `frames` frames as a device would, a buffer every few milliseconds
// (several times real time), but waiting (as a device never does) until
// the player has them, so that no silence of a late render slips in; stops
// at the end.
Samples Pull(LivePlayer& player, int64_t frames) {
  Samples out;
  std::vector<int16_t> buffer(2 * kBuffer);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (static_cast<int64_t>(out.size()) < 2 * frames && !player.Finished()) {
    uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kBuffer, frames - static_cast<int64_t>(out.size()) / 2));
    while (player.Queued() < n && !player.AllQueued()) {
      if (std::chrono::steady_clock::now() > giveUp) {
        ADD_FAILURE() << "the player stopped rendering";
        return out;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (player.AllQueued()) n = std::min(n, player.Queued());
    if (n == 0) break;
    player.Fill(buffer.data(), static_cast<int>(n));
    out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * n);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return out;
}

std::unique_ptr<LivePlayer> Started(LiveProgram program, int32_t passes) {
  LivePlayer::Options options;
  options.passes = passes;
  auto player = std::make_unique<LivePlayer>(std::move(program), options);
  std::string error;
  EXPECT_TRUE(player->Start(error)) << error;
  return player;
}

// Where a stream that began as `before` turns into `after` for good: the
// first frame that differs from `before`, rounded down to a tick's start.
int64_t SwitchFrame(const Samples& heard, const Samples& before, int64_t offset) {
  size_t k = 0;
  while (k < heard.size() && heard[k] == before[static_cast<size_t>(2 * offset) + k]) ++k;
  int64_t frame = offset + static_cast<int64_t>(k / 2);
  int32_t tick = 0;
  while (NoisyTickStart(tick + 1) <= frame) ++tick;
  return NoisyTickStart(tick);
}

class LivePlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    a_ = new std::vector<uint8_t>(test::CompileTestSong(test::NoisyNotesSong("A-4")));
    b_ = new std::vector<uint8_t>(test::CompileTestSong(test::NoisyNotesSong("G-4")));
    std::string late = test::NoisyNotesSong("A-4");
    late.replace(late.find("at 24 beatsPerMinute=160"), 24, "at 40 beatsPerMinute=150");
    late_ = new std::vector<uint8_t>(test::CompileTestSong(late));
    renderA_ = new Samples(test::RenderSamples(*a_));
    renderB_ = new Samples(test::RenderSamples(*b_));
    renderLate_ = new Samples(test::RenderSamples(*late_));
  }
  static std::vector<uint8_t>*a_, *b_, *late_;
  static Samples *renderA_, *renderB_, *renderLate_;
};
std::vector<uint8_t>*LivePlayerTest::a_, *LivePlayerTest::b_, *LivePlayerTest::late_;
Samples *LivePlayerTest::renderA_, *LivePlayerTest::renderB_, *LivePlayerTest::renderLate_;

TEST_F(LivePlayerTest, EveryPassOfARegionIsThatSliceOfTheRender) {
  struct Case {
    SongPoint from, to;
    int32_t passes;
  };
  const Case cases[] = {
      {{0, 0}, {48, 0}, 2},        // the whole song
      {{16, 0}, {32, 0}, 2},       // across the tempo change
      {{30, 100}, {40, 2000}, 3},  // both ends within a tick
      {{47, 4000}, {48, 0}, 2},    // the song's last frames
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from.tick) + ".." + std::to_string(c.to.tick));
    auto player = Started(Program(*a_, c.from, c.to), c.passes);
    const int64_t from = NoisyTickStart(c.from.tick) + c.from.offset, to = NoisyTickStart(c.to.tick) + c.to.offset;
    const Samples heard = Pull(*player, (to - from) * c.passes + 10 * kBuffer);
    Samples expected;
    for (int p = 0; p < c.passes; ++p) {
      const Samples pass = Frames(*renderA_, from, to);
      expected.insert(expected.end(), pass.begin(), pass.end());
    }
    EXPECT_TRUE(player->Finished());
    ASSERT_GE(heard.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
  }
}

// The first note differs: the new version resumes from the snapshot at the
// song's start and catches up with what plays.
TEST_F(LivePlayerTest, ASwitchIsHeardFromATickBoundaryAsTheNewRenderHasIt) {
  auto player = Started(Program(*a_, {0, 0}, {48, 0}), 1);
  const int64_t asked = NoisyTickStart(20);
  Samples heard = Pull(*player, asked);
  player->Switch(Program(*b_, {0, 0}, {48, 0}, 1));
  // Prepared off the render thread, which plays on meanwhile; once taken,
  // the new version is heard after what was queued.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (player->VersionRendering() != 1 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(player->VersionRendering(), 1);
  const int64_t queued = player->Queued();
  const Samples rest = Pull(*player, NoisyTickStart(48));
  heard.insert(heard.end(), rest.begin(), rest.end());
  ASSERT_EQ(heard.size(), renderA_->size());
  const int64_t at = SwitchFrame(heard, *renderA_, 0);
  EXPECT_GE(at, asked);
  EXPECT_LE(at, asked + queued + NoisyTickStart(1));
  EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + 2 * at, renderA_->begin()));
  EXPECT_TRUE(std::equal(heard.begin() + 2 * at, heard.end(), renderB_->begin() + 2 * at));
}

// The tempo changes later in the new version: it takes over the running
// engine's state at once.
TEST_F(LivePlayerTest, AnEditAheadOfWhatPlaysTakesOverTheRunningState) {
  auto player = Started(Program(*a_, {0, 0}, {48, 0}), 1);
  const int64_t asked = NoisyTickStart(6);
  Samples heard = Pull(*player, asked);
  player->Switch(Program(*late_, {0, 0}, {48, 0}, 1));
  const Samples rest = Pull(*player, static_cast<int64_t>(renderLate_->size()));
  heard.insert(heard.end(), rest.begin(), rest.end());
  ASSERT_EQ(heard.size(), renderLate_->size());
  EXPECT_TRUE(heard == *renderLate_);  // the two agree up to tick 24, where the new tempo already holds
  EXPECT_EQ(player->VersionRendering(), 1);
}

TEST_F(LivePlayerTest, ASeekDropsWhatIsQueuedAndNeverRepeatsWhatWasHeard) {
  auto player = Started(Program(*a_, {0, 0}, {48, 0}), 1);
  const int64_t asked = NoisyTickStart(4);
  Samples heard = Pull(*player, asked);
  player->Seek(32);
  // The seek is prepared off the render thread, which goes on meanwhile;
  // once taken, nothing queued before it is heard.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (player->SeeksTaken() == 0 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(player->SeeksTaken(), 1);
  const Samples rest = Pull(*player, NoisyTickStart(48));
  heard.insert(heard.end(), rest.begin(), rest.end());
  // The old position up to some frame at or after the key, then tick 32 on.
  const Samples jumped = Frames(*renderA_, NoisyTickStart(32), NoisyTickStart(48));
  ASSERT_GT(heard.size(), jumped.size());
  const size_t cut = heard.size() - jumped.size();
  EXPECT_TRUE(std::equal(jumped.begin(), jumped.end(), heard.begin() + static_cast<std::ptrdiff_t>(cut)));
  EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(cut), renderA_->begin()));
  EXPECT_GE(static_cast<int64_t>(cut) / 2, asked);
  EXPECT_LE(static_cast<int64_t>(cut) / 2, asked + kBuffer);
  HeardPosition position;
  ASSERT_TRUE(player->Heard(position));
  EXPECT_EQ(position.jumps, 1);
}

TEST_F(LivePlayerTest, MutedFromTheStartItIsTheMutedRender) {
  LiveProgram program = Program(*a_, {0, 0}, {48, 0});
  LivePlayer::Options options;
  auto player = std::make_unique<LivePlayer>(program, options);
  player->SetMix({2}, {});
  std::string error;
  ASSERT_TRUE(player->Start(error)) << error;
  const Samples heard = Pull(*player, NoisyTickStart(48) + kBuffer);
  auto engine = test::StartTestEngine(*a_);
  const std::vector<int> muted = {2};
  ApplyMuteAndSolo(*engine, muted, {});
  Samples expected;
  RenderTicks(*engine, engine->songLength, [&](const TickBlock& b) {
    expected.insert(expected.end(), b.pcm, b.pcm + 2 * b.frames);
    return true;
  });
  ASSERT_GE(heard.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
  EXPECT_FALSE(expected == *renderA_);
}

// A version wired otherwise (a connection's gain) can take no snapshot of
// the old one: the loop's next pass starts it on a fresh engine, which
// replaces the playing one as the pass begins, and is its whole render.
TEST_F(LivePlayerTest, APassAfterASwitchToAnotherWiringIsItsWholeRender) {
  std::string text = test::NoisyNotesSong("A-4");
  text.replace(text.find("hiss -> master 120"), 18, "hiss -> master 100");
  const std::vector<uint8_t> rewired = test::CompileTestSong(text);
  const Samples renderRewired = test::RenderSamples(rewired);
  auto player = Started(Program(*a_, {0, 0}, {48, 0}), 2);
  Samples heard = Pull(*player, NoisyTickStart(20));
  player->Switch(Program(rewired, {0, 0}, {48, 0}, 1));
  const Samples rest = Pull(*player, 2 * NoisyTickStart(48) - NoisyTickStart(20));
  heard.insert(heard.end(), rest.begin(), rest.end());
  ASSERT_EQ(heard.size(), 2 * renderA_->size());
  EXPECT_TRUE(
      std::equal(heard.begin() + static_cast<std::ptrdiff_t>(renderA_->size()), heard.end(), renderRewired.begin()));
}

// An edit behind what plays whose exact state would come late is heard at
// once, from a tick boundary, a tracker's way; the next pass is the new
// version's render to the bit. With `exact`, the switch waits for it.
TEST_F(LivePlayerTest, ALateVersionTakesOverAtATickAndTheNextPassIsExact) {
  for (const bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact" : "at once");
    LivePlayer::Options options;
    options.passes = 2;
    options.exact = exact;
    options.waitForExactMs = 0;
    LivePlayer player(Program(*a_, {0, 0}, {48, 0}), options);
    std::string error;
    ASSERT_TRUE(player.Start(error)) << error;
    const int64_t asked = NoisyTickStart(12);
    Samples heard = Pull(player, asked);
    player.Switch(Program(*b_, {0, 0}, {48, 0}, 1));
    const Samples rest = Pull(player, 2 * NoisyTickStart(48) - asked);
    heard.insert(heard.end(), rest.begin(), rest.end());
    ASSERT_EQ(heard.size(), 2 * renderA_->size());
    // The first pass turns from the old render at a tick's start.
    const Samples first(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(renderA_->size()));
    const int64_t at = SwitchFrame(first, *renderA_, 0);
    EXPECT_GE(at, asked);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 2 * at, renderA_->begin()));
    // Waiting, it is the new render from there on; at once, not always.
    if (exact) EXPECT_TRUE(std::equal(first.begin() + 2 * at, first.end(), renderB_->begin() + 2 * at));
    EXPECT_TRUE(std::equal(heard.begin() + static_cast<std::ptrdiff_t>(renderA_->size()), heard.end(),
                           renderB_->begin()));
    EXPECT_FALSE(player.Inexact());
  }
}

}  // namespace live_player_test
}  // namespace zeb
