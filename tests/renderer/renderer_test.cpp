/*
 * Checks the progress-bar text and the 44-byte WAV header as pure functions, then runs the built
 * `zeb render` binary on modules written with WriteModule. RenderWithZeb writes the module into a
 * fresh temporary directory, renders it there and reads back the WAV bytes. The render cases check
 * that the header's two size fields agree with the frames rendered, and that a failed render exits
 * with a distinct status and message and leaves no output file behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/module_format.h"
#include "renderer/embedded_module.h"
#include "engine/tick_loop.h"
#include "renderer/progress_bar.h"
#include "renderer/wav_file.h"
#include "tests/fixtures.h"

namespace zeb {
namespace renderer_test {

TEST(ProgressBar, StarsForShortAndLongSongs) {
  struct Case {
    int32_t songLength;
    int starsInLoop;
  };
  // The final "*\n\n" adds one more star.
  const Case cases[] = {{0, 0}, {-3, 0}, {10, 9}, {60, 59}, {61, 59}, {2720, 59}};
  // The loop part grows with the song length but is capped. Zero and negative lengths give no loop
  // stars, 10 gives 9 and 60 gives 59, and any length above 60 (61, 2720) gives the same 59. The
  // trailing star is always added.
  for (const Case& c : cases) {
    const std::string text = ProgressBarText(c.songLength);
    const std::string expected = std::string(kBarFrame) + std::string(c.starsInLoop, '*') + "*\n\n";
    EXPECT_EQ(text, expected) << c.songLength;
  }
  // The frame text is 94 characters: 16 + 60 + 2 + 16.
  EXPECT_EQ(std::strlen(kBarFrame), 16u + 60 + 2 + 16);
}

TEST(WavHeader, Fields) {
  // 1344000 data bytes are 336000 frames of 4 bytes. The RIFF size at offset 4 is data + 36
  // because the 44-byte header counts everything after its own first 8 bytes.
  const auto t = WavHeader(1344000);
  const std::vector<uint8_t> header(t.begin(), t.end());
  EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "RIFF");
  EXPECT_EQ(test::U32At(header, 4), 1344036u);
  EXPECT_EQ(std::string(header.begin() + 8, header.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(test::U32At(header, 16), 16u);
  EXPECT_EQ(header[20] | header[21] << 8, 1);
  EXPECT_EQ(header[22] | header[23] << 8, 2);
  EXPECT_EQ(test::U32At(header, 24), 44100u);
  // 176400 bytes a second is 44100 frames times a block align of 4, which is 2 channels of 16
  // bits.
  EXPECT_EQ(test::U32At(header, 28), 176400u);
  EXPECT_EQ(header[32] | header[33] << 8, 4);
  EXPECT_EQ(header[34] | header[35] << 8, 16);
  EXPECT_EQ(std::string(header.begin() + 36, header.begin() + 40), "data");
  EXPECT_EQ(test::U32At(header, 40), 1344000u);
}

// Renders a module file with `zeb render` and returns the WAV's bytes.
std::vector<uint8_t> RenderWithZeb(const std::vector<uint8_t>& module) {
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/song.zeb", module);
  std::string out;
  // stderr is folded into `out` so a failing exit status prints what the binary said.
  EXPECT_EQ(
      test::RunCommand(std::string(ZEB_BINARY) + " render " + dir + "/song.zeb -o " + dir + "/song.wav 2>&1", &out), 0)
      << out;
  return test::ReadFile(dir + "/song.wav");
}

TEST(Render, SongLengthZeroWritesAnEmptyDataChunk) {
  const std::vector<uint8_t> wav = RenderWithZeb(WriteModule(test::MinimalDesign(0)));
  ASSERT_EQ(wav.size(), 44u);
  EXPECT_EQ(test::U32At(wav, 4), 36u);
  EXPECT_EQ(test::U32At(wav, 40), 0u);
}

TEST(Render, HeaderSizesMatchTheFramesOfATempoChange) {
  ModuleDesign design = test::MinimalDesign(3);
  design.machines[0].rows = {{255, 255, 255}, {255, 2, 255}};
  const std::vector<uint8_t> wav = RenderWithZeb(WriteModule(design));
  // Three ticks at 4 bytes a frame: tick 0 lasts 3891 frames and the row that changes the tempo
  // makes ticks 1 and 2 last 7782 each, so 19455 frames give 77820 data bytes.
  const uint32_t data = 4 * (3891 + 2 * 7782);
  ASSERT_EQ(wav.size(), 44 + data);
  EXPECT_EQ(test::U32At(wav, 4), data + 36);
  EXPECT_EQ(test::U32At(wav, 40), data);
}

TEST(Render, UnwritableOutputFailsAndLeavesNothing) {
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/song.zeb", WriteModule(test::MinimalDesign(2)));
  std::string out;
  const int status = test::RunCommand(
      std::string(ZEB_BINARY) + " render " + dir + "/song.zeb -o " + dir + "/missing/x.wav 2>&1", &out);
  EXPECT_EQ(status, 3);
  EXPECT_NE(out.find("cannot create " + dir + "/missing/x.wav"), std::string::npos) << out;
  std::string listing;
  test::RunCommand("ls " + dir, &listing);
  // The directory must hold only the module, so the failed render left no partial WAV and no
  // created subdirectory.
  EXPECT_EQ(listing, "song.zeb\n");
}

TEST(Render, InvalidModuleFailsWithOffsetAndWritesNothing) {
  std::vector<uint8_t> module = WriteModule(test::MinimalDesign(2));
  // Byte 5 is where the module stores ticks per beat. The expected error names that byte offset,
  // with exit status 1 and no WAV written.
  module[5] = 0;
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/bad.zeb", module);
  std::string out;
  EXPECT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " render " + dir + "/bad.zeb -o " + dir + "/bad.wav 2>&1", &out),
            1);
  EXPECT_NE(out.find("bad.zeb: byte 5: ticks per beat is 0"), std::string::npos) << out;
  EXPECT_TRUE(test::ReadFile(dir + "/bad.wav").empty());
}

}  // namespace renderer_test
}  // namespace zeb
