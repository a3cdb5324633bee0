// `zeb play` run as a user would, on SDL drivers that need no sound card.
#include <gtest/gtest.h>

#include "engine/module_format.h"
#include "tests/fixtures.h"

namespace zeb {
namespace {

TEST(ZebPlay, WithoutAnAudioDeviceSaysSoAndFails) {
  std::string out;
  const int status = test::RunCommand(std::string("SDL_AUDIODRIVER=no-such-driver ") + ZEB_BINARY + " play 2>&1", &out);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(out.rfind("zeb play: no audio device: ", 0), 0u) << out;
}

TEST(ZebPlay, PlaysAShortModuleToTheEndAndStops) {
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/short.zeb", WriteModule(test::MinimalDesign(8)));
  std::string out;
  const int status = test::RunCommand("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + dir + "/out.raw " + ZEB_BINARY +
                                          " play " + dir + "/short.zeb 2>&1",
                                      &out);
  EXPECT_EQ(status, 0) << out;
  // Eight ticks and the two-second ring reached the driver.
  EXPECT_GE(test::ReadFile(dir + "/out.raw").size(), 4u * (8 * 3891 + 88200));
}

TEST(ZebPlay, RejectsAnInvalidModuleBeforeOpeningTheDevice) {
  std::vector<uint8_t> module = WriteModule(test::MinimalDesign(8));
  module[4] = 0;
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/bad.zeb", module);
  std::string out;
  EXPECT_EQ(test::RunCommand(std::string("SDL_AUDIODRIVER=no-such-driver ") + ZEB_BINARY + " play " + dir + "/bad.zeb 2>&1", &out), 1);
  EXPECT_NE(out.find("bad.zeb: byte 4: beats per minute is 0"), std::string::npos) << out;
}

}  // namespace
}  // namespace zeb
