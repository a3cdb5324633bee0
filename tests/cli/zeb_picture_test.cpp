#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fixtures.h"

namespace zeb {
namespace {

TEST(ZebPicture, RefusesARenderTooLongToHoldButDrawsItsStart) {
  // 30,000 ticks of 3,891 frames: 44 minutes, more than a picture holds.
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/long.zeb", WriteModule(test::MinimalDesign(30000)));
  std::string output;
  const std::string zeb = std::string(ZEB_BINARY) + " picture " + dir + "/long.zeb -o " + dir + "/long.png";
  EXPECT_EQ(test::RunCommand(zeb + " 2>&1", &output), 1);
  EXPECT_EQ(output, "zeb picture: " + dir +
                        "/long.zeb: 116730000 frames to draw, more than the 79380000 (30 minutes) a picture holds; "
                        "draw the start with --ticks, or a part with --from and --to\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/long.png"));
  EXPECT_EQ(test::RunCommand(zeb + " --ticks 20 2>&1", &output), 0) << output;
  EXPECT_TRUE(std::filesystem::exists(dir + "/long.png"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zeb
