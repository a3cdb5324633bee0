// `zeb play` run as a user would, on SDL drivers that need no sound card.
// SDL's disk driver writes what the device receives to a file, here several
// times faster than real time (SDL_DISKAUDIODELAY, set in CMakeLists.txt);
// what it receives does not depend on that pace as long as the player can
// keep up, and no test here measures time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "engine/module_format.h"
#include "tests/playback_fixtures.h"

namespace zeb {
namespace zeb_play_test {

using test::NoisyTickStart;

// SDL's disk driver runs several times faster than real time here, and the
// sanitizers slow the player down: enough is queued that it never runs dry.
const std::string kLatency = "--latency " + std::to_string(ZEB_TEST_PLAY_LATENCY_MS) + " ";

// zeb play writes to `file` through SDL's disk driver, at a set pace, and
// is checked for leaks at its exit.
std::string DiskDriver(const std::string& file) {
  return test::LeakChecked() + "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + file +
         " SDL_DISKAUDIODELAY=" + std::to_string(ZEB_TEST_DISK_AUDIO_DELAY_MS) + " ";
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes, size_t from = 0) {
  std::vector<int16_t> samples((bytes.size() - from) / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(bytes[from + 2 * i] | bytes[from + 2 * i + 1] << 8);
  return samples;
}

// Without the silence before the sound (SDL's while the device is paused,
// then the ring's start-up) and after it (once the stream has ended, or the
// device was paused on quitting).
std::vector<int16_t> Sounding(std::vector<int16_t> samples) {
  size_t first = 0, last = samples.size();
  while (first + 1 < last && samples[first] == 0 && samples[first + 1] == 0) first += 2;
  while (last >= first + 2 && samples[last - 1] == 0 && samples[last - 2] == 0) last -= 2;
  return {samples.begin() + static_cast<std::ptrdiff_t>(first), samples.begin() + static_cast<std::ptrdiff_t>(last)};
}

// Where what the device received parts from what was expected, for a
// failure's message: a gap (the player ran dry) or a slice from elsewhere.
std::string Parting(const std::vector<int16_t>& played, const std::vector<int16_t>& expected) {
  size_t at = 0;
  while (at < played.size() && at < expected.size() && played[at] == expected[at]) ++at;
  return "the device received " + std::to_string(played.size() / 2) + " frames, " +
         std::to_string(expected.size() / 2) + " expected; they part at frame " + std::to_string(at / 2) + "\n";
}

// What `zeb render` writes for a module, its samples only.
std::vector<int16_t> ZebRender(const std::string& module, const std::string& dir) {
  const std::string wav = dir + "/render.wav";
  EXPECT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " render -q -f " + module + " -o " + wav), 0);
  const std::vector<uint8_t> bytes = test::ReadFile(wav);
  const std::string text(bytes.begin(), bytes.end());
  const size_t data = text.find("data");
  EXPECT_NE(data, std::string::npos) << wav;
  return data == std::string::npos ? std::vector<int16_t>{} : Samples(bytes, data + 8);
}

struct SongFolder {
  std::string dir = test::TempDir();
  std::string song = dir + "/main.song";
  std::string module = dir + "/song.zeb";
  explicit SongFolder(const std::string& text) {
    Write(text);
    EXPECT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " build " + song + " -o " + module), 0);
  }
  // As an editor saves: a new file moved over the old one.
  void Write(const std::string& text) const {
    test::WriteFile(dir + "/.saving", {text.begin(), text.end()});
    std::filesystem::rename(dir + "/.saving", song);
  }
};

struct Played {
  int status = -1;
  std::string output;
  std::vector<int16_t> sounding;  // what the device received, without the silence around it
};

// Runs one zeb play for each argument list, all at once: each waits on its
// device, not on the processor.
std::vector<Played> PlayAll(const std::vector<std::string>& arguments, const std::string& dir) {
  std::vector<std::FILE*> pipes;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string raw = dir + "/out" + std::to_string(i) + ".raw";
    pipes.push_back(popen((DiskDriver(raw) + ZEB_BINARY + " play " + kLatency + arguments[i] + " 2>&1").c_str(), "r"));
  }
  std::vector<Played> played(arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipes[i])) > 0) played[i].output.append(chunk, n);
    const int status = pclose(pipes[i]);
    played[i].status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    played[i].sounding = Sounding(Samples(test::ReadFile(dir + "/out" + std::to_string(i) + ".raw")));
  }
  return played;
}

