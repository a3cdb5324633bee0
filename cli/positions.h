// Positions in a song as --from and --to take them: a tick ("1152"), a time
// ("1:30", "01:30.250"), or a section of the song language ("drop",
// "drop+64", "drop-4"). Each resolves to a point of the render: the tick
// that holds it and the frames of that tick before it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tick_loop.h"

namespace zeb::cli {

// A song's ticks laid out in time, from its master track: where each tick
// starts, and where its bars of four beats start.
class SongTimeline {
 public:
  // module must have passed validation.
  explicit SongTimeline(std::span<const uint8_t> module);

  int32_t Ticks() const { return static_cast<int32_t>(tickStarts_.size()) - 1; }
  // First frame of a tick, 0 to Ticks(); TickStart(Ticks()) is the song's length in frames.
  int64_t TickStart(int32_t tick) const { return tickStarts_[tick]; }
  // The point of a frame, 0 to the song's length.
  SongPoint PointAt(int64_t frame) const;
  int64_t FrameOf(SongPoint point) const { return TickStart(point.tick) + point.offset; }

  // The bar holding a tick, counting from 0, and the first tick of a bar
  // (Ticks() past the last). A bar lasts four beats at the ticks per beat of
  // its first tick.
  int32_t BarOf(int32_t tick) const;
  int32_t BarStart(int32_t bar) const;
  int32_t Bars() const { return static_cast<int32_t>(barStarts_.size()); }

 private:
  std::vector<int64_t> tickStarts_;
  std::vector<int32_t> barStarts_;
};

// The song language's sections: name and tick.
using SectionTable = std::map<std::string, int64_t>;

// Reads a position; a point at the very end of the song is allowed. On
// failure says why, without naming the option.
std::optional<SongPoint> ParsePosition(std::string_view text, const SongTimeline& timeline,
                                       const SectionTable& sections, std::string& error);

// The region --from and --to give (empty: the song's start, its end): a
// point before another. On failure says why, naming the option.
struct Region {
  SongPoint from, to;
};
std::optional<Region> ResolveRegion(const std::string& from, const std::string& to, const SongTimeline& timeline,
                                    const SectionTable& sections, std::string& error);

// What render and picture draw from: frames [from, to) of the song, by
// --ticks (the first N ticks; negative: all) or by --from and --to.
struct Slice {
  SongPoint from, to;
  int64_t frames = 0;
};
std::optional<Slice> ChooseSlice(std::span<const uint8_t> module, const SectionTable& sections, int64_t ticks,
                                 const std::string& from, const std::string& to, std::string& error);

// "m:ss.mmm" for a number of frames, truncated to the millisecond.
std::string FormatTime(int64_t frames);

}  // namespace zeb::cli
