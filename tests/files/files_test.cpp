// The output writer and the input reader in-process, where a test can step
// between writing and committing: a file that appears meanwhile, a group
// that fails part-way, a cap met exactly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "files/input_file.h"
#include "files/made_outputs.h"
#include "files/output_file.h"
#include "files/printable_text.h"
#include "tests/fixtures.h"

namespace zeb {
namespace files_test {

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

bool Write(files::OutputFile& file, const std::string& text, std::string& error) {
  return file.Write(text.data(), text.size(), error);
}

TEST(OutputFile, AFileThatAppearsWhileWritingIsKept) {
  const std::string dir = test::TempDir();
  files::OutputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(dir + "/out", {}, error)) << error;
  ASSERT_TRUE(Write(file, "new", error));
  test::WriteFile(dir + "/out", Bytes("theirs"));
  EXPECT_FALSE(files::Commit(file, error));
  EXPECT_EQ(error, dir + "/out exists; use --force to overwrite it");
  EXPECT_EQ(test::ReadFile(dir + "/out"), Bytes("theirs"));
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"out"});
}

TEST(OutputFile, AGroupIsPutInPlaceWholeOrTakenBack) {
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/replaced", Bytes("old"));
  chmod((dir + "/replaced").c_str(), 0640);
  files::OutputFile fresh, replaced, last;
  std::string error;
  ASSERT_TRUE(fresh.Open(dir + "/fresh", {}, error)) << error;
  ASSERT_TRUE(replaced.Open(dir + "/replaced", {.force = true, .inputs = {}}, error)) << error;
  ASSERT_TRUE(last.Open(dir + "/last", {}, error)) << error;
  for (files::OutputFile* f : {&fresh, &replaced, &last}) ASSERT_TRUE(Write(*f, "new", error));
  // The last target appears before the commit: the two before it are taken back.
  test::WriteFile(dir + "/last", Bytes("theirs"));
  files::OutputFile* group[] = {&fresh, &replaced, &last};
  EXPECT_FALSE(files::CommitAll(group, error));
  EXPECT_EQ(error, dir + "/last exists; use --force to overwrite it");
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"last", "replaced"}));
  EXPECT_EQ(test::ReadFile(dir + "/replaced"), Bytes("old"));
  EXPECT_EQ(test::ReadFile(dir + "/last"), Bytes("theirs"));

  // Once nothing is in the way, all three are put in place; the replaced
  // file keeps its permission bits.
  std::filesystem::remove(dir + "/last");
  for (files::OutputFile* f : group) {
    ASSERT_TRUE(f->Open(f == &fresh  ? dir + "/fresh"
                        : f == &last ? dir + "/last"
                                     : dir + "/replaced",
                        {.force = f == &replaced, .inputs = {}}, error))
        << error;
    ASSERT_TRUE(Write(*f, "new", error));
  }
  EXPECT_TRUE(files::CommitAll(group, error)) << error;
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"fresh", "last", "replaced"}));
  for (const char* name : {"fresh", "last", "replaced"}) EXPECT_EQ(test::ReadFile(dir + "/" + name), Bytes("new"));
  struct stat info {};
  ASSERT_EQ(stat((dir + "/replaced").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  std::filesystem::remove_all(dir);
}

TEST(OutputFile, AnUnfinishedOutputLeavesNothing) {
  const std::string dir = test::TempDir();
  std::string error;
  {
    files::OutputFile file;
    ASSERT_TRUE(file.Open(dir + "/out", {}, error)) << error;
    ASSERT_TRUE(Write(file, std::string(200000, 'x'), error));
    EXPECT_EQ(Listing(dir).size(), 1u);  // its temporary file
  }
  EXPECT_TRUE(Listing(dir).empty());
  std::filesystem::remove_all(dir);
}

TEST(InputFile, ReadsUpToItsLimitAndNoFurther) {
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/ten", Bytes("0123456789"));
  files::InputFile input;
  EXPECT_TRUE(input.Read(dir + "/ten", 10, "a thing"));
  EXPECT_EQ(input.Bytes(), Bytes("0123456789"));
  files::FileId id;
  ASSERT_TRUE(files::RegularFileId(dir + "/ten", id));
  EXPECT_EQ(input.Id(), id);
  EXPECT_FALSE(input.Read(dir + "/ten", 9, "a thing"));
  EXPECT_EQ(input.Error("ten"), "ten is larger than the 9 bytes a thing may have");
  EXPECT_TRUE(input.Bytes().empty());
  // A stream is read in pieces: whole when it ends within the limit, refused
  // one byte past it.
  const std::string command = "(head -c 300000 /dev/zero > " + dir + "/fifo) > /dev/null 2>&1 &";
  for (uint64_t limit : {300000u, 299999u}) {
    ASSERT_EQ(test::RunCommand("mkfifo " + dir + "/fifo && " + command), 0);
    EXPECT_EQ(input.Read(dir + "/fifo", limit, "a thing"), limit == 300000u) << limit;
    EXPECT_EQ(input.Bytes().size(), limit == 300000u ? 300000u : 0u);
    EXPECT_EQ(input.Id(), files::FileId{});
    std::filesystem::remove(dir + "/fifo");
  }
  EXPECT_FALSE(input.Read(dir, 10, "a thing"));
  EXPECT_EQ(input.Error("it"), "it is a folder, not a file");
  EXPECT_FALSE(input.Read(dir + "/none", 10, "a thing"));
  EXPECT_EQ(input.Error("none"), "cannot open none: No such file or directory");
  std::filesystem::remove_all(dir);
}

// Groups committed at the same moment over the same names (parallel renders
// of a WAV and its stems, with --force) take turns: whichever comes last,
// every name holds one group's file. Each run has its files written and
// flushed before they all start committing at once; many stems make the
// window that a run without the lock leaves wide.
TEST(OutputFile, GroupsCommittedAtOnceTakeTurns) {
  const std::string dir = test::TempDir();
  std::filesystem::create_directory(dir + "/stems");
  constexpr int kRuns = 4, kStems = 40, kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    std::barrier ready(kRuns);
    std::vector<std::thread> runs;
    for (int run = 0; run < kRuns; ++run)
      runs.emplace_back([&, run] {
        std::vector<files::OutputFile> group(1 + kStems);
        std::vector<files::OutputFile*> pointers;
        std::string error;
        files::OutputOptions options;
        options.force = true;
        for (int k = 0; k <= kStems; ++k) {
          const std::string path = k == 0 ? dir + "/mix.wav" : dir + "/stems/" + std::to_string(k) + ".wav";
          EXPECT_TRUE(group[k].Open(path, options, error) && Write(group[k], "run " + std::to_string(run), error) &&
                      group[k].Finish(error))
              << error;
          pointers.push_back(&group[k]);
        }
        ready.arrive_and_wait();
        EXPECT_TRUE(files::CommitAll(pointers, error)) << error;
      });
    for (std::thread& run : runs) run.join();
    const std::vector<uint8_t> mix = test::ReadFile(dir + "/mix.wav");
    for (int k = 1; k <= kStems; ++k)
      ASSERT_EQ(test::ReadFile(dir + "/stems/" + std::to_string(k) + ".wav"), mix)
          << "round " << round << ": stem " << k << " is not from the run whose mix is on disk";
    ASSERT_EQ(Listing(dir + "/stems").size(), static_cast<size_t>(kStems));
  }
  std::filesystem::remove_all(dir);
}

