// zeb picture and zeb render hold what their engine needs and a bounded
// rest, however long the song: measured on a 30-minute song, whose samples
// alone would take 635 MB.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/validate.h"
#include "songs/language/compiler.h"
#include "tests/fixtures.h"

namespace zeb {
namespace zeb_picture_test {

// The peak resident memory of a command, in bytes, and its exit status.
// A small Python process starts it and asks for its children's usage: a
// child forked from this test would count the test's own pages in its peak.
struct Peak {
  int status = -1;
  uint64_t bytes = 0;
};

Peak PeakOf(const std::string& command) {
  std::string output;
  test::RunCommand(
      "python3 -c 'import resource, subprocess, sys; status = subprocess.run(sys.argv[1:]).returncode; "
      "print(status, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' sh -c '" +
          command + "'",
      &output);
  Peak peak;
  unsigned long long kilobytes = 0;
  if (std::sscanf(output.c_str(), "%d %llu", &peak.status, &kilobytes) == 2) peak.bytes = kilobytes * 1024;
  return peak;
}

// The README's bound: the engine's memory for the module, what the picture
// holds (three bytes a pixel), and 20 MB for the program, its libraries, its
// threads and its buffers.
constexpr uint64_t kOverheadBytes = 20'000'000;

// The Release build's zeb where the tests are built with the sanitizers,
// whose shadow memory would come on top of what the program holds.
class ZebMemory : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(ZEB_ADDRESS_SANITIZER)
    if (program == ZEB_BINARY) GTEST_SKIP() << "AddressSanitizer's shadow memory comes on top of what zeb holds";
#endif
    if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " is not built";
  }
  const std::string program = ZEB_RELEASE_ZEB_BINARY;
};

TEST_F(ZebMemory, PictureAndRenderOfAThirtyMinuteSongStayWithinTheirBound) {
  const std::string dir = test::TempDir();
  // 20,400 ticks of 3,891 frames: 29:59.9, one synth sounding throughout.
  const std::string text =
      "tempo 170\nticksPerBeat 4\nlength 20400\nsynth s\n  set unison=1 note=C-4\ns -> master 100\n";
  test::WriteFile(dir + "/long.song", std::vector<uint8_t>(text.begin(), text.end()));
  const song::CompileResult compiled = song::CompileSong(text, "long.song", dir);
  ASSERT_TRUE(compiled.Ok());
  const uint64_t engine = ValidateModule(compiled.module).facts.engineBytes;
  const std::string zeb = program + " ";
  struct Case {
    std::string arguments;
    uint64_t pictureBytes;
  };
  // A picture of 1200 pixels is 1200 x 632, of 8000 pixels 8000 x 1672.
  for (const Case& c :
       {Case{"render -q long.song -o long.wav", 0}, Case{"picture -q long.song -o long.png", uint64_t{3} * 1200 * 632},
        Case{"picture -q -f --width 8000 long.song -o long.png", uint64_t{3} * 8000 * 1672}}) {
    SCOPED_TRACE(c.arguments);
    const Peak peak = PeakOf("cd " + dir + " && exec " + zeb + c.arguments);
    EXPECT_EQ(peak.status, 0);
    EXPECT_LE(peak.bytes, engine + c.pictureBytes + kOverheadBytes);
  }
  EXPECT_EQ(std::filesystem::file_size(dir + "/long.wav"), 44u + 79376400u * 4);
  std::filesystem::remove_all(dir);
}

