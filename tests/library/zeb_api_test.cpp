// libzeb's C API as a host uses it: what it reads is the render to the bit
// however it asks (any count, seeks, loops, mixes, new versions), its sync
// events land on the frames where the notes start, and every failure is a
// result and a sentence with the handle still usable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/tick_loop.h"
#include "songs/language/compiler.h"
#include "tests/fixtures.h"
#include "zeb/zeb.h"

namespace zeb {
namespace zeb_api_test {

// Two bars of 16 ticks at 120 bpm: a kick on every beat, a bass note on
// beats 1 and 3, a section at the second bar.
const std::string kSong = R"(tempo 120
ticksPerBeat 4
length 32
section second 16

drums kick
  set toneSweep=400Hz toneBase=50Hz tonePitchLength=60ms toneAmpLength=200ms
  pattern beat 4
    columns toneTrigger
    0   90%
  play 0 beat*8

synth bass
  set waveform0=saw volume0=60% cutoff=2kHz
  pattern line 16
    columns note
    0   A-2
    8   C-3
    14  off
  play 0 line*2

reverb room
kick -> master 60%
bass -> master 50%
bass -> room 30%
room -> master 40%
)";

struct SongHandle {
  zeb_song* song = zeb_song_new();
  ~SongHandle() { zeb_song_free(song); }
  operator zeb_song*() const { return song; }
};

std::vector<uint8_t> Compile(const std::string& text) {
  song::CompileResult result = song::CompileSong(text, "test.song", ".");
  EXPECT_TRUE(result.Ok()) << (result.errors.empty() ? "" : result.errors.front().Describe());
  return result.module;
}

// The whole render as `zeb render` makes it, with machines silenced as asked.
std::vector<int16_t> Render(const std::vector<uint8_t>& module, std::vector<int> muted = {}) {
  auto engine = test::StartTestEngine(module);
  ApplyMuteAndSolo(*engine, muted, {});
  std::vector<int16_t> pcm;
  RenderTicks(*engine, engine->songLength, [&](const TickBlock& block) {
    pcm.insert(pcm.end(), block.pcm, block.pcm + 2 * block.frames);
    return true;
  });
  return pcm;
}

std::vector<int16_t> ReadAll(zeb_song* song, int32_t piece) {
  std::vector<int16_t> all, buffer(2 * static_cast<size_t>(piece));
  int32_t n;
  while ((n = zeb_read_s16(song, buffer.data(), piece)) > 0) all.insert(all.end(), buffer.begin(), buffer.begin() + 2 * n);
  return all;
}

std::vector<int16_t> Frames(const std::vector<int16_t>& pcm, int64_t from, int64_t to) {
  return {pcm.begin() + 2 * from, pcm.begin() + 2 * to};
}

TEST(ZebApi, ReadsAreTheRenderWhateverTheirSize) {
  const std::vector<uint8_t> module = Compile(kSong);
  const std::vector<int16_t> render = Render(module);
  for (int32_t piece : {1, 127, 128, 4096, 1 << 20}) {
    SCOPED_TRACE(piece);
    SongHandle song;
    ASSERT_EQ(zeb_open_module(song, module.data(), module.size()), ZEB_OK) << zeb_error(song);
    EXPECT_EQ(zeb_length_frames(song) * 2, static_cast<int64_t>(render.size()));
    EXPECT_EQ(ReadAll(song, piece), render);
    EXPECT_EQ(zeb_position_frame(song), zeb_length_frames(song));
  }
  // Floats are the same samples over 32768, exactly.
  SongHandle song;
  ASSERT_EQ(zeb_open_song_text(song, kSong.data(), kSong.size(), "test.song", "."), ZEB_OK) << zeb_error(song);
  std::vector<float> floats(render.size());
  ASSERT_EQ(zeb_read_float(song, floats.data(), static_cast<int32_t>(render.size() / 2)),
            static_cast<int32_t>(render.size() / 2));
  for (size_t i = 0; i < render.size(); ++i) ASSERT_EQ(floats[i] * 32768.0f, render[i]) << i;
}

TEST(ZebApi, TimelineNamesAndSections) {
  SongHandle song;
  ASSERT_EQ(zeb_open_song_text(song, kSong.data(), kSong.size(), nullptr, nullptr), ZEB_OK) << zeb_error(song);
  const int64_t tick = 44100 * 60 / 120 / 4;  // frames of a tick at 120 bpm, 4 ticks a beat
  EXPECT_EQ(zeb_length_ticks(song), 32);
  EXPECT_EQ(zeb_bar_count(song), 2);
  EXPECT_EQ(zeb_frame_of_tick(song, 5), 5 * tick);
  EXPECT_EQ(zeb_tick_at_frame(song, 5 * tick + 3), 5);
  EXPECT_EQ(zeb_tick_of_bar(song, 2), 16);
  EXPECT_EQ(zeb_beats_per_minute_at(song, 3), 120);
  int32_t bar = 0, beat = 0, inBeat = -1;
  zeb_bar_beat_of_tick(song, 22, &bar, &beat, &inBeat);
  EXPECT_EQ((std::vector<int32_t>{bar, beat, inBeat}), (std::vector<int32_t>{2, 2, 2}));
  ASSERT_EQ(zeb_machine_count(song), 4);
  EXPECT_STREQ(zeb_machine_name(song, 2), "bass");
  EXPECT_STREQ(zeb_machine_kind(song, 2), "synth");
  EXPECT_STREQ(zeb_machine_kind(song, 0), "master");
  EXPECT_STREQ(zeb_machine_name(song, 9), "");
  ASSERT_EQ(zeb_section_count(song), 1);
  EXPECT_STREQ(zeb_section_name(song, 0), "second");
  EXPECT_EQ(zeb_section_tick(song, 0), 16);
  // A module keeps no names: its machines are numbers.
  const std::vector<uint8_t> module = Compile(kSong);
  ASSERT_EQ(zeb_open_module(song, module.data(), module.size()), ZEB_OK);
  EXPECT_STREQ(zeb_machine_name(song, 2), "2");
  EXPECT_EQ(zeb_section_count(song), 0);
}

TEST(ZebApi, EventsLandOnTheFramesWhereNotesStart) {
  SongHandle song;
  ASSERT_EQ(zeb_open_song_text(song, kSong.data(), kSong.size(), nullptr, nullptr), ZEB_OK);
  struct Seen {
    zeb_event_kind kind;
    int64_t frame;
    int32_t machine, value;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  std::vector<int16_t> buffer(2 * 1000);
  int64_t before = 0;
  while (zeb_read_s16(song, buffer.data(), 1000) > 0) {
    for (int32_t i = 0; i < zeb_event_count(song); ++i) {
      Seen e{};
      int32_t offset = -1;
      ASSERT_EQ(zeb_event(song, i, &e.kind, &e.frame, &offset, &e.machine, &e.value), ZEB_OK);
      EXPECT_EQ(e.frame, before + offset);  // no loop: the buffer's frames are the song's
      seen.push_back(e);
    }
    before = zeb_position_frame(song);
  }
  EXPECT_EQ(zeb_event(song, 0, nullptr, nullptr, nullptr, nullptr, nullptr), ZEB_INVALID_ARGUMENT);
  std::vector<Seen> expected;
  for (int32_t tick = 0; tick < 32; ++tick) {
    const int64_t frame = zeb_frame_of_tick(song, tick);
    if (tick == 0 || tick == 16) expected.push_back({ZEB_EVENT_BAR, frame, 0, tick / 16 + 1});
    if (tick == 16) expected.push_back({ZEB_EVENT_SECTION, frame, 0, 0});
    if (tick % 4 == 0) expected.push_back({ZEB_EVENT_NOTE, frame, 1, 230});  // 90 % of 255
    // The note bytes: a synth's A-2 is stored in octave nibble 3.
    if (tick % 16 == 0) expected.push_back({ZEB_EVENT_NOTE, frame, 2, 0x3A});  // A-2
    if (tick % 16 == 8) expected.push_back({ZEB_EVENT_NOTE, frame, 2, 0x41});  // C-3
  }
  EXPECT_EQ(seen, expected);
}

TEST(ZebApi, SeeksLoopsAndMixesGiveTheRenderFromThere) {
  const std::vector<uint8_t> module = Compile(kSong);
  const std::vector<int16_t> render = Render(module);
  SongHandle song;
  ASSERT_EQ(zeb_open_song_text(song, kSong.data(), kSong.size(), nullptr, nullptr), ZEB_OK);
  const int64_t bar2 = zeb_frame_of_tick(song, 16), total = zeb_length_frames(song);
  struct Seek {
    const char* position;
    int64_t frame;
  };
  // Forward, back to a snapshot, mid-tick, by section, by time.
  for (const Seek& s : {Seek{"2", bar2}, Seek{"1.2", zeb_frame_of_tick(song, 4)}, Seek{"second+3", bar2 + 3 * 5512},
                        Seek{"0:01.500", 66150}, Seek{"1", 0}}) {
    SCOPED_TRACE(s.position);
    ASSERT_EQ(zeb_seek(song, s.position), ZEB_OK) << zeb_error(song);
    EXPECT_EQ(zeb_position_frame(song), s.frame);
    EXPECT_EQ(ReadAll(song, 999), Frames(render, s.frame, total));
  }
  ASSERT_EQ(zeb_seek(song, "second"), ZEB_OK);
  EXPECT_STREQ(zeb_position_section(song), "second");
  int32_t bar = 0;
  zeb_position_bar_beat(song, &bar, nullptr, nullptr);
  EXPECT_EQ(bar, 2);

  // Bar 2 twice after the first, then on to the end.
  ASSERT_EQ(zeb_seek_frame(song, 0), ZEB_OK);
  ASSERT_EQ(zeb_set_loop(song, "1.3", "2", 3), ZEB_OK) << zeb_error(song);
  const int64_t from = zeb_frame_of_tick(song, 8);
  std::vector<int16_t> expected = Frames(render, 0, bar2);
  for (int pass = 2; pass <= 3; ++pass) {
    const auto again = Frames(render, from, bar2);
    expected.insert(expected.end(), again.begin(), again.end());
  }
  const auto rest = Frames(render, bar2, total);
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(ReadAll(song, 777), expected);

  // Muted by name: the render with the bass's connections silenced.
  ASSERT_EQ(zeb_seek_frame(song, 0), ZEB_OK);
  ASSERT_EQ(zeb_set_mix(song, "bass", nullptr), ZEB_OK) << zeb_error(song);
  EXPECT_EQ(ReadAll(song, 4096), Render(module, {2}));
}

TEST(ZebApi, ANewVersionTakesOverAtATickWithoutAGap) {
  const std::vector<uint8_t> oldModule = Compile(kSong);
  std::string edited = kSong;
  edited.replace(edited.find("8   C-3"), 7, "8   E-3");  // ticks 8 and 24
  const std::vector<uint8_t> newModule = Compile(edited);
  const std::vector<int16_t> oldRender = Render(oldModule), newRender = Render(newModule);
  struct Case {
    const char* what;
    int reads;     // of 3,000 frames before the edit
    bool stepped;  // chased by zeb_work, else by the read
    bool chased;   // the new version runs up to the playhead, else it takes the playing state
  };
  for (const Case& c : {Case{"an edit behind the playhead, chased by the read", 20, false, true},
                        Case{"an edit behind the playhead, chased by zeb_work", 20, true, true},
                        Case{"an edit ahead of the playhead", 8, true, false}}) {
    SCOPED_TRACE(c.what);
    SongHandle song;
    ASSERT_EQ(zeb_open_module(song, oldModule.data(), oldModule.size()), ZEB_OK);
    std::vector<int16_t> heard;
    std::vector<int16_t> buffer(2 * 3000);
    for (int k = 0; k < c.reads; ++k) {
      const int32_t n = zeb_read_s16(song, buffer.data(), 3000);
      heard.insert(heard.end(), buffer.begin(), buffer.begin() + 2 * n);
    }
    ASSERT_EQ(zeb_offer_song_text(song, edited.data(), edited.size(), nullptr, nullptr), ZEB_OK) << zeb_error(song);
    if (c.stepped) {
      int steps = 0;
      while (zeb_work(song, 2)) ++steps;
      EXPECT_EQ(steps > 0, c.chased);
    }
    const int64_t switched = zeb_frame_of_tick(song, zeb_tick_at_frame(song, 3000 * c.reads) + 1);
    const auto rest = ReadAll(song, 1234);
    heard.insert(heard.end(), rest.begin(), rest.end());
    ASSERT_EQ(heard.size(), newRender.size());
    EXPECT_EQ(Frames(heard, 0, switched), Frames(oldRender, 0, switched));
    EXPECT_EQ(Frames(heard, switched, zeb_length_frames(song)), Frames(newRender, switched, zeb_length_frames(song)));
  }
}

// A host that paces the work itself (an audio callback) never waits in a
// read: a seek, or a loop's jump back, waits for zeb_work, and reads give
// nothing meanwhile; then the render from there.
TEST(ZebApi, AHostThatPacesTheWorkNeverWaitsInARead) {
  const std::vector<uint8_t> module = Compile(kSong);
  const std::vector<int16_t> render = Render(module);
  SongHandle song;
  ASSERT_EQ(zeb_open_module(song, module.data(), module.size()), ZEB_OK);
  EXPECT_EQ(zeb_work(song, 0), 0);  // nothing to do, and from now on the host paces it
  ASSERT_EQ(zeb_seek(song, "2.3"), ZEB_OK);
  std::vector<int16_t> buffer(2 * 100);
  EXPECT_EQ(zeb_read_s16(song, buffer.data(), 100), 0);
  int steps = 0;
  while (zeb_work(song, 1)) ++steps;
  EXPECT_GE(steps, 20);  // no snapshot past tick 0: 24 ticks, one at a time
  const int64_t from = zeb_frame_of_tick(song, 24);
  EXPECT_EQ(ReadAll(song, 100), Frames(render, from, zeb_length_frames(song)));

  // A loop's first jump back runs from the snapshot kept at its start.
  ASSERT_EQ(zeb_seek_frame(song, 0), ZEB_OK);
  while (zeb_work(song, 1)) {
  }
  ASSERT_EQ(zeb_set_loop_frames(song, zeb_frame_of_tick(song, 4), zeb_frame_of_tick(song, 20), 2), ZEB_OK);
  std::vector<int16_t> heard;
  for (int32_t n; (n = zeb_read_s16(song, buffer.data(), 100)) > 0 || zeb_work(song, 1);)
    heard.insert(heard.end(), buffer.begin(), buffer.begin() + 2 * n);
  std::vector<int16_t> expected = Frames(render, 0, zeb_frame_of_tick(song, 20));
  const auto again = Frames(render, zeb_frame_of_tick(song, 4), zeb_length_frames(song));
  expected.insert(expected.end(), again.begin(), again.end());
  EXPECT_EQ(heard, expected);
}

TEST(ZebApi, FailuresSayWhyAndKeepWhatPlays) {
  SongHandle song;
  int16_t frame[2];
  EXPECT_EQ(zeb_read_s16(song, frame, 1), -1);
  EXPECT_EQ(zeb_seek(song, "2"), ZEB_NO_SONG);
  ASSERT_EQ(zeb_open_song_text(song, kSong.data(), kSong.size(), "a.song", "."), ZEB_OK);

  std::string broken = kSong;
  broken.replace(broken.find("room -> master"), 14, "room -> mastr");
  EXPECT_EQ(zeb_open_song_text(song, broken.data(), broken.size(), "a.song", "."), ZEB_BAD_SONG);
  ASSERT_GE(zeb_diagnostic_count(song), 1);
  EXPECT_EQ(zeb_diagnostic_is_error(song, 0), 1);
  EXPECT_EQ(zeb_diagnostic_line(song, 0), 26);
  EXPECT_EQ(zeb_diagnostic_column(song, 0), 9);
  const std::string text = zeb_diagnostic_text(song, 0);
  EXPECT_EQ(text, "a.song:26:9: " + std::string(zeb_diagnostic_message(song, 0)));
  EXPECT_NE(text.find("mastr"), std::string::npos) << text;
  EXPECT_NE(std::string(zeb_error(song)).find(text), std::string::npos) << zeb_error(song);
  EXPECT_STREQ(zeb_machine_name(song, 1), "kick");  // the song before plays on

  const char notAModule[] = "RIFF....WAVEfmt ";
  EXPECT_EQ(zeb_open_module(song, notAModule, sizeof notAModule), ZEB_BAD_MODULE);
  EXPECT_NE(std::string(zeb_error(song)).find("WAV"), std::string::npos) << zeb_error(song);
  EXPECT_EQ(zeb_open_file(song, "/nonexistent/x.zeb"), ZEB_IO);
  EXPECT_NE(std::string(zeb_error(song)).find("No such file"), std::string::npos) << zeb_error(song);

  struct Refusal {
    zeb_result result;
    std::string said;
  };
  const auto refusal = [&](zeb_result r) { return Refusal{r, zeb_error(song)}; };
  EXPECT_EQ(refusal(zeb_seek(song, "grove")).said.find("no section named 'grove'"), 0u) << zeb_error(song);
  EXPECT_EQ(zeb_seek(song, nullptr), ZEB_INVALID_ARGUMENT);
  const Refusal mix = refusal(zeb_set_mix(song, "bas", nullptr));
  EXPECT_EQ(mix.result, ZEB_NOT_FOUND);
  EXPECT_NE(mix.said.find("did you mean 'bass'?"), std::string::npos) << mix.said;
  EXPECT_EQ(zeb_set_loop(song, "2", "2", 1), ZEB_INVALID_ARGUMENT);
  EXPECT_EQ(zeb_set_loop(song, nullptr, nullptr, -1), ZEB_INVALID_ARGUMENT);
  EXPECT_EQ(zeb_read_s16(song, nullptr, 5), -1);
  // After all of that the song still plays from its start.
  EXPECT_EQ(ReadAll(song, 4096), Render(Compile(kSong)));

  EXPECT_STREQ(zeb_version(), ZEB_VERSION_STRING);
  EXPECT_EQ(zeb_version_number(), ZEB_VERSION_NUMBER);
  EXPECT_STREQ(zeb_result_name(ZEB_BAD_SONG), "bad song");
  EXPECT_STREQ(zeb_error(nullptr), "no song handle (null)");
  EXPECT_EQ(zeb_read_s16(nullptr, frame, 1), -1);
  EXPECT_EQ(zeb_seek(nullptr, "1"), ZEB_INVALID_ARGUMENT);
  EXPECT_EQ(zeb_work(nullptr, 1), 0);
  zeb_song_free(nullptr);
}

// zeb drives the sound card (SDL's disk driver, faster than real time)
// from a ring of the host's length: what the device plays is the render
// after the ring's start-up silence;
// meanwhile the session is the audio thread's, and the timeline and the
// events between frames are answered all the same.
TEST(ZebApi, PlayingThroughTheDevice) {
  const std::string file = test::TempDir() + "/device.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "8", 1);
  SongHandle song;
  ASSERT_EQ(zeb_open_song_text(song, kSong.data(), kSong.size(), nullptr, nullptr), ZEB_OK);
  EXPECT_EQ(zeb_play_start(song, 100), ZEB_INVALID_ARGUMENT);
  EXPECT_NE(std::string(zeb_error(song)).find("200 to 10,000 ms"), std::string::npos) << zeb_error(song);
  ASSERT_EQ(zeb_play_start(song, 500), ZEB_OK) << zeb_error(song);
  int16_t frame[2];
  EXPECT_EQ(zeb_read_s16(song, frame, 1), -1);
  EXPECT_NE(std::string(zeb_error(song)).find("zeb_play_stop"), std::string::npos) << zeb_error(song);
  EXPECT_EQ(zeb_seek(song, "2"), ZEB_BUSY);
  EXPECT_EQ(zeb_offer_song_text(song, kSong.data(), kSong.size(), nullptr, nullptr), ZEB_BUSY);
  EXPECT_EQ(zeb_frame_of_tick(song, 16), 16 * 5512);
  EXPECT_EQ(zeb_find_events(song, 0, 5512), 3);  // bar 1, the kick and the bass's A-2
  int64_t last = 0;
  for (int waited = 0; !zeb_play_finished(song) && waited < 6000; waited += 5) {
    const int64_t heard = zeb_position_frame(song);
    EXPECT_GE(heard, last);
    last = heard;
    usleep(5000);
  }
  ASSERT_TRUE(zeb_play_finished(song));
  EXPECT_EQ(zeb_position_frame(song), zeb_length_frames(song));
  zeb_play_stop(song);
  unsetenv("SDL_AUDIODRIVER");
  const std::vector<uint8_t> bytes = test::ReadFile(file);
  const std::vector<int16_t> render = Render(Compile(kSong));
  std::vector<int16_t> played(bytes.size() / 2);
  std::memcpy(played.data(), bytes.data(), 2 * played.size());
  // The render begins after one ring of silence, half a second here (and the
  // device buffers SDL took before the ring played, more on a busy machine),
  // whole.
  const auto firstSound = [](const std::vector<int16_t>& pcm) {
    return static_cast<int64_t>(std::find_if(pcm.begin(), pcm.end(), [](int16_t v) { return v != 0; }) - pcm.begin()) / 2;
  };
  const int64_t start = firstSound(played) - firstSound(render);
  EXPECT_GE(start, 22050);
  EXPECT_LT(start, 88200);
  ASSERT_GE(static_cast<int64_t>(played.size()), 2 * start + static_cast<int64_t>(render.size()));
  EXPECT_TRUE(std::equal(render.begin(), render.end(), played.begin() + 2 * start));
  // Stopped, the song is the host's again, at its end.
  EXPECT_EQ(zeb_read_s16(song, frame, 1), 0);
}

}  // namespace zeb_api_test
}  // namespace zeb
