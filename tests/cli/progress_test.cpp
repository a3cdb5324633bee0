// The progress line of render and picture: it fits the terminal at any
// width, and what it leaves out first is the bar, then the times.
#include <gtest/gtest.h>

#include "cli/progress.h"

namespace zeb::cli {
namespace progress_test {

TEST(ProgressLine, FitsEveryWidthAndKeepsTheLabelAndShareLongest) {
  for (int width = 12; width <= 200; ++width) {
    SCOPED_TRACE(width);
    const std::string line = Progress::Line("songs/first.song", 0.425, 12.0, 31.5, width);
    EXPECT_LT(static_cast<int>(line.size()), width);
    EXPECT_NE(line.find("42%"), std::string::npos) << line;
    if (width >= 100) {
      EXPECT_NE(line.find("#"), std::string::npos) << line;
    }
    if (width >= 80) {
      EXPECT_NE(line.find("00:12 elapsed, 00:16 left, 31.5x real time"), std::string::npos) << line;
    }
    if (width >= 30) {
      EXPECT_NE(line.find("songs/first.song"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(Progress::Line("", 1.0, 2.0, 10.0, 120),
            " 100% [##############################] 00:02 elapsed, 00:00 left, 10.0x real time");
}

}  // namespace progress_test
}  // namespace zeb::cli
