// Every way a run could lose a file or report failure as success, through
// the real programs: for each case the exit status, the message, and the
// folder afterwards (nothing stray, an earlier file byte for byte, a device
// still a device, memory within the reader's cap).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/module_format.h"
#include "tests/fixtures.h"

namespace zeb {
namespace file_safety_test {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // the exit code, or 128 + the signal that ended it
  std::string output;
  long maxResidentKb = 0;
};

int StatusOf(int wait) { return WIFEXITED(wait) ? WEXITSTATUS(wait) : WIFSIGNALED(wait) ? 128 + WTERMSIG(wait) : -1; }

// Starts a bash command in `dir`, its standard output and error into the
// returned pipe; the signals the programs handle are at their defaults.
pid_t Start(const std::string& dir, const std::string& command, int& output) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) signal(s, SIG_DFL);
    dup2(ends[1], STDOUT_FILENO);
    dup2(ends[1], STDERR_FILENO);
    close(ends[0]);
    close(ends[1]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    const std::string script = "zeb() { " ZEB_BINARY " \"$@\"; }\n" + command;
    execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  output = ends[0];
  return pid;
}

Outcome Finish(pid_t pid, int output) {
  Outcome outcome;
  char piece[4096];
  ssize_t n;
  while ((n = read(output, piece, sizeof piece)) > 0) outcome.output.append(piece, static_cast<size_t>(n));
  close(output);
  int wait = 0;
  struct rusage usage {};
  wait4(pid, &wait, 0, &usage);
  outcome.status = StatusOf(wait);
  outcome.maxResidentKb = usage.ru_maxrss;
  return outcome;
}

Outcome RunIn(const std::string& dir, const std::string& command) {
  int output = -1;
  const pid_t pid = Start(dir, command, output);
  return Finish(pid, output);
}

