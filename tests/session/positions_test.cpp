// Positions as --from and --to take them, on the noisy song: its tempo
// changes at tick 24, so ticks and times part ways there.
#include "session/positions.h"

#include <gtest/gtest.h>

#include "tests/playback_fixtures.h"

namespace zeb {
namespace positions_test {

using test::NoisyTickStart;

// The noisy song: 48 ticks of four a beat, so bars of 16 ticks (1, 2, 3).
TEST(ParsePosition, BarsBeatsTicksTimesAndSections) {
  const std::vector<uint8_t> module = test::CompileTestSong(test::NoisyNotesSong());
  const TempoMap timeline(module);
  const SectionTable sections = {{"verse", 16}, {"chorus", 32}};
  struct Case {
    const char* text;
    SongPoint point;
  };
  const Case cases[] = {
      {"1", {0, 0}},
      {"2", {16, 0}},
      {"2.3", {24, 0}},
      {"3.4", {44, 0}},
      {"4", {48, 0}},  // the bar after the last: the very end, for --to
      {"0t", {0, 0}},
      {"17t", {17, 0}},
      {"48t", {48, 0}},  // the very end, for --to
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

TEST(ParsePosition, SaysWhatIsWrong) {
  const TempoMap timeline(test::CompileTestSong(test::NoisyNotesSong()));
  const SectionTable sections = {{"verse", 16}, {"chorus", 32}};
  struct Case {
    const char* text;
    const SectionTable* sections;
    const char* error;
  };
  const SectionTable none;
  const Case cases[] = {
      {"49t", &sections, "tick 49 is outside the song (ticks 0 to 48)"},
      {"0", &sections, "bar 0 is outside the song (bars 1 to 3, and 4 for its end)"},
      {"5", &sections, "bar 5 is outside the song (bars 1 to 3, and 4 for its end)"},
      {"2.5", &sections, "bar 2 has beats 1 to 4, not 5"},
      {"4.2", &sections, "bar 4 is the song's end, which has no beat 2"},
      {"2.x", &sections, "cannot read the position '2.x' (a bar 17, a beat 17.3, a tick 1152t, a time 1:30 or a section drop)"},
      {"bridge", &sections, "no section named 'bridge' (sections: verse, chorus)"},
      {"verse", &none, "'verse' is neither a bar, a tick nor a time, and the song has no sections"},
      {"chorus+", &sections, "cannot read 'chorus+' (SECTION, SECTION+TICKS or SECTION-TICKS)"},
      {"verse-20", &sections, "tick -4 is before the song's start"},
      {"1:00", &sections, "past the end of the song (0:04.821)"},
      {"0:75", &sections, "the time '0:75' has 75 seconds; a minute has 60"},
      {"0:5", &sections, "cannot read the time '0:5' (MM:SS or MM:SS.mmm)"},
      {"0:01.2345", &sections, "cannot read the time '0:01.2345' (MM:SS or MM:SS.mmm)"},
      {"12x", &sections, "cannot read the position '12x' (a bar 17, a beat 17.3, a tick 1152t, a time 1:30 or a section drop)"},
      {"", &sections, "cannot read the position '' (a bar 17, a beat 17.3, a tick 1152t, a time 1:30 or a section drop)"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParsePosition(c.text, timeline, *c.sections, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// Only --to may lie past the end: the region ends where the song does, and
// says so.
TEST(ResolveRegion, AnEndPastTheSongEndsAtItsEnd) {
  const TempoMap timeline(test::CompileTestSong(test::NoisyNotesSong()));
  std::string error;
  const auto region = ResolveRegion("2", "2:00", timeline, {}, error);
  ASSERT_TRUE(region) << error;
  EXPECT_EQ(region->from, (SongPoint{16, 0}));
  EXPECT_EQ(region->to, (SongPoint{48, 0}));
  EXPECT_EQ(region->note, "--to 2:00 lies past the song's end (0:04.821): it ends there");
  EXPECT_FALSE(ResolveRegion("2:00", "", timeline, {}, error));
  EXPECT_EQ(error, "--from 2:00: past the end of the song (0:04.821)");
}

TEST(FormatTime, TruncatesToTheMillisecond) {
  EXPECT_EQ(FormatTime(0), "0:00.000");
  EXPECT_EQ(FormatTime(44099), "0:00.999");
  EXPECT_EQ(FormatTime(int64_t{44100} * 61 + 441), "1:01.010");
  EXPECT_EQ(FormatTime(int64_t{44100} * 3600), "60:00.000");
}

}  // namespace positions_test
}  // namespace zeb