TEST(ZebPlay, TheDeviceReceivesWhatRenderWrites) {
  const SongFolder folder(test::NoisyNotesSong());
  const std::vector<int16_t> rendered = Sounding(ZebRender(folder.module, folder.dir));
  ASSERT_EQ(rendered.size(), 2u * NoisyTickStart(test::kNoisyTicks));
  // A module, and the song it was built from.
  const std::vector<std::string> inputs = {folder.module, folder.song};
  const std::vector<Played> played = PlayAll(inputs, folder.dir);
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(played[i].status, 0) << played[i].output;
    EXPECT_TRUE(played[i].sounding == rendered)
        << inputs[i] << ": " << Parting(played[i].sounding, rendered) << played[i].output;
  }
}

TEST(ZebPlay, FromAndToPlayThatSliceOfTheRenderToTheBit) {
  const SongFolder folder(test::NoisyNotesSong());
  const std::vector<int16_t> rendered = ZebRender(folder.module, folder.dir);
  struct Case {
    const char* arguments;
    int64_t from, to;  // frames of the render
    int passes;
  };
  const int64_t end = NoisyTickStart(test::kNoisyTicks);
  const Case cases[] = {
      {"--from 2 --to 3", NoisyTickStart(16), NoisyTickStart(32), 1},  // bars of 16 ticks
      {"--from 30t", NoisyTickStart(30), end, 1},                      // the tempo changed at tick 24
      {"--from verse --to chorus+3 --repeat 2", NoisyTickStart(16), NoisyTickStart(35), 2},
      {"--from 0:01.6 --to 0:03.25", 70560, 143325, 1},
  };
  std::vector<std::string> arguments;
  for (const Case& c : cases) arguments.push_back(folder.song + " " + c.arguments);
  const std::vector<Played> played = PlayAll(arguments, folder.dir);
  for (size_t i = 0; i < arguments.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(played[i].status, 0) << played[i].output;
    std::vector<int16_t> expected;
    for (int pass = 0; pass < c.passes; ++pass) {
      const std::vector<int16_t> slice = test::Frames(rendered, c.from, c.to);
      expected.insert(expected.end(), slice.begin(), slice.end());
    }
    EXPECT_TRUE(played[i].sounding == Sounding(expected))
        << c.arguments << ": " << Parting(played[i].sounding, Sounding(expected)) << played[i].output;
  }
}

// --mute and --solo name machines in play as in render, and change
// exactly those: each play is the render with the same option.
TEST(ZebPlay, MuteAndSoloByNamePlayWhatRenderWrites) {
  const SongFolder folder(test::NoisyNotesSong());
  const std::vector<std::string> options = {"--mute lead", "--mute hiss", "--solo lead --from 2"};
  std::vector<std::string> arguments;
  for (const std::string& o : options) arguments.push_back(folder.song + " " + o);
  const std::vector<Played> played = PlayAll(arguments, folder.dir);
  std::vector<int16_t> previous;
  for (size_t i = 0; i < options.size(); ++i) {
    SCOPED_TRACE(options[i]);
    EXPECT_EQ(played[i].status, 0) << played[i].output;
    const std::vector<int16_t> rendered = Sounding(ZebRender(folder.song + " " + options[i], folder.dir));
    ASSERT_FALSE(rendered.empty());
    EXPECT_TRUE(played[i].sounding == rendered) << Parting(played[i].sounding, rendered) << played[i].output;
    EXPECT_FALSE(rendered == previous) << "the option changed nothing";
    previous = rendered;
  }
}