// Runs `work` in `processes` forked processes, all let go at one moment;
// returns how many of them failed.
int RunTogether(int processes, const std::function<bool(int process)>& work) {
  int go[2];
  if (pipe(go) != 0) return processes;
  std::vector<pid_t> started;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char nothing;
      if (read(go[0], &nothing, 1) != 0) _exit(1);
      _exit(work(p) ? 0 : 1);
    }
    started.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  int failed = 0;
  for (pid_t pid : started) {
    int status = 0;
    failed += pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  return failed;
}

// Commands that finish together (renders started at once with `&`) each
// note their output: every note is kept, so that every one of them may
// replace its output next time without --force.
TEST(MadeOutputs, CommandsNotingAtOnceLoseNoNote) {
  const std::string dir = test::TempDir();
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const std::string earlierCache = cache ? cache : "";
  setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  constexpr int kProcesses = 24, kFilesEach = 4;
  const auto path = [&dir](int process, int file) {
    return dir + "/o" + std::to_string(process) + "-" + std::to_string(file) + ".wav";
  };
  for (int p = 0; p < kProcesses; ++p)
    for (int f = 0; f < kFilesEach; ++f) test::WriteFile(path(p, f), Bytes("made by " + std::to_string(p)));
  EXPECT_EQ(RunTogether(kProcesses,
                        [&path](int p) {
                          for (int f = 0; f < kFilesEach; ++f) files::NoteMadeOutput(path(p, f));
                          return true;
                        }),
            0);
  std::vector<std::string> forgotten;
  for (int p = 0; p < kProcesses; ++p)
    for (int f = 0; f < kFilesEach; ++f)
      if (!files::IsMadeOutput(path(p, f))) forgotten.push_back(path(p, f));
  EXPECT_EQ(forgotten, std::vector<std::string>{});
  if (cache) setenv("XDG_CACHE_HOME", earlierCache.c_str(), 1);
  else unsetenv("XDG_CACHE_HOME");
  std::filesystem::remove_all(dir);
}

