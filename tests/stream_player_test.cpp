/*
 * Drives StreamPlayer by hand. A ManualAudioOutput has a play position that the test advances, and
 * a ManualCounter has a time that the test sets, so every WorkerPass writes a known number of
 * frames into the 88,200-frame ring. The tests check where writing waits for the play position and
 * that the ring holds what an offline mix of the same module gives when cut into the same pieces.
 * They also check how the playback clock starts and is corrected, and that stopping finishes on
 * every path. The last test plays through SDL's disk driver and compares the file with an offline
 * render.
 */
#include "playback/stream_player.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/mixer.h"
#include "engine/module_format.h"
#include "machines/synth/synth_machine.h"
#include "playback/manual_audio_output.h"
#include "playback/sdl_audio_output.h"
#include "renderer/offline_renderer.h"
#include "tests/fixtures.h"

namespace zeb {
namespace {

// A timer the test sets by hand; a frequency of 1000 makes its counts milliseconds.
struct ManualCounter : PerformanceCounter {
  int64_t now = 0;
  int64_t Now() const override { return now; }
  int64_t Frequency() const override { return 1000; }  // milliseconds
};

// A sustained synth note through a delay: block splitting does not change it.
std::vector<uint8_t> DroneModule(int32_t songLength) {
  ModuleDesign design = test::MinimalDesign(songLength);
  MachineDesign synth;
  synth.type = kSynth;
  synth.trackCount = 1;
  Row p(30, 0);
  p[SynthMachine::kUnison] = 3;
  p[SynthMachine::kWaveform0] = 2;
  p[SynthMachine::kVolume0] = 200;
  p[SynthMachine::kTranspose0] = 128;
  p[SynthMachine::kDetune] = 90;
  p[SynthMachine::kFilterType] = 1;
  p[SynthMachine::kCutoff] = 120;
  p[SynthMachine::kResonance] = 40;
  p[SynthMachine::kAmpSustainLevel] = 200;
  p[SynthMachine::kAmpSustainTime] = 254;
  p[SynthMachine::kLfoRate] = 60;
  p[SynthMachine::kLfoDepth] = 150;
  p[SynthMachine::kSpread] = 40;
  p[SynthMachine::kNotes] = 0x31;
  synth.rows = {p};
  MachineDesign delay;
  delay.type = kDelay;
  delay.rows = {{254, 254, 100, 100, 3, 5, 0, 0, 120, 120}};
  // The synth and delay are appended to the design's machines, and the connections address them as
  // 1 and 2: the synth feeds the delay, and the delay feeds machine 0.
  design.machines.insert(design.machines.end(), {synth, delay});
  design.connections = {{1, 2, 200}, {2, 0, 255}};
  return WriteModule(design);
}

// Members are destroyed in reverse order, so the player goes first, then the song, while the audio
// output and counter they were given still exist.
struct Harness {
  ManualAudioOutput audio;
  ManualCounter counter;
  std::unique_ptr<Song> song;
  std::unique_ptr<StreamPlayer> player;