// render and picture take the same positions as play.
TEST(ZebRender, FromAndToWriteThatSliceOfTheRenderAndOfEveryStem) {
  const SongFolder folder(test::NoisyNotesSong());
  const std::string full = folder.dir + "/full.wav", stems = folder.dir + "/stems";
  ASSERT_EQ(
      test::RunCommand(std::string(ZEB_BINARY) + " render -q " + folder.song + " -o " + full + " --stems " + stems), 0);
  const std::vector<std::string> stemNames = {"01-hiss.wav", "02-lead.wav"};
  struct Case {
    const char* arguments;
    int64_t from, to;  // frames of the render
  };
  const Case cases[] = {
      {"--from 2 --to 2.4", NoisyTickStart(16), NoisyTickStart(28)},
      {"--from 30t", NoisyTickStart(30), NoisyTickStart(test::kNoisyTicks)},  // the tempo changed at tick 24
      {"--from verse+2 --to chorus+3", NoisyTickStart(18), NoisyTickStart(35)},
      {"--to 0:00.3", 0, 13230},
      {"--from 0:01.6 --to 0:03.25", 70560, 143325},  // inside ticks, on both sides of the change
      {"--from 3 --to 9:00", NoisyTickStart(32), NoisyTickStart(test::kNoisyTicks)},  // an end past the song's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string wav = folder.dir + "/slice.wav", sliceStems = folder.dir + "/slice-stems";
    std::string output;
    ASSERT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " render -q -f " + folder.song + " " + c.arguments + " -o " +
                                   wav + " --stems " + sliceStems + " 2>&1",
                               &output),
              0)
        << output;
    EXPECT_TRUE(Samples(test::ReadFile(wav), 44) == test::Frames(Samples(test::ReadFile(full), 44), c.from, c.to));
    for (const std::string& stem : stemNames)
      EXPECT_TRUE(Samples(test::ReadFile(sliceStems + "/" + stem), 44) ==
                  test::Frames(Samples(test::ReadFile(stems + "/" + stem), 44), c.from, c.to))
          << stem;
    std::filesystem::remove_all(sliceStems);
    EXPECT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " picture -q -f " + folder.song + " " + c.arguments + " -o " +
                               folder.dir + "/slice.png"),
              0);
  }
  std::string output;
  EXPECT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " render " + folder.song + " --from chorus --to verse -o " +
                                 folder.dir + "/x.wav 2>&1",
                             &output),
            2);
  EXPECT_NE(output.find("--from chorus (0:"), std::string::npos) << output;
  EXPECT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " render " + folder.song + " --from 2t --ticks 4 -o " +
                                 folder.dir + "/x.wav 2>&1",
                             &output),
            2);
  EXPECT_FALSE(std::filesystem::exists(folder.dir + "/x.wav"));
}

TEST(ZebPlay, MistakesAreReportedBeforeTheDeviceIsOpened) {
  const SongFolder folder(test::NoisyNotesSong());
  std::vector<uint8_t> invalid = WriteModule(test::MinimalDesign(8));
  invalid[4] = 0;
  test::WriteFile(folder.dir + "/bad.zeb", invalid);
  const std::string broken = folder.dir + "/broken.song";
  test::WriteFile(broken, {'t', 'e', 'm', 'p', 'o', ' ', 'x', '\n'});
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {folder.dir + "/bad.zeb", 1, "zeb play: " + folder.dir + "/bad.zeb: byte 4: beats per minute is 0"},
      {broken, 1, "zeb play: " + broken + ":1:7: "},
      {folder.song + " --loop --repeat 2", 2, "zeb play: --loop and --repeat cannot be combined"},
      {folder.module + " --watch", 2, "zeb play: --watch needs a song: a .song file or a folder holding main.song"},
      {folder.song + " --from 0:75", 2, "zeb play: --from 0:75: the time '0:75' has 75 seconds; a minute has 60"},
      {folder.song + " --from chorus --to verse", 2,
       "zeb play: --from chorus (0:03.321) is not before --to verse (0:01.714)"},
      {folder.module + " --from verse", 2,
       "zeb play: --from verse: 'verse' is neither a bar, a tick nor a time, and the song has no sections"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(test::RunCommand(
                  "SDL_AUDIODRIVER=no-such-driver " + std::string(ZEB_BINARY) + " play " + c.arguments + " 2>&1", &out),
              c.status)
        << c.arguments;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.arguments << "\n" << out;
  }
}

