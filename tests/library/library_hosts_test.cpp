// Host programs built against an installed zeb, as their authors would build
// them: the C examples through pkg-config (libzeb.so) and through CMake's
// find_package (libzeb.a), and Python over libzeb.so; each renders a song to
// the bytes `zeb render` writes, or plays it in time with its clock. The
// shared library shows nothing but its API.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/fixtures.h"

namespace zeb {
namespace library_hosts_test {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string Shell(const std::string& command) {
  std::string out;
  EXPECT_EQ(test::RunCommand(command + " 2>&1", &out), 0) << command << "\n" << out;
  return out;
}

TEST(LibraryHosts, BuiltAgainstAnInstalledPrefixTheyRenderAsZebDoes) {
  const std::string prefix = test::TempDir(), work = test::TempDir();
  Shell("cmake --install " ZEB_RELEASE_BUILD_DIR " --prefix " + prefix);
  std::string lib;
  for (const auto& entry : fs::recursive_directory_iterator(prefix))
    if (entry.path().filename() == "libzeb.so") lib = entry.path().parent_path().string();
  ASSERT_FALSE(lib.empty()) << "no libzeb.so under " << prefix;
  for (const char* file : {"libzeb.so.0", "libzeb.a", "pkgconfig/zeb.pc", "cmake/zeb/zebConfig.cmake"})
    EXPECT_TRUE(fs::exists(lib + "/" + file)) << file;
  EXPECT_TRUE(fs::exists(prefix + "/include/zeb/zeb.h"));

  // Only the API is exported.
  std::istringstream symbols(Shell("nm -D --defined-only " + lib + "/libzeb.so | awk '{print $3}'"));
  int exported = 0;
  for (std::string name; std::getline(symbols, name); ++exported) EXPECT_TRUE(name.starts_with("zeb_")) << name;
  EXPECT_GT(exported, 40);
  EXPECT_NE(Shell("objdump -p " + lib + "/libzeb.so").find("SONAME               libzeb.so.0"), std::string::npos);

  const std::string examples = ZEB_SOURCE_DIR "/examples";
  Shell("cd " + work + " && PKG_CONFIG_PATH=" + lib +
      "/pkgconfig cc -std=c99 -Wall -Wextra -Werror -o render_shared " + examples +
      "/render_wav.c $(PKG_CONFIG_PATH=" + lib + "/pkgconfig pkg-config --cflags --libs zeb) -Wl,-rpath," + lib);
  Shell("cmake -S " + examples + " -B " + work + "/static -DCMAKE_PREFIX_PATH=" + prefix +
      " -DZEB_EXAMPLES_STATIC=ON -DCMAKE_C_FLAGS='-Wall -Wextra -Werror' >/dev/null && cmake --build " + work +
      "/static >/dev/null");
  EXPECT_EQ(Shell("ldd " + work + "/static/render_wav").find("libzeb"), std::string::npos);

  const std::string song = ZEB_SOURCE_DIR "/songs/examples/drums-layers.song";
  Shell(std::string(ZEB_RELEASE_ZEB_BINARY) + " render -q " + song + " -o " + work + "/zeb.wav");
  Shell(work + "/render_shared " + song + " " + work + "/shared.wav");
  Shell(work + "/static/render_wav " + song + " " + work + "/static.wav");
  const auto expected = test::ReadFile(work + "/zeb.wav");
  EXPECT_TRUE(test::ReadFile(work + "/shared.wav") == expected);
  EXPECT_TRUE(test::ReadFile(work + "/static.wav") == expected);

  // Python, with Debian's numpy, over the installed library.
  std::string python;
  for (const auto& entry : fs::recursive_directory_iterator(prefix))
    if (entry.path().filename() == "zeb.py") python = entry.path().parent_path().string();
  ASSERT_FALSE(python.empty());
  EXPECT_EQ(Shell("PYTHONPATH=" + python + " ZEB_LIBRARY=" + lib + "/libzeb.so.0 /usr/bin/python3 " ZEB_SOURCE_DIR
                "/tests/library/zeb_python_test.py " +
                song + " " + work + "/zeb.wav"),
            "python: ok\n");

  // Through the sound card, at the pace of real time (SDL's disk driver):
  // the clock follows the frame heard, and every kick is marked at the
  // frame where the render starts it. The clock runs on a timer that is
  // pulled onto the audio position when the two part by more than 500 ms;
  // with the device at real time they keep within a tick (25 to 30 ms
  // apart on an idle machine), but a busy one slows SDL's disk driver
  // down, so only the clock's own bound is held here.
  const std::string shortSong = work + "/short.song";
  test::WriteFile(shortSong, Bytes("tempo 120\nticksPerBeat 4\nlength 24\ndrums kick\n"
                                   "  set toneSweep=400Hz toneBase=50Hz toneAmpLength=200ms\n"
                                   "  pattern beat 4\n    columns toneTrigger\n    0   90%\n  play 0 beat*6\n"
                                   "kick -> master 60%\n"));
  // SDL says on standard error that it writes to a file.
  const std::string printed = Shell("(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + work +
                                    "/disk.raw SDL_DISKAUDIODELAY=23 " + work + "/static/play_sync " + shortSong +
                                    " kick 2>/dev/null)");
  std::istringstream lines(printed);
  std::vector<long long> kicks;
  int clockLines = 0;
  for (std::string line; std::getline(lines, line);) {
    long long frame = 0;
    int bar = 0, beat = 0, clock = 0;
    if (std::sscanf(line.c_str(), "  kick at frame %lld", &frame) == 1) {
      kicks.push_back(frame);
    } else if (std::sscanf(line.c_str(), "%d.%d clock %d ms frame %lld", &bar, &beat, &clock, &frame) == 4) {
      ++clockLines;
      EXPECT_LE(std::abs(clock * 44.1 - static_cast<double>(frame)), 500 * 44.1 + 5512) << line;
    } else {
      ADD_FAILURE() << "a line play_sync should not print: " << line;
    }
  }
  EXPECT_GE(clockLines, 4) << printed;
  EXPECT_EQ(kicks, (std::vector<long long>{0, 22048, 44096, 66144, 88192, 110240})) << printed;
  fs::remove_all(prefix);
  fs::remove_all(work);
}

}  // namespace library_hosts_test
}  // namespace zeb