// Renders started together with the same new --stems folder each find it
// missing and make it: the folder one of them made is as good to the others.
TEST(NewFolders, CommandsMakingTheSameFoldersAtOnceAllSucceed) {
  const std::string dir = test::TempDir();
  constexpr int kProcesses = 6, kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    const std::string top = dir + "/st" + std::to_string(round);
    const int failed = RunTogether(kProcesses, [&top](int) {
      files::NewFolders folders;
      std::string error;
      if (!folders.Create(top + "/a/b", error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
      }
      folders.Keep();
      return true;
    });
    ASSERT_EQ(failed, 0) << "round " << round;
    ASSERT_TRUE(std::filesystem::is_directory(top + "/a/b"));
  }
  std::filesystem::remove_all(dir);
}

// What a message shows of a user's text: every byte a terminal would act
// on, or that is no UTF-8, as an escape; every character of UTF-8 as it is.
// Text already shown so is left as it is.
TEST(Printable, EscapesWhatATerminalActsOnAndKeepsUtf8) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"plain text, C#4 and a \\ backslash", "plain text, C#4 and a \\ backslash"},
      {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\a\\x1b[2J"},
      {"a\0b"s, "a\\0b"},
      {"\t\n\v\f\r\b\x01\x1f\x7f", "\\t\\n\\v\\f\\r\\b\\x01\\x1f\\x7f"},
      {"caf\xc3\xa9 \xe2\x99\xaf \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x99\xaf \xf0\x9f\x8e\xb5"},  // 2, 3, 4 bytes
      {"\xc2\x9b[2J \xc2\x85 \xc2\xa0", "\\xc2\\x9b[2J \\xc2\\x85 \xc2\xa0"},  // C1 controls; a no-break space
      {"\xff \x80 \xc3", "\\xff \\x80 \\xc3"},                                 // stray and cut bytes
      {"\xc0\xaf \xe0\x80\xaf \xed\xa0\x80 \xf4\x90\x80\x80",
       "\\xc0\\xaf \\xe0\\x80\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},
      {"\xe2\x99", "\\xe2\\x99"},  // a character cut at the end
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(files::Printable(text), shown);
    EXPECT_EQ(files::Printable(shown), shown);
  }
}

}  // namespace files_test
}  // namespace zeb
