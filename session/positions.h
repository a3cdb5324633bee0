// Positions in a song as --from and --to take them: a bar ("17", counting
// from 1) or a beat of it ("17.3"), a tick ("1152t"), a time ("1:30",
// "01:30.250"), or a section of the song language ("drop", "drop+64",
// "drop-4", its offsets in ticks as the language has them). Each resolves
// to a point of the render: the tick that holds it and the frames of that
// tick before it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tempo_map.h"

namespace zeb {

// The song language's sections: name and tick.
using SectionTable = std::map<std::string, int64_t>;

// Reads a position; a point at the very end of the song is allowed. On
// failure says why, without naming the option. With pastTheEnd, a position
// past the song's end is its end, and *pastTheEnd says so.
std::optional<SongPoint> ParsePosition(std::string_view text, const TempoMap& timeline, const SectionTable& sections,
                                       std::string& error, bool* pastTheEnd = nullptr);

// The region --from and --to give (empty: the song's start, its end): a
// point before another. On failure says why, naming the option.
struct Region {
  SongPoint from, to;
  std::string note;  // a --to past the end, said
};
std::optional<Region> ResolveRegion(const std::string& from, const std::string& to, const TempoMap& timeline,
                                    const SectionTable& sections, std::string& error);

// What render and picture draw from: frames [from, to) of the song, by
// --ticks (the first N ticks; negative: all) or by --from and --to.
struct Slice {
  SongPoint from, to;
  int64_t frames = 0;
  std::string note;
};
std::optional<Slice> ChooseSlice(std::span<const uint8_t> module, const SectionTable& sections, int64_t ticks,
                                 const std::string& from, const std::string& to, std::string& error);

// "m:ss.mmm" for a number of frames, truncated to the millisecond.
std::string FormatTime(int64_t frames);

}  // namespace zeb