TEST(ZebPlay, WithoutAnAudioDeviceSaysSoAndTheAlsaLibraryKeepsQuiet) {
  // An empty ALSA configuration: no card, no device, whatever this machine has.
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/asound.conf", {'\n'});
  test::WriteFile(dir + "/short.zeb", WriteModule(test::MinimalDesign(8)));
  const std::string alsa = "ALSA_CONFIG_PATH=" + dir + "/asound.conf SDL_AUDIODRIVER=alsa ";
  struct Case {
    std::string command;
    std::string message;
  };
  const Case cases[] = {
      {alsa + ZEB_BINARY + " play --list-devices", "zeb play: no audio output device found\n"},
      {alsa + ZEB_BINARY + " play " + dir + "/short.zeb", "zeb play: no audio device: "},
      {std::string("SDL_AUDIODRIVER=no-such-driver ") + ZEB_BINARY + " play", "zeb play: no audio device: "},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(test::RunCommand(c.command + " 2>&1", &out), 3) << c.command;
    EXPECT_EQ(out.rfind(c.message, 0), 0u) << out;
    EXPECT_EQ(out.find("ALSA lib"), std::string::npos) << out;
  }
}

// SDL is loaded when play opens a device, not when zeb starts: its fifty
// libraries would take most of every other command's start.
TEST(ZebPlay, OnlyPlayingLoadsSdl) {
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/short.zeb", WriteModule(test::MinimalDesign(8)));
  std::string info, play;
  ASSERT_EQ(test::RunCommand("LD_DEBUG=libs " + std::string(ZEB_BINARY) + " info " + dir + "/short.zeb 2>&1", &info), 0)
      << info;
  EXPECT_EQ(info.find("libSDL2"), std::string::npos) << info;
  ASSERT_EQ(test::RunCommand("LD_DEBUG=libs SDL_AUDIODRIVER=disk " + std::string(ZEB_BINARY) + " play --list-devices 2>&1",
                             &play),
            0)
      << play;
  EXPECT_NE(play.find("libSDL2"), std::string::npos) << play;
}

// A zeb play running beside the test, its messages going to a file.
class Background {
 public:
  Background(const std::string& command, const std::string& log) {
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sh", "sh", "-c", ("exec env " + command + " 2>" + log + " </dev/null").c_str(), nullptr);
      _exit(127);
    }
  }
  ~Background() {
    if (pid_ > 0) Stop();
  }
  // Interrupts it as Ctrl-C does (or by another signal); its exit status
  // as the shell sees it.
  int Stop(int signal = SIGINT) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