// Names in a folder and below it, sorted; folders end in '/'.
std::vector<std::string> Tree(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code missing;
  for (const auto& entry : fs::recursive_directory_iterator(dir, missing))
    names.push_back(entry.path().lexically_relative(dir).string() + (entry.is_directory() ? "/" : ""));
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// Waits (generously) for a program's first temporary file anywhere in `dir`.
bool TemporaryAppears(const std::string& dir) {
  for (int tries = 0; tries < 6000; ++tries) {
    for (const std::string& name : Tree(dir))
      if (fs::path(name).filename().string().starts_with(".zeb-")) return true;
    usleep(10000);
  }
  return false;
}

constexpr long kMiB = 1024;  // in the kilobytes of ru_maxrss
// AddressSanitizer's shadow memory and quarantine come on top of what the
// programs hold: their peak is measured only in a plain build.
#ifdef ZEB_ADDRESS_SANITIZER
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif
// Above a reader's cap: the program itself, its libraries and one piece.
constexpr long kOverhead = 24 * kMiB;

const std::string kSong = "tempo 170\nticksPerBeat 4\nlength 64\nsynth s\n  set unison=1 note=C-4\ns -> master 100\n";
// The song of 172 bytes that compiled forever.
const std::string kEndlessRamp =
    "# a ramp of a trillion ticks\ntempo 170\nticksPerBeat 4\nlength 64\n\nfilter sweep\n"
    "  ramp cutoff 0..1 0..999999999999 every 1\n\nsweep -> master 255\n";

struct Case {
  const char* what;
  std::function<void(const std::string& dir)> setUp;
  std::string command;
  int status;
  std::string message;             // part of the output
  std::vector<std::string> added;  // the folder afterwards, beside the module and the song
  std::function<void(const std::string& dir)> check = nullptr;
  long maxResidentKb = 0;  // 0: not measured
};

void Put(const std::string& dir, const std::string& name, const std::string& text) {
  test::WriteFile(dir + "/" + name, Text(text));
}

auto Unchanged(const std::string& name, const std::string& text) {
  return [name, text](const std::string& dir) { EXPECT_EQ(test::ReadFile(dir + "/" + name), Text(text)) << name; };
}

TEST(FileSafety, EveryCommandKeepsItsFilesAndReportsItsFailures) {
  // The demo module's first 64 ticks (5.6 s): every machine kind, rendered
  // by some fifty commands under the sanitizers in a quarter of the time.
  std::vector<uint8_t> demo = test::ReadFile(ZEB_DEMO_MODULE);
  ASSERT_GT(demo.size(), size_t{HeaderLayout::kSongLength + 4});
  PutU32(&demo[HeaderLayout::kSongLength], 64);
  const std::string longName = std::string(251, 'a') + ".wav";
  const auto earlier = [](const std::string& name) {
    return [name](const std::string& dir) { Put(dir, name, "earlier"); };
  };
  const auto none = [](const std::string&) {};
  struct stat devNull {};
  ASSERT_EQ(stat("/dev/null", &devNull), 0);
  // b.zeb renders to b.wav, which a.song plays.
  const std::string waveDir = test::TempDir();
  ASSERT_EQ(test::RunCommand("sox -n -r 8000 -c 1 -b 16 " + waveDir + "/b.wav synth 0.05 sine 440"), 0);
  const std::vector<uint8_t> waveBytes = test::ReadFile(waveDir + "/b.wav");
  const std::string wave(waveBytes.begin(), waveBytes.end());
  fs::remove_all(waveDir);
  const auto twoInputs = [&demo, &wave](const std::string& dir) {
    test::WriteFile(dir + "/b.zeb", demo);
    Put(dir, "b.wav", wave);
    Put(dir, "a.song",
        "tempo 120\nlength 16\nsampler drums\n  wave 0 hit file \"b.wav\"\n  pattern p 4\n    columns note wave\n"
        "    0 C-4 hit\n  play 0 p*4\ndrums -> master\n");
  };
  // The same song with a mistake: the wave it names is protected all the same.
  const auto brokenSong = [&twoInputs](std::string from, std::string to) {
    return [&twoInputs, from, to](const std::string& dir) {
      twoInputs(dir);
      std::vector<uint8_t> bytes = test::ReadFile(dir + "/a.song");
      std::string song(bytes.begin(), bytes.end());
      const size_t at = song.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      Put(dir, "a.song", song.replace(at, from.size(), to));
    };
  };
  const std::string waveKept = "zeb render: b.wav is one of the inputs; it is never written over";
  const std::vector<std::string> twoInputsAfter = {"a.song", "b.wav", "b.zeb"};
  std::string manyErrors;
  for (int k = 0; k < 120; ++k) manyErrors += "nonsense\n";
  const Case cases[] = {
      // Outputs that exist, or are inputs.
      {"render onto an existing file",
       earlier("out.wav"),
       "zeb render -q m.zeb -o out.wav",
       3,
       "zeb render: out.wav exists; use --force to overwrite it",
       {"out.wav"},
       Unchanged("out.wav", "earlier")},
      {"render onto its own module, even with -f",
       none,
       "zeb render -q -f m.zeb -o m.zeb",
       3,
       "zeb render: m.zeb is one of the inputs; it is never written over",
       {}},
      {"build onto an existing file",
       earlier("out.zeb"),
       "zeb build s.song -o out.zeb",
       3,
       "out.zeb exists; use --force to overwrite it",
       {"out.zeb"},
       Unchanged("out.zeb", "earlier")},
      {"build onto its own song, even with -f",
       none,
       "zeb build -f s.song -o s.song",
       3,
       "s.song is one of the inputs; it is never written over",
       {}},
      {"decompile onto an existing file",
       earlier("out.song"),
       "zeb decompile m.zeb -o out.song",
       3,
       "out.song exists; use --force to overwrite it",
       {"out.song"},
       Unchanged("out.song", "earlier")},
      {"decompile onto its own module, even with -f",
       none,
       "zeb decompile -f m.zeb -o m.zeb",
       3,
       "m.zeb is one of the inputs; it is never written over",
       {}},
      {"picture onto an existing file",
       earlier("out.png"),
       "zeb picture m.zeb -o out.png",
       3,
       "zeb picture: out.png exists; use --force to overwrite it",
       {"out.png"},
       Unchanged("out.png", "earlier")},
      {"build -f replaces a file and keeps its permission bits",
       [](const std::string& dir) {
         Put(dir, "out.zeb", "earlier");
         chmod((dir + "/out.zeb").c_str(), 0640);
       },
       "zeb build -f s.song -o out.zeb",
       0,
       "",
       {"out.zeb"},
       [](const std::string& dir) {
         struct stat info {};
         ASSERT_EQ(stat((dir + "/out.zeb").c_str(), &info), 0);
         EXPECT_EQ(info.st_mode & 0777, 0640u);
         EXPECT_GT(info.st_size, 7);
       }},
      // The fixed name the picture once wrote through: what is there is left alone.
      {"picture beside a file named like the old temporary one",
       earlier("out.png.partial"),
       "zeb picture --ticks 8 m.zeb -o out.png",
       0,
       "",
       {"out.png", "out.png.partial"},
       Unchanged("out.png.partial", "earlier")},
      {"picture beside a link named like the old temporary one",
       [](const std::string& dir) {
         Put(dir, "victim", "earlier");
         fs::create_symlink("victim", dir + "/out.png.partial");
       },
       "zeb picture --ticks 8 m.zeb -o out.png",
       0,
       "",
       {"out.png", "out.png.partial", "victim"},
       Unchanged("victim", "earlier")},
      // An output of one input that another input reads.
      {"render a song that reads the wave another input renders to, even with -f",
       twoInputs,
       "zeb render -q -f a.song b.zeb",
       3,
       "zeb render: b.wav is one of the inputs; it is never written over",
       {"a.song", "a.wav", "b.wav", "b.zeb"},
       Unchanged("b.wav", wave)},
      {"render the same in the other order",
       twoInputs,
       "zeb render -q -f b.zeb a.song",
       3,
       "zeb render: b.wav is one of the inputs; it is never written over",
       {"a.song", "a.wav", "b.wav", "b.zeb"},
       Unchanged("b.wav", wave)},
      // A song that does not compile, or a file that is no module, is still
      // an input: another input's output never replaces what it names.
      {"render a song whose connection is misspelt beside the module that renders onto its wave",
       brokenSong("drums -> master", "drums -> mastr"), "zeb render -q -f a.song b.zeb", 1, waveKept, twoInputsAfter,
       Unchanged("b.wav", wave)},
      {"the same with the error before the wave line", brokenSong("tempo 120", "tempo 0"),
       "zeb render -q -f a.song b.zeb", 1, waveKept, twoInputsAfter, Unchanged("b.wav", wave)},
      {"the same with more errors before the wave line than are reported", brokenSong("length 16\n", manyErrors),
       "zeb render -q -f a.song b.zeb", 1, waveKept, twoInputsAfter, Unchanged("b.wav", wave)},
      {"the same with the wave's quote not closed", brokenSong("\"b.wav\"", "\"b.wav"),
       "zeb render -q -f a.song b.zeb", 1, waveKept, twoInputsAfter, Unchanged("b.wav", wave)},
      {"render a WAV given as a module beside the song that renders onto it",
       [&wave](const std::string& dir) { Put(dir, "s.wav", wave); }, "zeb render -q -f s.wav s.song", 1,
       "zeb render: s.wav is one of the inputs; it is never written over", {"s.wav"}, Unchanged("s.wav", wave)},
      {"render two inputs that would write one file",
       [](const std::string& dir) { fs::copy_file(dir + "/m.zeb", dir + "/s.zeb"); },
       "zeb render -q s.zeb s.song",
       3,
       "zeb render: s.wav is written twice by this run; render s.song on its own, or give it -o",
       {"s.wav", "s.zeb"}},
      {"render two modules, one missing",
       none,
       "zeb render -q m.zeb none.zeb",
       1,
       "zeb render: cannot open none.zeb: No such file or directory",
       {"m.wav"}},
      {"render to a 255-character name", none, "zeb render -q m.zeb -o " + longName, 0, "", {longName}},
      // Outputs that are not regular files.
      {"render -f to /dev/null",
       none,
       "zeb render -q -f m.zeb -o /dev/null",
       0,
       "",
       {},
       [&devNull](const std::string&) {
         struct stat now {};
         ASSERT_EQ(stat("/dev/null", &now), 0);
         EXPECT_TRUE(S_ISCHR(now.st_mode));
         EXPECT_EQ(now.st_rdev, devNull.st_rdev);
       }},
      {"render into a pipe with a name",
       [](const std::string& dir) { mkfifo((dir + "/pipe").c_str(), 0644); },
       "cat pipe > copy.wav & zeb render -q m.zeb -o pipe; status=$?; wait; exit $status",
       0,
       "",
       {"copy.wav", "pipe"},
       [](const std::string& dir) {
         struct stat info {};
         ASSERT_EQ(stat((dir + "/pipe").c_str(), &info), 0);
         EXPECT_TRUE(S_ISFIFO(info.st_mode));
         EXPECT_EQ(fs::file_size(dir + "/copy.wav"), 44u + 64u * 3891u * 4);
       }},
      // Outputs that cannot be written.
      {"render to a file that may grow no further",
       none,
       "ulimit -f 100; zeb render -q m.zeb -o out.wav",
       3,
       "zeb render: cannot write out.wav: File too large",
       {}},
      {"render stems of which one cannot be written",
       none,
       "ulimit -f 100; zeb render -q m.zeb -o /dev/null --stems new/stems",
       3,
       "File too large",
       {}},
      {"render stems beside an earlier stem",
       [](const std::string& dir) {
         fs::create_directory(dir + "/stems");
         Put(dir, "stems/09-equalizer.wav", "earlier");
       },
       "zeb render -q m.zeb -o out.wav --stems stems",
       3,
       "zeb render: stems/09-equalizer.wav exists; use --force to overwrite it",
       {"stems/", "stems/09-equalizer.wav"},
       Unchanged("stems/09-equalizer.wav", "earlier")},
      {"render a WAV that is also one of its stems, even with -f",
       [](const std::string& dir) { fs::create_directory(dir + "/stems"); },
       "zeb render -q -f m.zeb -o stems/09-equalizer.wav --stems stems",
       3,
       "zeb render: stems/09-equalizer.wav is written twice by this run",
       {"stems/"}},
      {"render -o - into a pipe that closes",
       none,
       "zeb render -q m.zeb -o - | head -c 1000 > /dev/null; exit ${PIPESTATUS[0]}",
       3,
       "zeb render: cannot write to standard output: Broken pipe",
       {}},
      {"info to a full disk",
       none,
       "zeb info m.zeb > /dev/full",
       3,
       "zeb info: cannot write to standard output: No space left on device",
       {}},
      {"info --json into a file that cannot grow",
       none,
       "ulimit -f 0; zeb info --json m.zeb > x.json",
       3,
       "zeb info: cannot write to standard output: File too large",
       {"x.json"}},
      {"validate to a closed standard output",
       none,
       "zeb validate m.zeb >&-",
       3,
       "zeb validate: cannot write to standard output: it is not open for writing",
       {}},
      {"help to a full disk",
       none,
       "zeb render --help > /dev/full",
       3,
       "zeb render: cannot write to standard output: No space left on device",
       {}},
      {"the version to a closed standard output",
       none,
       "zeb --version >&-",
       3,
       "zeb: cannot write to standard output: it is not open for writing",
       {}},
      // Inputs that are no files, or never end.
      {"decompile a folder",
       [](const std::string& dir) { fs::create_directory(dir + "/folder"); },
       "zeb decompile folder -o x.song",
       1,
       "folder is a folder, not a file",
       {"folder/"}},
      {"decompile /dev/zero",
       none,
       "zeb decompile /dev/zero -o x.song",
       1,
       "/dev/zero is larger than the 268435456 bytes a module may have",
       {},
       nullptr,
       256 * kMiB + kOverhead},
      {"build /dev/zero",
       none,
       "zeb build /dev/zero -o x.zeb",
       1,
       "/dev/zero: the song file is larger than the 16777216 bytes a song file may have",
       {},
       nullptr,
       16 * kMiB + kOverhead},
      {"validate /dev/zero",
       none,
       "zeb validate /dev/zero",
       1,
       "/dev/zero is larger than the 268435456 bytes a module may have",
       {},
       nullptr,
       256 * kMiB + kOverhead},
      {"validate 200 MB through a pipe",
       none,
       "head -c 200000000 /dev/zero | zeb validate /dev/stdin",
       1,
       "/dev/stdin: invalid",
       {},
       nullptr,
       200000000 / 1024 + kOverhead},
      {"info /dev/zero",
       none,
       "zeb info /dev/zero",
       1,
       "zeb info: /dev/zero is larger",
       {},
       nullptr,
       256 * kMiB + kOverhead},
      {"render /dev/zero",
       none,
       "zeb render /dev/zero -o x.wav",
       1,
       "zeb render: /dev/zero is larger",
       {},
       nullptr,
       256 * kMiB + kOverhead},
      {"picture /dev/zero",
       none,
       "zeb picture /dev/zero -o x.png",
       1,
       "zeb picture: /dev/zero is larger",
       {},
       nullptr,
       256 * kMiB + kOverhead},
      // Numbers beyond their fields.
      {"a song that ramps for a trillion ticks",
       [](const std::string& dir) { Put(dir, "ramp.song", kEndlessRamp); },
       "zeb build ramp.song -o x.zeb",
       1,
       "ramp.song:7:3: ramp ticks 0..999999999999 lie outside the rows of 'sweep' (0 to 63)",
       {"ramp.song"}},
      {"--ticks past any song",
       none,
       "zeb render --ticks 99999999999999999999 m.zeb -o x.wav",
       2,
       "--ticks: expected a whole number from 0 to 2147483647, not '99999999999999999999'",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = test::TempDir();
    test::WriteFile(dir + "/m.zeb", demo);
    Put(dir, "s.song", kSong);
    c.setUp(dir);
    const Outcome outcome = RunIn(dir, c.command);
    EXPECT_EQ(outcome.status, c.status) << outcome.output;
    if (c.message.empty()) {
      EXPECT_EQ(outcome.output, "");
    } else {
      EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
    }
    std::vector<std::string> after = c.added;
    after.insert(after.end(), {"m.zeb", "s.song"});
    std::sort(after.begin(), after.end());
    EXPECT_EQ(Tree(dir), after);
    EXPECT_TRUE(test::ReadFile(dir + "/m.zeb") == demo);
    EXPECT_EQ(test::ReadFile(dir + "/s.song"), Text(kSong));
    if (c.check) c.check(dir);
    if (kMemoryMeasured && c.maxResidentKb > 0) {
      EXPECT_LE(outcome.maxResidentKb, c.maxResidentKb);
    }
    fs::remove_all(dir);
  }
}

// A render interrupted while it writes leaves nothing, and ends by the
// signal, as the shell expects (130, 143, 129).
TEST(FileSafety, ASignalRemovesEveryTemporaryFile) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    for (const char* program :
         {"exec " ZEB_BINARY " render -q --stems new/stems", "exec " ZEB_RENDER_BINARY " > /dev/null"}) {
      SCOPED_TRACE(std::string(program) + ", signal " + std::to_string(signal));
      const std::string dir = test::TempDir();
      int output = -1;
      const pid_t pid = Start(dir, program, output);
      ASSERT_TRUE(TemporaryAppears(dir));
      kill(pid, signal);
      const Outcome outcome = Finish(pid, output);
      EXPECT_EQ(outcome.status, 128 + signal) << outcome.output;
      EXPECT_EQ(Tree(dir), std::vector<std::string>{});
      fs::remove_all(dir);
    }
}

// A stem that appears while the render writes is kept, and the render puts
// none of its stems in place. The render writes its mix into a pipe that
// this test reads, so the stem appears after the outputs are open and
// before the render can finish.
TEST(FileSafety, AStemThatAppearsMeanwhileIsKeptAndNoStemIsPutInPlace) {
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/m.zeb", test::ReadFile(ZEB_DEMO_MODULE));
  ASSERT_EQ(mkfifo((dir + "/mix").c_str(), 0644), 0);
  const int reader = open((dir + "/mix").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int output = -1;
  const pid_t pid = Start(dir, "zeb render -q m.zeb -o mix --stems stems", output);
  ASSERT_TRUE(TemporaryAppears(dir + "/stems"));
  // Once the mix flows, every output is open: the stem appears meanwhile.
  pollfd flowing = {reader, POLLIN, 0};
  ASSERT_EQ(poll(&flowing, 1, 60000), 1);
  test::WriteFile(dir + "/stems/09-equalizer.wav", Text("theirs"));
  fcntl(reader, F_SETFL, 0);
  char piece[65536];
  size_t mixed = 0;
  for (ssize_t n; (n = read(reader, piece, sizeof piece)) != 0;) {
    if (n < 0 && errno != EINTR) break;
    if (n > 0) mixed += static_cast<size_t>(n);
  }
  close(reader);
  const Outcome outcome = Finish(pid, output);
  EXPECT_EQ(mixed, 44u + 996096u * 4);
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.output, "zeb render: stems/09-equalizer.wav exists; use --force to overwrite it\n");
  EXPECT_EQ(Tree(dir), (std::vector<std::string>{"m.zeb", "mix", "stems/", "stems/09-equalizer.wav"}));
  EXPECT_EQ(test::ReadFile(dir + "/stems/09-equalizer.wav"), Text("theirs"));
  fs::remove_all(dir);
}

// Renders racing for one WAV and its stems, each of a different song, leave
// a group that one of them wrote whole: the WAV and every stem of one song.
// (Commits are quick, so a race here seldom meets one in the middle: the
// files test commits many groups at one instant to show that it would.)
TEST(FileSafety, RacingRendersLeaveOneRendersStems) {
  const std::string dir = test::TempDir();
  constexpr int kRenders = 6;
  // Three synths, so three stems, whose notes differ from song to song.
  for (int i = 0; i < kRenders; ++i) {
    std::string song = "tempo 170\nticksPerBeat 4\nlength 32\n";
    for (const char* name : {"a", "b", "c"})
      song += std::string("synth ") + name + "\n  set unison=1 note=" + "CDEFGAB"[i] + "-" +
              std::to_string(2 + (name[0] - 'a')) + "\n" + name + " -> master 60\n";
    Put(dir, "song" + std::to_string(i) + ".song", song);
    ASSERT_EQ(RunIn(dir, "zeb render -q song" + std::to_string(i) + ".song -o alone" + std::to_string(i) +
                             ".wav --stems alone" + std::to_string(i))
                  .status,
              0);
  }
  const std::vector<std::string> stems = {"01-a.wav", "02-b.wav", "03-c.wav"};
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string race;
    for (int i = 0; i < kRenders; ++i)
      race += "zeb render -q -f song" + std::to_string(i) + ".song -o mix.wav --stems stems & ";
    const Outcome outcome = RunIn(dir, race + "wait");
    ASSERT_EQ(outcome.output, "");
    const std::vector<uint8_t> mix = test::ReadFile(dir + "/mix.wav");
    int winner = -1;
    for (int i = 0; i < kRenders; ++i)
      if (test::ReadFile(dir + "/alone" + std::to_string(i) + ".wav") == mix) winner = i;
    ASSERT_GE(winner, 0);
    for (const std::string& stem : stems)
      EXPECT_TRUE(test::ReadFile(dir + "/stems/" + stem) ==
                  test::ReadFile(dir + "/alone" + std::to_string(winner) + "/" + stem))
          << stem << " is not song " << winner << "'s";
  }
  fs::remove_all(dir);
}

