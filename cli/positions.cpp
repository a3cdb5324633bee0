/*
 * Turns the text of --from and --to into points of a song. A position is read as a time when it
 * holds a colon, as a tick when it is all digits, and otherwise as a section name with an optional
 * offset in ticks. Every path ends as a frame that must lie within the song, and that frame is
 * turned back into a point. ResolveRegion applies ParsePosition to both options and requires a
 * non-empty span. ChooseSlice picks that region or the --ticks prefix and counts its frames.
 */
#include "cli/positions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <tuple>

#include "engine/module_format.h"
#include "engine/validate.h"

namespace zeb::cli {

namespace {

// A whole number of decimal digits only: no sign, no spaces.
std::optional<int64_t> Digits(std::string_view text) {
  // The limit of 12 digits keeps every accepted value far below the int64_t range, so from_chars
  // cannot overflow. An empty text fails, and leading zeros are kept: "0042" reads as 42.
  int64_t value = 0;
  if (text.empty() || text.size() > 12 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// "m:ss" or "m:ss.f" (one to three digits of fraction) in milliseconds.
std::optional<int64_t> TimeMs(std::string_view text, std::string& error) {
  // The caller only passes text that holds a colon. The dot is searched for only after the colon,
  // so it always belongs to the seconds.
  const size_t colon = text.find(':');
  const size_t dot = text.find('.', colon);
  const std::string_view minutes = text.substr(0, colon);
  // A second colon ends up inside the seconds ("1:30:00" gives "30:00"), which Digits then
  // rejects.
  const std::string_view seconds = text.substr(colon + 1, dot == std::string_view::npos ? dot : dot - colon - 1);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  const auto m = Digits(minutes), s = Digits(seconds);
  const auto f = dot == std::string_view::npos ? std::optional<int64_t>(0) : Digits(fraction);
  // Minutes take any number of digits, but seconds need exactly two. A trailing dot with no digits
  // ("1:30.") fails because Digits rejects the empty fraction.
  if (!m || !s || seconds.size() != 2 || !f || fraction.size() > 3) {
    error = "cannot read the time '" + std::string(text) + "' (MM:SS or MM:SS.mmm)";
    return std::nullopt;
  }
  if (*s >= 60) {
    error = "the time '" + std::string(text) + "' has " + std::to_string(*s) + " seconds; a minute has 60";
    return std::nullopt;
  }
  int64_t ms = *f;
  // The fraction is scaled up to milliseconds: "1:30.25" has f = 25 with two digits, which is
  // multiplied once to 250, giving (60 + 30) * 1000 + 250 = 90250.
  for (size_t digits = fraction.size(); digits < 3; ++digits) ms *= 10;
  return (*m * 60 + *s) * 1000 + ms;
}

std::string SectionNames(const SectionTable& sections) {
  std::string names;
  // The map keeps its keys sorted, so the names are listed alphabetically and joined by ", ".
  for (const auto& [name, tick] : sections) names += (names.empty() ? "" : ", ") + name;
  return names;
}

std::optional<int64_t> SectionTick(std::string_view text, const SectionTable& sections, std::string& error) {
  // The first '+' or '-' ends the name, so a section whose name holds either sign cannot be
  // reached.
  const size_t sign = text.find_first_of("+-");
  const std::string name(text.substr(0, sign));
  int64_t offset = 0;
  if (sign != std::string_view::npos) {
    const auto ticks = Digits(text.substr(sign + 1));
    if (!ticks) {
      error = "cannot read '" + std::string(text) + "' (SECTION, SECTION+TICKS or SECTION-TICKS)";
      return std::nullopt;
    }
    // With "drop-4" and drop at tick 256, this gives 252. A result outside the song is left for
    // ParsePosition's range check.
    offset = text[sign] == '-' ? -*ticks : *ticks;
  }
  const auto it = sections.find(name);
  if (it == sections.end()) {
    error = sections.empty() ? "'" + name + "' is neither a tick nor a time, and the song has no sections"
                             : "no section named '" + name + "' (sections: " + SectionNames(sections) + ")";
    return std::nullopt;
  }
  return it->second + offset;
}

}  // namespace

std::optional<SongPoint> ParsePosition(std::string_view text, const TempoMap& timeline, const SectionTable& sections,
                                       std::string& error) {
  std::optional<int64_t> frame;
  if (text.find(':') != std::string_view::npos) {
    const auto ms = TimeMs(text, error);
    if (!ms) return std::nullopt;
    // 44.1 frames a millisecond: the frame that starts at or before the time.
    frame = *ms * (kSampleRate / 10) / 100;
  } else {
    auto tick = Digits(text);
    // Only text that starts with a non-digit is looked up as a section. "12ab" fails as a position
    // rather than as an unknown section.
    if (!tick && !text.empty() && !std::isdigit(static_cast<unsigned char>(text[0])))
      tick = SectionTick(text, sections, error);
    else if (!tick) error = "cannot read the position '" + std::string(text) + "' (a tick, MM:SS[.mmm] or a section)";
    if (!tick) return std::nullopt;
    if (*tick < 0 || *tick > timeline.Ticks()) {
      error = "tick " + std::to_string(*tick) + " is outside the song (ticks 0 to " + std::to_string(timeline.Ticks()) +
              ")";
      return std::nullopt;
    }
    frame = timeline.FrameOf(static_cast<int32_t>(*tick));
  }
  // Ticks are already range-checked, so this bound only catches times beyond the song. A time
  // exactly at the end is allowed.
  const int64_t end = timeline.FrameOf(timeline.Ticks());
  if (*frame > end) {
    error = std::string("past the end of the song (") + FormatTime(end) + ")";
    return std::nullopt;
  }
  return timeline.PointAt(*frame);
}

std::optional<Region> ResolveRegion(const std::string& from, const std::string& to, const TempoMap& timeline,
                                    const SectionTable& sections, std::string& error) {
  // An empty option keeps this default: the song's first frame for --from, or the frame just past
  // its last tick for --to.
  Region region{{0, 0}, {timeline.Ticks(), 0}};
  for (const auto& [option, text, point] :
       {std::tuple{"--from", &from, &region.from}, std::tuple{"--to", &to, &region.to}}) {
    if (text->empty()) continue;
    const auto parsed = ParsePosition(*text, timeline, sections, error);
    if (!parsed) {
      // ParsePosition's message is prefixed with the option and its text, since ParsePosition does
      // not name the option.
      error = std::string(option) + " " + *text + ": " + error;
      return std::nullopt;
    }
    *point = *parsed;
  }
  const int64_t first = timeline.FrameOf(region.from), end = timeline.FrameOf(region.to);
  // Equal positions are refused as well, so a region always holds at least one frame.
  if (first >= end) {
    error = "--from " + from + " (" + FormatTime(first) + ") is not before " +
            (to.empty() ? "the end of the song" : "--to " + to) + " (" + FormatTime(end) + ")";
    return std::nullopt;
  }
  return region;
}

std::optional<Slice> ChooseSlice(std::span<const uint8_t> module, const SectionTable& sections, int64_t ticks,
                                 const std::string& from, const std::string& to, std::string& error) {
  if (from.empty() && to.empty()) {
    const TempoMap timeline(module);
    const int32_t end =
        ticks >= 0 ? static_cast<int32_t>(std::min<int64_t>(ticks, timeline.Ticks())) : timeline.Ticks();
    return Slice{{0, 0}, {end, 0}, timeline.FrameOf(end)};
  }
  const TempoMap timeline(module);
  const auto region = ResolveRegion(from, to, timeline, sections, error);
  if (!region) return std::nullopt;
  return Slice{region->from, region->to, timeline.FrameOf(region->to) - timeline.FrameOf(region->from)};
}

std::string FormatTime(int64_t frames) {
  // Truncates to whole milliseconds. Minutes are not padded and may exceed 59, so an hour and a
  // half prints as "90:00.000".
  const int64_t ms = frames * 1000 / kSampleRate;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

}  // namespace zeb::cli