  explicit Harness(const std::vector<uint8_t>& module) {
    song = std::make_unique<Song>();
    std::string error;
    EXPECT_TRUE(StartEngine(*song, audio, module, error)) << error;
    player = std::make_unique<StreamPlayer>(*song, &counter);
  }
  // Copies `frames` stereo frames of the ring, starting at frame `from` and wrapping at 88,200;
  // left and right samples are interleaved.
  std::vector<int16_t> RingFrames(uint32_t from, uint32_t frames) const {
    std::vector<int16_t> out;
    for (uint32_t f = 0; f < frames; ++f) {
      const uint32_t at = (from + f) % 88200;
      out.push_back(audio.Ring()[2 * at]);
      out.push_back(audio.Ring()[2 * at + 1]);
    }
    return out;
  }
};

TEST(StreamPlayer, FirstPassBeginsTickZeroAndWritingWaitsForThePlayPosition) {
  Harness h(DroneModule(100));
  // The first pass begins tick 0 at once and writes nothing. All 3,891 frames of the tick are
  // still to come, and the counter stands at minus the ring's length.
  h.player->WorkerPass();
  EXPECT_EQ(h.song->songPosition, 1);
  EXPECT_EQ(h.player->framesLeftInTick, 3891);
  EXPECT_EQ(h.player->sampleCounter.load(), -88200);
  h.player->WorkerPass();  // the play position has not moved: nothing to write
  EXPECT_EQ(h.player->writeCursor.load(), 0u);
  h.audio.Advance(100);
  // 100 frames played make room for 100, so the cursor, the counter and the frames left in the
  // tick all move by 100.
  h.player->WorkerPass();
  EXPECT_EQ(h.player->writeCursor.load(), 100u);
  EXPECT_EQ(h.player->sampleCounter.load(), -88100);
  EXPECT_EQ(h.player->framesLeftInTick, 3791);
}

TEST(StreamPlayer, WritableGapLimits) {
  Harness h(DroneModule(1));
  struct Case {
    uint32_t play, cursor, writable;
  };
  // Writable frames are the play position's lead over the cursor, wrapping at 88,200, and 0 once
  // that lead passes 44,100. From cursor 88,190 to play 10 the lead is 10 + 10 = 20; from 44,098
  // to 88,199 it is 44,101, so the result is 0.
  const Case cases[] = {{0, 0, 0}, {44100, 0, 44100}, {44101, 0, 0}, {10, 88190, 20}, {88199, 44099, 44100},
                        {88199, 44098, 0}};
  for (const Case& c : cases) {
    h.audio.positionFrames = c.play;
    EXPECT_EQ(h.player->FramesWritable(c.cursor), c.writable) << c.play << " " << c.cursor;
  }
}

TEST(StreamPlayer, RingHoldsTheOfflineMixCutIntoTheSamePieces) {
  Harness streamed(DroneModule(40));
  auto offline = test::StartSong(DroneModule(40));
  std::vector<float> mix(2 * 44100);
  std::vector<int16_t> expected;
  // Fixed play-position steps; mirror every block on the second song.
  const uint32_t steps[] = {1000, 2500, 777, 44100, 3000, 12000};
  // Starting at 0 makes the first pass begin the offline song's tick 0 without mixing, as the
  // player's first pass does.
  int32_t framesLeft = 0;
  for (int pass = 0; pass < 60; ++pass) {
    streamed.audio.Advance(steps[pass % 6]);
    // Read before the pass, which moves the cursor. A pass writes no further than the end of the
    // current tick, so n is what it will write.
    const uint32_t writable = streamed.player->FramesWritable(streamed.player->writeCursor.load());
    int32_t n = std::min<int32_t>(static_cast<int32_t>(writable), framesLeft);
    streamed.player->WorkerPass();
    if (n > 0) {
      Mix(*offline, mix.data(), n);
      std::vector<int16_t> pcm(2 * static_cast<size_t>(n));
      ConvertToPcm(offline->masterVolume, mix.data(), pcm.data(), 2 * n);
      expected.insert(expected.end(), pcm.begin(), pcm.end());
      framesLeft -= n;
    }
    // A finished tick is followed at once by the next, mirroring the player.
    if (framesLeft == 0) {
      BeginTick(*offline);
      framesLeft = offline->samplesPerTick;
    }
  }
  const uint32_t written = static_cast<uint32_t>(expected.size() / 2);
  ASSERT_GT(written, 88200u);  // the ring has wrapped, blocks were split in two regions
  // The newest 88,200 frames end at the write cursor.
  const uint32_t cursor = streamed.player->writeCursor.load();
  const std::vector<int16_t> ring = streamed.RingFrames(cursor, 88200);
  EXPECT_TRUE(std::equal(ring.begin(), ring.end(), expected.end() - 2 * 88200));
  // The counter is the frames written less the ring's 88,200 frames of start-up silence.
  EXPECT_EQ(streamed.player->sampleCounter.load(), static_cast<int32_t>(written) - 88200);
}

TEST(StreamPlayer, ClockStaysZeroUntilFortyFiveFramesOfSoundWerePlayed) {
  Harness h(DroneModule(100));
  h.player->WorkerPass();
  // Write the whole ring's worth once, then play the start-up silence.
  for (int i = 0; i < 2; ++i) {
    h.audio.Advance(44100);
    h.player->WorkerPass();
    while (h.player->FramesWritable(h.player->writeCursor.load()) > 0) h.player->WorkerPass();
  }
  EXPECT_EQ(h.player->sampleCounter.load(), 0);
  // 44 frames of sound is one short of the 45 needed, so the clock stays at 0.
  h.audio.Advance(44);
  EXPECT_EQ(h.player->PlaybackTimeMs(), 0);
  EXPECT_EQ(h.player->elapsedSeconds, 0.0);
  h.audio.Advance(1);
  h.counter.now = 3000;  // 3 s on the timer: 1,000 ms after the ring latency
  EXPECT_EQ(h.player->PlaybackTimeMs(), 1000);
  // More than 500 ms apart: the next reading is pulled onto the audio position.
  EXPECT_EQ(h.player->clockOffsetMs, 1 - 1000);
  h.counter.now = 3010;
  // The offset of 1 - 1000 = -999 ms now applies, so 1,010 ms after the latency reads as 11 ms.
  EXPECT_EQ(h.player->PlaybackTimeMs(), 1010 - 999);
}

TEST(StreamPlayer, PlaybackGoesOnPastTheSongLength) {
  // A three-tick song. Forty passes of 2,000 frames are 80,000 frames, about 20 ticks of 3,891,
  // and ticks keep starting past the end.
  Harness h(DroneModule(3));
  for (int pass = 0; pass < 40; ++pass) {
    h.audio.Advance(2000);
    h.player->WorkerPass();
  }
  EXPECT_GT(h.song->songPosition, 3 + 5);
  EXPECT_EQ(h.player->TicksStarted(), h.song->songPosition);
}

TEST(StreamPlayer, StopCompletesOnEveryPath) {
  // Each path must leave stopFlag at -1, or simply return when playback never started.
  Harness refused(DroneModule(3));
  refused.audio.refusePlay = true;
  std::string error;
  EXPECT_FALSE(refused.player->StartPlayback(error));
  EXPECT_EQ(error, "the device refused to play");
  refused.player->StopPlayback();
  EXPECT_EQ(refused.player->stopFlag.load(), -1);

  Harness running(DroneModule(3));
  ASSERT_TRUE(running.player->StartPlayback(error));
  running.player->StopPlayback();  // at once, before the worker's first pass may have run
  EXPECT_EQ(running.player->stopFlag.load(), -1);
  EXPECT_FALSE(running.audio.playing);

  Harness never(DroneModule(3));
  never.player->StopPlayback();  // never started
}

TEST(StreamPlayer, SdlDiskDriverReceivesTheRingInPlayOrder) {
  const std::string dir = test::TempDir();
  const std::string file = dir + "/out.raw";
  // Both variables are set before the output is built, so SDL opens its disk driver writing to
  // this file.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  const std::vector<uint8_t> module = DroneModule(400);
  {
    SdlAudioOutput audio;
    auto song = std::make_unique<Song>();
    std::string error;
    ASSERT_TRUE(StartEngine(*song, audio, module, error)) << error;
    StreamPlayer player(*song);
    ASSERT_TRUE(player.StartPlayback(error)) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    player.StopPlayback();
    // The audio subsystem is shut down before the file is read; the scope then ends the song and
    // the output.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  unsetenv("SDL_AUDIODRIVER");
  const std::vector<uint8_t> raw = test::ReadFile(file);
  auto sampleAt = [&](size_t i) { return static_cast<int16_t>(raw[2 * i] | raw[2 * i + 1] << 8); };
  // SDL feeds the driver silence of its own while the device is still paused
  // (between start-up and play); after that come the ring's two seconds of
  // start-up silence, then the song's frames as an offline render gives them.
  size_t firstSound = 0;
  while (2 * firstSound < raw.size() && sampleAt(firstSound) == 0) ++firstSound;
  // Counted in samples: 2 × 88,200 samples are the ring's start-up silence, and the upper bound
  // allows half a second of paused silence.
  ASSERT_GE(firstSound, 2u * 88200) << "sound before the ring's start-up silence was played";
  ASSERT_LT(firstSound, 2u * 88200 + 2 * 22050) << "more paused silence than start-up can explain";
  auto offline = test::StartSong(module);
  std::vector<int16_t> pcm;
  RenderTicks(*offline, 100, [&](const TickBlock& b) {
    pcm.insert(pcm.end(), b.pcm, b.pcm + 2 * b.frames);
    return true;
  });
  // The song's first sample is not 0, so the first nonzero sample in the file lines up with it.
  ASSERT_NE(pcm[0], 0);
  const size_t played = std::min(raw.size() / 2 - firstSound, pcm.size());
  ASSERT_GT(played, 2u * 1024) << "the driver received too little";
  for (size_t i = 0; i < played; ++i) ASSERT_EQ(sampleAt(firstSound + i), pcm[i]) << "sample " << i;
}

}  // namespace
}  // namespace zeb
