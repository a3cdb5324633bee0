// The song's timeline as its master track sets it: for every tick its first
// frame and its length in frames, and the bars and beats it falls in. Built
// once from a module and read by everyone who needs time: validation (how
// long the song is, its longest tick), the engine's master-track step, the
// positions of the command line and the players' status lines.
//
// A tick's own master row sets its tempo before it is mixed; ticks past the
// master's rows keep the last tempo. A beat lasts ticks-per-beat ticks, and a
// bar four beats at the ticks per beat of its first tick. The map is a list
// of stretches of one tempo (at most one per master row), so it stays small
// however long the song.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zeb {

inline constexpr int kBeatsPerBar = 4;

// Where a tick lies in bars and beats, both counting from 1, as musicians count.
struct BarBeat {
  int32_t bar = 1;
  int32_t beat = 1;
  int32_t tickInBeat = 0;  // from 0
  bool operator==(const BarBeat&) const = default;
};

// A point in a song's render: a tick and the frames of it before the point.
struct SongPoint {
  int32_t tick = 0;
  int32_t offset = 0;
  bool operator==(const SongPoint&) const = default;
};

class TempoMap {
 public:
  TempoMap() = default;
  // From a module whose header and master section are readable (validation
  // checks those first); ticks per beat and beats per minute must not be 0.
  explicit TempoMap(std::span<const uint8_t> module);
  // From the header's tempo, the master's tempo columns (255: no change) and
  // the song's length in ticks.
  TempoMap(uint8_t ticksPerBeat, uint8_t beatsPerMinute, std::span<const uint8_t> ticksPerBeatColumn,
           std::span<const uint8_t> beatsPerMinuteColumn, int32_t ticks);

  // Ticks of the song, and its length in frames.
  int32_t Ticks() const { return ticks_; }
  int64_t TotalFrames() const { return FrameOf(ticks_); }
  // Frames of the first `ticks` ticks, following the tempo past the song's end.
  int64_t FrameOf(int64_t tick) const;
  // The frames of a tick, and its tempo.
  int32_t FramesOf(int64_t tick) const { return StretchOf(tick).framesPerTick; }
  int32_t TicksPerBeatAt(int64_t tick) const { return StretchOf(tick).ticksPerBeat; }
  int32_t BeatsPerMinuteAt(int64_t tick) const { return StretchOf(tick).beatsPerMinute; }
  // The tick holding a frame (the last tick starting at or before it), and
  // the point of a frame; and back.
  int32_t TickAt(int64_t frame) const;
  SongPoint PointAt(int64_t frame) const;
  int64_t FrameOf(SongPoint point) const { return FrameOf(point.tick) + point.offset; }
  // The most frames of any tick of the song (0 for a song of no ticks), and
  // the first tick that has more than `frames` frames (-1 when none has).
  int32_t LongestTick() const { return longest_; }
  int64_t FirstTickLongerThan(int32_t frames) const;

  // Bars, counting from 1: the bar holding a tick, the first tick of a bar
  // (Ticks() for the bar after the last), and how many bars begin in the song.
  int32_t BarOf(int64_t tick) const;
  int64_t BarStart(int32_t bar) const;
  int32_t Bars() const;
  BarBeat BarBeatOf(int64_t tick) const;

 private:
  struct Stretch {
    int64_t firstTick;
    int64_t firstFrame;
    int32_t framesPerTick;
    int32_t ticksPerBeat;
    int32_t beatsPerMinute;
  };
  const Stretch& StretchOf(int64_t tick) const;

  int32_t ticks_ = 0;
  int32_t longest_ = 0;
  std::vector<Stretch> stretches_;  // by first tick; the last runs for ever
  // Bars that begin while the tempo may still change, then bars of a fixed
  // length from tailStart_ on.
  std::vector<int64_t> barStarts_;
  int64_t tailStart_ = 0;
  int64_t tailBarTicks_ = 1;
};

}  // namespace zeb