// Waits for something the other process does; gives up after a minute so
// that a fault fails the test instead of hanging it.
bool WaitFor(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

size_t SizeOf(const std::string& file) {
  std::error_code none;
  const auto size = std::filesystem::file_size(file, none);
  return none ? 0 : static_cast<size_t>(size);
}

bool Says(const std::string& log, const std::string& text) {
  const std::vector<uint8_t> bytes = test::ReadFile(log);
  return std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos;
}

TEST(ZebPlay, WatchPlaysEachSaveThatCompilesFromTheNextTick) {
  const SongFolder folder(test::NoisyNotesSong("A-4"));
  const std::vector<int16_t> before = ZebRender(folder.module, folder.dir);
  const SongFolder edited(test::NoisyNotesSong("G-4"));
  const std::vector<int16_t> after = ZebRender(edited.module, edited.dir);
  const size_t passBytes = 4 * NoisyTickStart(test::kNoisyTicks);
  const std::string raw = folder.dir + "/out.raw", log = folder.dir + "/play.log";

  Background play(DiskDriver(raw) + ZEB_BINARY + " play " + kLatency + "--watch --loop " + folder.dir, log);
  // SDL writes silence while the device is paused, long before the song plays.
  ASSERT_TRUE(WaitFor([&] { return 2 * Sounding(Samples(test::ReadFile(raw))).size() > passBytes / 2; }))
      << "nothing played";
  folder.Write(test::NoisyNotesSong("G-4"));
  ASSERT_TRUE(WaitFor([&] { return Says(log, "version 1 heard from bar "); }));
  // The ring and two passes more: a whole pass of the new version is heard.
  const size_t compiled = SizeOf(raw);
  ASSERT_TRUE(WaitFor([&] { return SizeOf(raw) > compiled + 4 * kRingFrames + 2 * passBytes; }));
  test::WriteFile(folder.song, [] {
    const std::string text = test::NoisyNotesSong("G-4") + "lead -> nowhere\n";
    return std::vector<uint8_t>(text.begin(), text.end());
  }());
  ASSERT_TRUE(
      WaitFor([&] { return Says(log, "1 error in " + folder.song + "; the last version that compiled plays on"); }));
  const size_t failed = SizeOf(raw);
  ASSERT_TRUE(WaitFor([&] { return SizeOf(raw) > failed + passBytes; })) << "playing stopped";
  EXPECT_EQ(play.Stop(), 128 + SIGINT);
  EXPECT_TRUE(Says(log, "main.song:")) << "the error names its place";

  // Tick by tick, looping: the first version, then from one tick on the
  // edited one only, each tick as its own render has it.
  const std::vector<int16_t> heard = Sounding(Samples(test::ReadFile(raw)));
  int64_t at = 0;
  int32_t tick = 0, editedTicks = 0;
  bool switched = false;
  while (2 * at < static_cast<int64_t>(heard.size())) {
    const int64_t start = NoisyTickStart(tick), frames = NoisyTickStart(tick + 1) - start;
    const int64_t n = std::min<int64_t>(frames, static_cast<int64_t>(heard.size()) / 2 - at);
    auto same = [&](const std::vector<int16_t>& render) {
      return std::equal(heard.begin() + 2 * at, heard.begin() + 2 * (at + n), render.begin() + 2 * start);
    };
    if (!switched && !same(before)) switched = true;
    if (switched) {
      ASSERT_TRUE(same(after)) << "tick " << tick << " at frame " << at << " is neither version's";
      editedTicks += n == frames;
    }
    at += n;
    tick = (tick + 1) % test::kNoisyTicks;
  }
  EXPECT_GE(editedTicks, 2 * test::kNoisyTicks);
}

// A song replaced for a moment by a named pipe that nobody writes does not
// hold the player: the recompile refuses the pipe at once and says so, the
// last version plays on, and the save that puts a file back is heard.
TEST(ZebPlay, ASongThatIsForAMomentAPipeDoesNotHoldThePlayer) {
  const SongFolder folder(test::NoisyNotesSong());
  const size_t passBytes = 4 * NoisyTickStart(test::kNoisyTicks);
  const std::string raw = folder.dir + "/out.raw", log = folder.dir + "/play.log";
  Background play(DiskDriver(raw) + ZEB_BINARY + " play " + kLatency + "--watch --loop " + folder.dir, log);
  ASSERT_TRUE(WaitFor([&] { return 2 * Sounding(Samples(test::ReadFile(raw))).size() > passBytes / 2; }));
  std::filesystem::remove(folder.song);
  ASSERT_EQ(mkfifo(folder.song.c_str(), 0644), 0);
  ASSERT_TRUE(WaitFor([&] { return Says(log, folder.song + ": the song file is a named pipe, not a file"); }));
  ASSERT_TRUE(WaitFor([&] { return Says(log, "the last version that compiled plays on"); }));
  const size_t piped = SizeOf(raw);
  ASSERT_TRUE(WaitFor([&] { return SizeOf(raw) > piped + passBytes; })) << "playing stopped";
  std::filesystem::remove(folder.song);
  folder.Write(test::NoisyNotesSong("G-4"));
  ASSERT_TRUE(WaitFor([&] { return Says(log, "version 1 heard from bar "); })) << "the next save is not heard";
  EXPECT_EQ(play.Stop(SIGTERM), 128 + SIGTERM);
}

}  // namespace zeb_play_test
}  // namespace zeb