// The largest module: as many synths of ten tracks and 65,535 rows as the
// engine's memory limit allows, built by the Release zeb from a song.
//
// The song builder refuses a song for the engine's memory where the
// validator would refuse its module, the module's own bytes counted, and
// before it builds the rows (it once let 50 such synths through, and
// validation refused them after 363 MB and two seconds): the most it lets
// through build a valid module. That module's file is a good part of the
// engine's memory, and render and picture keep no copy of it beside the
// engine's.
TEST_F(ZebMemory, TheLargestModuleIsBuiltValidAndRendersInTheEnginesMemory) {
  const std::string dir = test::TempDir();
  auto write = [&dir](int synths) {
    std::string text = "tempo 170\nticksPerBeat 4\nlength 65535\n";
    for (int i = 0; i < synths; ++i)
      text += "synth s" + std::to_string(i) + "\n  tracks 10\n  rows 65535\ns" + std::to_string(i) + " -> master\n";
    const std::string path = dir + "/s" + std::to_string(synths) + ".song";
    test::WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
  };
  const std::string zeb = program + " ";
  std::string output;
  EXPECT_NE(test::RunCommand(zeb + "build " + write(60) + " -o " + dir + "/60.zeb 2>&1", &output), 0);
  const std::string said = "with 's";
  const size_t at = output.find(said);
  ASSERT_NE(at, std::string::npos) << output;
  EXPECT_NE(output.find("the engine would allocate more than the 268435456 bytes a module may use"),
            std::string::npos)
      << output;
  const int first = std::stoi(output.substr(at + said.size()));  // the machine that does not fit
  ASSERT_GT(first, 10);
  ASSERT_EQ(test::RunCommand(zeb + "build " + write(first) + " -o " + dir + "/largest.zeb 2>&1", &output), 0)
      << output;
  const std::vector<uint8_t> largest = test::ReadFile(dir + "/largest.zeb");
  const ValidationReport report = ValidateModule(largest);
  ASSERT_TRUE(report.Valid());
  const uint64_t engine = report.facts.engineBytes;
  EXPECT_GT(engine, uint64_t{230} << 20);  // within a synth of the limit
  for (const std::string arguments : {"render -q largest.zeb --to 9t -o largest.wav",
                                      "picture -q largest.zeb --to 9t -o largest.png"}) {
    SCOPED_TRACE(arguments);
    const Peak peak = PeakOf("cd " + dir + " && exec " + zeb + arguments);
    EXPECT_EQ(peak.status, 0);
    EXPECT_LE(peak.bytes, engine + uint64_t{3} * 1200 * 632 + kOverheadBytes)
        << "the module file is " << largest.size() << " bytes, the engine's memory " << engine;
  }
}

// The pictures in docs/ were drawn from the whole render in memory; drawn as
// the render streams by, each comes out byte for byte the same. With --bars
// the axis counts bars and marks the song's sections instead. The guides'
// eleven pictures are bytes to compare, drawn by the Release build's zeb
// where the tests run under the sanitizers (a second each there); the
// sanitizers watch the drawing in the song's two below.
TEST(ZebPicture, StreamingDrawsTheGuidesPicturesByteForByteAndBarsOnRequest) {
  const std::string root = ZEB_SOURCE_DIR, dir = test::TempDir();
  int drawn = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root + "/songs/examples")) {
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    std::string output;
    ASSERT_EQ(test::RunCommand(std::string(ZEB_RELEASE_ZEB_BINARY) + " picture -q " + entry.path().string() +
                                   " -o " + dir + "/" + name + ".png 2>&1",
                               &output),
              0)
        << output;
    EXPECT_TRUE(test::ReadFile(dir + "/" + name + ".png") == test::ReadFile(root + "/docs/pictures/" + name + ".png"));
    ++drawn;
  }
  EXPECT_GT(drawn, 0);
  // Sixteen ticks around the first section's start: the ticks before a
  // --from run silently, a thousand of them seconds under the sanitizers.
  const std::string song = root + "/songs/embedded --from motif-8 --to motif+8";
  ASSERT_EQ(test::Zeb("picture -q " + song + " -o " + dir + "/time.png"), 0);
  ASSERT_EQ(test::Zeb("picture -q --bars " + song + " -o " + dir + "/bars.png"), 0);
  EXPECT_FALSE(test::ReadFile(dir + "/time.png") == test::ReadFile(dir + "/bars.png"));
  std::filesystem::remove_all(dir);
}

}  // namespace zeb_picture_test
}  // namespace zeb
