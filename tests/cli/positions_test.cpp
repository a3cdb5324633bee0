// Positions as --from and --to take them, on the noisy song: its tempo
// changes at tick 24, so ticks and times part ways there.
#include "cli/positions.h"

#include <gtest/gtest.h>

#include "tests/playback_fixtures.h"

namespace zeb::cli {
namespace {

using test::NoisyTickStart;

// Each case gives a point as a tick plus the frames past that tick's start, at 44,100 frames a
// second. Ticks last 4,725 frames before tick 24 and 4,134 after it. For example, 0:01.600 is
// 70,560 frames: 14 ticks make 66,150, which leaves 4,410.
TEST(ParsePosition, TicksTimesAndSections) {
  const std::vector<uint8_t> module = test::CompileTestSong(test::NoisyNotesSong());
  const TempoMap timeline(module);
  const SectionTable sections = {{"verse", 16}, {"chorus", 32}};
  struct Case {
    const char* text;
    SongPoint point;
  };
  // Section offsets are in ticks: "chorus-10" is 32 - 10 = 22. A time is truncated to whole
  // frames: 1 ms is 44.1 frames, which becomes 44.
  const Case cases[] = {
      {"0", {0, 0}},
      {"17", {17, 0}},
      {"48", {48, 0}},  // the very end, for --to
      {"verse", {16, 0}},
      {"chorus+3", {35, 0}},
      {"chorus-10", {22, 0}},
      {"0:01.5", {14, 0}},  // 66,150 frames: 14 ticks of 4,725
      {"00:01.600", {14, 4410}},
      {"0:03.25", {31, 987}},    // 143,325 frames: 24 ticks of 4,725, 7 of 4,134
      {"0:04.821", {47, 4124}},  // 212,606 frames, ten before the end
      {"0:00.001", {0, 44}},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto point = ParsePosition(c.text, timeline, sections, error);
    ASSERT_TRUE(point) << c.text << ": " << error;
    EXPECT_EQ(*point, c.point) << c.text;
  }
}

// Each text must fail with this exact message. "verse-20" resolves to tick -4 before the range
// check rejects it. The song ends at 212,616 frames, shown truncated as 0:04.821. Seconds need two
// digits, and milliseconds at most three.
TEST(ParsePosition, SaysWhatIsWrong) {
  const TempoMap timeline(test::CompileTestSong(test::NoisyNotesSong()));
  const SectionTable sections = {{"verse", 16}, {"chorus", 32}};
  struct Case {
    const char* text;
    const SectionTable* sections;
    const char* error;
  };
  // An empty table, for the message that names no sections at all.
  const SectionTable none;
  const Case cases[] = {
      {"49", &sections, "tick 49 is outside the song (ticks 0 to 48)"},
      {"bridge", &sections, "no section named 'bridge' (sections: chorus, verse)"},
      {"verse", &none, "'verse' is neither a tick nor a time, and the song has no sections"},
      {"chorus+", &sections, "cannot read 'chorus+' (SECTION, SECTION+TICKS or SECTION-TICKS)"},
      {"verse-20", &sections, "tick -4 is outside the song (ticks 0 to 48)"},
      {"1:00", &sections, "past the end of the song (0:04.821)"},
      {"0:75", &sections, "the time '0:75' has 75 seconds; a minute has 60"},
      {"0:5", &sections, "cannot read the time '0:5' (MM:SS or MM:SS.mmm)"},
      {"0:01.2345", &sections, "cannot read the time '0:01.2345' (MM:SS or MM:SS.mmm)"},
      {"12x", &sections, "cannot read the position '12x' (a tick, MM:SS[.mmm] or a section)"},
      {"", &sections, "cannot read the position '' (a tick, MM:SS[.mmm] or a section)"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParsePosition(c.text, timeline, *c.sections, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// Frames are truncated, not rounded, to milliseconds: 44,099 frames is 0.99998 s, shown as
// 0:00.999. Minutes do not roll over into hours, so 3,600 s is 60:00.000.
TEST(FormatTime, TruncatesToTheMillisecond) {
  EXPECT_EQ(FormatTime(0), "0:00.000");
  EXPECT_EQ(FormatTime(44099), "0:00.999");
  EXPECT_EQ(FormatTime(int64_t{44100} * 61 + 441), "1:01.010");
  EXPECT_EQ(FormatTime(int64_t{44100} * 3600), "60:00.000");
}

}  // namespace
}  // namespace zeb::cli
