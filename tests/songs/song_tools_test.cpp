// zeb-songc, zeb build and zeb decompile as programs: exit codes, messages,
// and output files that are written whole or not at all.
#include <gtest/gtest.h>

#include "engine/module_writer.h"
#include "tests/fixtures.h"

namespace zeb {
namespace song_tools_test {

const std::string kSong = "tempo 170\nticksPerBeat 4\nlength 8\nsynth s\n  set unison=1 note=C-4\ns -> master 100\n";

// Listings are compared whole, one sorted name per line, so a test fails if a command leaves
// behind any file it did not expect.
std::string Listing(const std::string& dir) {
  std::string out;
  test::RunCommand("ls " + dir, &out);
  return out;
}

TEST(SongTools, BuildAndSongcWriteTheSameModule) {
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/main.song", std::vector<uint8_t>(kSong.begin(), kSong.end()));
  std::string out;
  // zeb build is given the song file itself, while zeb-songc below is given only the folder; the
  // two modules must match byte for byte.
  ASSERT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " build " + dir + "/main.song -o " + dir + "/a.zeb 2>&1", &out),
            0)
      << out;
  // A folder stands for its main.song.
  ASSERT_EQ(test::RunCommand(std::string(ZEB_SONGC_BINARY) + " " + dir + " -o " + dir + "/b.zeb 2>&1", &out), 0) << out;
  // On success zeb-songc prints nothing, even with its error stream captured.
  EXPECT_EQ(out, "");
  const std::vector<uint8_t> a = test::ReadFile(dir + "/a.zeb");
  EXPECT_FALSE(a.empty());
  EXPECT_TRUE(a == test::ReadFile(dir + "/b.zeb"));
  EXPECT_EQ(Listing(dir), "a.zeb\nb.zeb\nmain.song\n");
}

TEST(SongTools, SongcArguments) {
  const std::string songc = ZEB_SONGC_BINARY;
  struct Case {
    std::string arguments;
    int status;
    std::string firstLine;
  };
  // Usage mistakes exit with status 2 and --help with 0. Only the first line of each message is
  // checked, and every message, help included, must also carry the usage line.
  for (const Case& c : std::vector<Case>{
           {"--help", 0, "zeb-songc: compile a song into a zeb module"},
           {"", 2, "zeb-songc: which song? give a song file or a folder holding main.song"},
           {"a.song", 2, "zeb-songc: where to? give the module file with -o MODULE"},
           {"a.song -o", 2, "zeb-songc: -o needs the module file to write"},
           {"a.song b.song -o x.zeb", 2, "zeb-songc: one song at a time: a.song and b.song"},
           {"a.song --loud -o x.zeb", 2, "zeb-songc: unknown option --loud"},
       }) {
    std::string out;
    EXPECT_EQ(test::RunCommand(songc + " " + c.arguments + " 2>&1", &out), c.status) << c.arguments;
    EXPECT_EQ(out.substr(0, out.find('\n')), c.firstLine) << c.arguments;
    EXPECT_NE(out.find("Usage: zeb-songc SONG -o MODULE"), std::string::npos) << c.arguments;
  }
}

TEST(SongTools, ErrorsLeaveTheOutputAsItWas) {
  const std::string dir = test::TempDir();
  const std::string bad = kSong + "  set volume0=100%\n  play 0 missing\n";
  test::WriteFile(dir + "/bad.song", std::vector<uint8_t>(bad.begin(), bad.end()));
  // The output already holds three bytes, so the test can see that a failed build neither
  // truncates nor replaces it.
  test::WriteFile(dir + "/out.zeb", {1, 2, 3});
  // zeb's messages start with the command; zeb-songc's, run by the build, with the file.
  for (const auto& [tool, prefix] : {std::pair{ZEB_BINARY " build", "zeb build: "}, std::pair{ZEB_SONGC_BINARY, ""}}) {
    std::string out;
    EXPECT_EQ(test::RunCommand(std::string(tool) + " " + dir + "/bad.song -o " + dir + "/out.zeb 2>&1", &out), 1)
        << tool;
    // Columns count from 1: volume0 begins at column 7 of '  set volume0=100%' and missing at
    // column 10 of '  play 0 missing'. The summary counts both errors and names the file left
    // alone.
    EXPECT_EQ(out, prefix + dir +
                       "/bad.song:7:7: volume0: 100% needs byte 255, which means 'no change' in a parameter column; "
                       "the most a row can set is 254 (99.61%)\n" +
                       prefix + dir + "/bad.song:8:10: 's' has no pattern named 'missing'\n" + prefix + "2 errors; " +
                       dir + "/out.zeb not written\n")
        << tool;
    EXPECT_EQ(test::ReadFile(dir + "/out.zeb"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Listing(dir), "bad.song\nout.zeb\n");
  }
  std::string out;
  // A song file that cannot be opened is one error, with status 1 and the operating system's
  // reason in the message.
  EXPECT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " build " + dir + "/none.song -o " + dir + "/x.zeb 2>&1", &out),
            1);
  EXPECT_EQ(out, "zeb build: " + dir +
                     "/none.song: cannot open the song file: No such file or directory\nzeb build: 1 error; " + dir +
                     "/x.zeb not written\n");
}

TEST(SongTools, UnwritableOutputIsAnIoFailure) {
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/main.song", std::vector<uint8_t>(kSong.begin(), kSong.end()));
  std::string out;
  // An output that cannot be created exits with status 3, apart from the 1 for song errors; no
  // folder is made for it, as the listing below confirms.
  EXPECT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " build " + dir + " -o " + dir + "/no/such/dir.zeb 2>&1", &out),
            3);
  EXPECT_NE(out.find("cannot create " + dir + "/no/such/dir.zeb"), std::string::npos) << out;
  EXPECT_EQ(test::RunCommand(
                std::string(ZEB_BINARY) + " decompile " + ZEB_DEMO_MODULE + " -o " + dir + "/no/x.song 2>&1", &out),
            3);
  EXPECT_EQ(Listing(dir), "main.song\n");
}

TEST(SongTools, DecompileThenBuildGivesTheModuleBack) {
  const std::string dir = test::TempDir();
  std::string out;
  for (const char* flags : {"", " --bytes", " --pattern-rows 5"}) {
    // Each round writes over the last: --force.
    ASSERT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " decompile -f" + flags + " " + ZEB_DEMO_MODULE + " -o " +
                                   dir + "/demo.song 2>&1",
                               &out),
              0)
        << out;
    ASSERT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " build -f " + dir + "/demo.song -o " + dir + "/demo.zeb 2>&1",
                               &out),
              0)
        << out;
    EXPECT_TRUE(test::ReadFile(dir + "/demo.zeb") == test::ReadFile(ZEB_DEMO_MODULE)) << flags;
  }
  std::vector<uint8_t> broken = WriteModule(test::MinimalDesign(4));
  broken[5] = 0;
  test::WriteFile(dir + "/broken.zeb", broken);
  EXPECT_EQ(
      test::RunCommand(std::string(ZEB_BINARY) + " decompile " + dir + "/broken.zeb -o " + dir + "/b.song 2>&1", &out),
      1);
  EXPECT_EQ(out, "zeb decompile: " + dir + "/broken.zeb: the module is not valid: byte 5: ticks per beat is 0\n");
  // No b.song was written for the broken module.
  EXPECT_EQ(Listing(dir), "broken.zeb\ndemo.song\ndemo.zeb\n");
}

}  // namespace song_tools_test
}  // namespace zeb