// Replacing another user's file in a sticky folder (as the system's shared
// temporary folder is) is refused and leaves the folder as it was: no
// temporary file, and no second name of that file, which this user could
// not remove. The render runs as a user other than the file's owner.
TEST(FileSafety, ARefusedReplacementInAStickyFolderLeavesNoName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of two other users";
  const std::string dir = test::TempDir();
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  test::WriteFile(dir + "/m.zeb", test::ReadFile(ZEB_DEMO_MODULE));
  const std::string sticky = dir + "/sticky";
  ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  Put(sticky, "out.wav", "theirs");
  ASSERT_EQ(chown((sticky + "/out.wav").c_str(), 61001, 61001), 0);
  ASSERT_EQ(chmod((sticky + "/out.wav").c_str(), 0666), 0);
  const Outcome outcome = RunIn(dir,
                                "XDG_CACHE_HOME=/nonexistent exec setpriv --reuid=61002 --regid=61002 "
                                "--clear-groups " ZEB_BINARY " render -q -f --ticks 8 m.zeb -o sticky/out.wav");
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.output, "zeb render: cannot put sticky/out.wav in place: Operation not permitted\n");
  EXPECT_EQ(Tree(sticky), std::vector<std::string>{"out.wav"});
  EXPECT_EQ(test::ReadFile(sticky + "/out.wav"), Text("theirs"));
  struct stat file {};
  ASSERT_EQ(stat((sticky + "/out.wav").c_str(), &file), 0);
  EXPECT_EQ(file.st_nlink, 1u);
  fs::remove_all(dir);
}

}  // namespace file_safety_test
}  // namespace zeb
