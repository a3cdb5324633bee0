/*
 * Turns the texts of --from and --to into song points. A time goes through milliseconds to a
 * frame; a tick, a bar or a section gives a tick and then that tick's frame. Either way the result
 * is TempoMap::PointAt of the frame. ResolveRegion runs ParsePosition for both options and needs
 * the start to come before the end in frames. ChooseSlice takes either that region or the first N
 * ticks and counts its frames. Every failure writes its reason into the caller's string and
 * returns nullopt.
 */
#include "session/positions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <tuple>

#include "engine/module_format.h"
#include "engine/validate.h"

namespace zeb {

namespace {

constexpr const char* kPositionForms = "(a bar 17, a beat 17.3, a tick 1152t, a time 1:30 or a section drop)";

// A whole number of decimal digits only: no sign, no spaces.
std::optional<int64_t> Digits(std::string_view text) {
  int64_t value = 0;
  // At most 12 digits keep the value far below the int64 limit, so from_chars, given only digits,
  // cannot overflow here. An empty text or any other character gives nullopt.
  if (text.empty() || text.size() > 12 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// "m:ss" or "m:ss.f" (one to three digits of fraction) in milliseconds.
std::optional<int64_t> TimeMs(std::string_view text, std::string& error) {
  // Called only for text that holds a colon. The dot is searched for after the colon, so for
  // "1:30.25" minutes is "1", seconds "30" and fraction "25"; without a dot, seconds runs to the
  // end.
  const size_t colon = text.find(':');
  const size_t dot = text.find('.', colon);
  const std::string_view minutes = text.substr(0, colon);
  const std::string_view seconds = text.substr(colon + 1, dot == std::string_view::npos ? dot : dot - colon - 1);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  const auto m = Digits(minutes), s = Digits(seconds);
  const auto f = dot == std::string_view::npos ? std::optional<int64_t>(0) : Digits(fraction);
  // Seconds need exactly two digits, so "1:5" fails while "1:05" passes. Minutes may have any
  // count of digits up to twelve.
  if (!m || !s || seconds.size() != 2 || !f || fraction.size() > 3) {
    error = "cannot read the time '" + std::string(text) + "' (MM:SS or MM:SS.mmm)";
    return std::nullopt;
  }
  if (*s >= 60) {
    error = "the time '" + std::string(text) + "' has " + std::to_string(*s) + " seconds; a minute has 60";
    return std::nullopt;
  }
  // The fraction is scaled to thousandths by its digit count: "25" becomes 250 and "5" becomes
  // 500. So "1:30.25" gives (1 * 60 + 30) * 1000 + 250 = 90250.
  int64_t ms = *f;
  for (size_t digits = fraction.size(); digits < 3; ++digits) ms *= 10;
  return (*m * 60 + *s) * 1000 + ms;
}

// In the order they play, as the song and its players list them.
std::string SectionNames(const SectionTable& sections) {
  std::vector<std::pair<int64_t, std::string>> inOrder;
  for (const auto& [name, tick] : sections) inOrder.emplace_back(tick, name);
  std::sort(inOrder.begin(), inOrder.end());
  std::string names;
  for (const auto& [tick, name] : inOrder) names += (names.empty() ? "" : ", ") + name;
  return names;
}

std::optional<int64_t> SectionTick(std::string_view text, const SectionTable& sections, std::string& error) {
  // The name is everything before the first + or -. For "drop-4" the name is "drop" and the offset
  // is -4. A result before tick 0 is rejected later, by ParsePosition.
  const size_t sign = text.find_first_of("+-");
  const std::string name(text.substr(0, sign));
  int64_t offset = 0;
  if (sign != std::string_view::npos) {
    const auto ticks = Digits(text.substr(sign + 1));
    if (!ticks) {
      error = "cannot read '" + std::string(text) + "' (SECTION, SECTION+TICKS or SECTION-TICKS)";
      return std::nullopt;
    }
    offset = text[sign] == '-' ? -*ticks : *ticks;
  }
  const auto it = sections.find(name);
  if (it == sections.end()) {
    error = sections.empty() ? "'" + name + "' is neither a bar, a tick nor a time, and the song has no sections"
                             : "no section named '" + name + "' (sections: " + SectionNames(sections) + ")";
    return std::nullopt;
  }
  return it->second + offset;
}

}  // namespace

namespace {

// "17" (bar 17) or "17.3" (its third beat): the tick, or why not.
std::optional<int64_t> BarTick(std::string_view text, const TempoMap& timeline, std::string& error) {
  // Without a dot the beat is 1, the bar's start.
  const size_t dot = text.find('.');
  const auto bar = Digits(text.substr(0, dot));
  const auto beat = dot == std::string_view::npos ? std::optional<int64_t>(1) : Digits(text.substr(dot + 1));
  if (!bar || !beat) {
    error = "cannot read the position '" + std::string(text) + "' " + kPositionForms;
    return std::nullopt;
  }
  const int32_t bars = timeline.Bars();
  // One bar past the last is accepted as the song's end. It takes only beat 1 and is capped at the
  // song's tick count.
  if (*bar < 1 || *bar > bars + 1) {
    error = "bar " + std::to_string(*bar) + " is outside the song (bars 1 to " + std::to_string(bars) +
            (bars > 0 ? ", and " + std::to_string(bars + 1) + " for its end" : "") + ")";
    return std::nullopt;
  }
  const int64_t start = timeline.BarStart(static_cast<int32_t>(*bar));
  if (*bar == bars + 1) {
    if (*beat != 1) {
      error = "bar " + std::to_string(*bar) + " is the song's end, which has no beat " + std::to_string(*beat);
      return std::nullopt;
    }
    return std::min<int64_t>(start, timeline.Ticks());
  }
  // The beat length is the one in force at the bar's start, so "17.3" is bar 17's start plus two
  // of those beats. A beat of 0 or past kBeatsPerBar fails.
  const int64_t ticksPerBeat = timeline.TicksPerBeatAt(start);
  if (*beat < 1 || *beat > kBeatsPerBar) {
    error = "bar " + std::to_string(*bar) + " has beats 1 to " + std::to_string(kBeatsPerBar) + ", not " +
            std::to_string(*beat);
    return std::nullopt;
  }
  return start + (*beat - 1) * ticksPerBeat;
}

}  // namespace

std::optional<SongPoint> ParsePosition(std::string_view text, const TempoMap& timeline, const SectionTable& sections,
                                       std::string& error, bool* pastTheEnd) {
  std::optional<int64_t> frame;
  // A colon makes the text a time. Otherwise a trailing t over digits makes a tick; this is
  // checked before the leading-digit bar form, so "17t" is tick 17, not bar 17. Any other
  // non-empty text is taken as a section name.
  if (text.find(':') != std::string_view::npos) {
    const auto ms = TimeMs(text, error);
    if (!ms) return std::nullopt;
    // 44.1 frames a millisecond: the frame that starts at or before the time.
    frame = *ms * (kSampleRate / 10) / 100;
  } else {
    std::optional<int64_t> tick;
    if (!text.empty() && (text.back() == 't') && Digits(text.substr(0, text.size() - 1))) {
      tick = Digits(text.substr(0, text.size() - 1));
    } else if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
      tick = BarTick(text, timeline, error);
    } else if (!text.empty()) {
      tick = SectionTick(text, sections, error);
    } else {
      error = std::string("cannot read the position '' ") + kPositionForms;
    }
    if (!tick) return std::nullopt;
    if (*tick < 0) {
      error = "tick " + std::to_string(*tick) + " is before the song's start";
      return std::nullopt;
    }
    // A tick past the end passes only when the caller gave pastTheEnd. It is then capped at one
    // past the last tick before FrameOf, and the frame check below clamps any frame beyond the
    // end.
    if (*tick > timeline.Ticks() && !pastTheEnd) {
      error = "tick " + std::to_string(*tick) + " is outside the song (ticks 0 to " + std::to_string(timeline.Ticks()) +
              ")";
      return std::nullopt;
    }
    frame = timeline.FrameOf(std::min<int64_t>(*tick, timeline.Ticks() + int64_t{1}));
  }
  // Times reach this point without any check against the song. Here both paths are checked against
  // TotalFrames: a frame beyond it is rejected, or clamped to it with *pastTheEnd set.
  const int64_t end = timeline.TotalFrames();
  if (*frame > end) {
    if (!pastTheEnd) {
      error = std::string("past the end of the song (") + FormatTime(end) + ")";
      return std::nullopt;
    }
    *pastTheEnd = true;
    frame = end;
  }
  return timeline.PointAt(*frame);
}

std::optional<Region> ResolveRegion(const std::string& from, const std::string& to, const TempoMap& timeline,
                                    const SectionTable& sections, std::string& error) {
  // By default the region is the whole song; an empty option keeps its default.
  Region region{{0, 0}, {timeline.Ticks(), 0}, {}};
  for (const auto& [option, text, point] :
       {std::tuple{"--from", &from, &region.from}, std::tuple{"--to", &to, &region.to}}) {
    if (text->empty()) continue;
    bool pastTheEnd = false;
    // Only the end may lie past the song: it ends where the song does.
    const auto parsed = ParsePosition(*text, timeline, sections, error, point == &region.to ? &pastTheEnd : nullptr);
    if (!parsed) {
      // ParsePosition's message names no option, so the option and its text are put in front, as
      // in "--from 99: bar 99 is outside the song ...".
      error = std::string(option) + " " + *text + ": " + error;
      return std::nullopt;
    }
    *point = *parsed;
    if (pastTheEnd)
      region.note = "--to " + *text + " lies past the song's end (" + FormatTime(timeline.TotalFrames()) +
                    "): it ends there";
  }
  // Compared in frames, so a --from and --to in the same tick pass when their frames differ, while
  // equal positions fail.
  const int64_t first = timeline.FrameOf(region.from), end = timeline.FrameOf(region.to);
  if (first >= end) {
    error = "--from " + from + " (" + FormatTime(first) + ") is not before " +
            (to.empty() ? "the end of the song" : "--to " + to) + " (" + FormatTime(end) + ")";
    return std::nullopt;
  }
  return region;
}

std::optional<Slice> ChooseSlice(std::span<const uint8_t> module, const SectionTable& sections, int64_t ticks,
                                 const std::string& from, const std::string& to, std::string& error) {
  // Without --from and --to the slice starts at tick 0. A --ticks that is not negative takes that
  // many ticks, capped at the song's length; a negative one takes the whole song.
  if (from.empty() && to.empty()) {
    const TempoMap timeline(module);
    const int32_t end =
        ticks >= 0 ? static_cast<int32_t>(std::min<int64_t>(ticks, timeline.Ticks())) : timeline.Ticks();
    return Slice{{0, 0}, {end, 0}, timeline.FrameOf(end), {}};
  }
  const TempoMap timeline(module);
  const auto region = ResolveRegion(from, to, timeline, sections, error);
  if (!region) return std::nullopt;
  // The frame count is the distance between the two points' frames.
  return Slice{region->from, region->to, timeline.FrameOf(region->to) - timeline.FrameOf(region->from),
               region->note};
}

std::string FormatTime(int64_t frames) {
  // Truncated to whole milliseconds. Minutes are neither padded nor capped at 59, so ninety
  // seconds of frames give "1:30.000".
  const int64_t ms = frames * 1000 / kSampleRate;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

}  // namespace zeb
