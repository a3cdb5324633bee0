/*
 * Builds from the header's tempo and the master's tempo columns a sorted list of stretches of one
 * tempo, then the bar starts up to the last tempo change. Lookups binary-search the stretch
 * holding a tick or frame and scale by its frames per tick; bars past the last change are plain
 * arithmetic.
 */
#include "engine/tempo_map.h"

#include <algorithm>

#include "dsp/constants.h"
#include "engine/module_format.h"

namespace zeb {

TempoMap::TempoMap(std::span<const uint8_t> module) {
  const ModuleHeader header = ModuleHeader::Read(module);
  // Slot 0 holds the master and sections follow in slot order, so its section comes first: a
  // two-byte row count, then columns of rows bytes each, the second for ticks per beat and the
  // third for beats per minute.
  const size_t masterAt = HeaderLayout::Sections(header.machineCount, header.connectionCount);
  const size_t rows = ReadU16(&module[masterAt]);
  *this = TempoMap(header.ticksPerBeat, header.beatsPerMinute, module.subspan(masterAt + 2 + rows, rows),
                   module.subspan(masterAt + 2 + 2 * rows, rows), std::max(header.songLength, 0));
}

TempoMap::TempoMap(uint8_t ticksPerBeat, uint8_t beatsPerMinute, std::span<const uint8_t> ticksPerBeatColumn,
                   std::span<const uint8_t> beatsPerMinuteColumn, int32_t ticks)
    : ticks_(std::max(ticks, 0)) {
  int32_t tpb = ticksPerBeat, bpm = beatsPerMinute;
  stretches_.push_back({0, 0, SamplesPerTick(tpb, bpm), tpb, bpm});
  for (size_t r = 0; r < ticksPerBeatColumn.size(); ++r) {
    if (ticksPerBeatColumn[r] != kNoChange) tpb = ticksPerBeatColumn[r];
    if (beatsPerMinuteColumn[r] != kNoChange) bpm = beatsPerMinuteColumn[r];
    Stretch& last = stretches_.back();
    if (tpb == last.ticksPerBeat && bpm == last.beatsPerMinute) continue;
    const int64_t tick = static_cast<int64_t>(r);
    // Only row 0 can hit this, when it changes the header's tempo; the first stretch is
    // overwritten rather than left with no ticks.
    if (last.firstTick == tick) {
      last = {tick, last.firstFrame, SamplesPerTick(tpb, bpm), tpb, bpm};
    } else {
      // E.g. 1000 frames per tick from tick 0 and a change at row 8: the new stretch starts at
      // frame 8000.
      const int64_t frame = last.firstFrame + (tick - last.firstTick) * last.framesPerTick;
      stretches_.push_back({tick, frame, SamplesPerTick(tpb, bpm), tpb, bpm});
    }
  }
  for (const Stretch& s : stretches_)
    if (s.firstTick < ticks_) longest_ = std::max(longest_, s.framesPerTick);

  // Bars begin every four beats; once the tempo can no longer change, at a
  // fixed distance.
  const int64_t steady = stretches_.back().firstTick;
  int64_t start = 0;
  // E.g. 4 ticks per beat, changed to 6 at row 20: starts 0 and 16 are listed, the bar from 16
  // keeps 16 ticks across the change, and the tail starts at 32 with bars of 24 ticks.
  while (start < steady) {
    barStarts_.push_back(start);
    start += kBeatsPerBar * static_cast<int64_t>(StretchOf(start).ticksPerBeat);
  }
  tailStart_ = start;
  tailBarTicks_ = kBeatsPerBar * static_cast<int64_t>(stretches_.back().ticksPerBeat);
}

const TempoMap::Stretch& TempoMap::StretchOf(int64_t tick) const {
  const auto after = std::upper_bound(stretches_.begin(), stretches_.end(), tick,
                                      [](int64_t t, const Stretch& s) { return t < s.firstTick; });
  return after == stretches_.begin() ? stretches_.front() : *(after - 1);
}

int64_t TempoMap::FrameOf(int64_t tick) const {
  const Stretch& s = StretchOf(tick);
  return s.firstFrame + (std::max<int64_t>(tick, 0) - s.firstTick) * s.framesPerTick;
}

int32_t TempoMap::TickAt(int64_t frame) const {
  const auto after = std::upper_bound(stretches_.begin(), stretches_.end(), frame,
                                      [](int64_t f, const Stretch& s) { return f < s.firstFrame; });
  const Stretch& s = after == stretches_.begin() ? stretches_.front() : *(after - 1);
  // E.g. a stretch from tick 8 at frame 8000 of 500 frames per tick: frame 9200 gives tick 8 +
  // 1200 / 500 = 10; frames before 0 give tick 0.
  return static_cast<int32_t>(s.firstTick + std::max<int64_t>(frame - s.firstFrame, 0) / s.framesPerTick);
}

SongPoint TempoMap::PointAt(int64_t frame) const {
  const int32_t tick = TickAt(frame);
  return {tick, static_cast<int32_t>(frame - FrameOf(tick))};
}

int64_t TempoMap::FirstTickLongerThan(int32_t frames) const {
  for (const Stretch& s : stretches_)
    if (s.firstTick < ticks_ && s.framesPerTick > frames) return s.firstTick;
  return -1;
}

int32_t TempoMap::BarOf(int64_t tick) const {
  // The listed bars count barStarts_.size(); with the bars above, tick 40 is bar 2 + 8 / 24 + 1 =
  // 3.
  if (tick >= tailStart_) return static_cast<int32_t>(barStarts_.size() + (tick - tailStart_) / tailBarTicks_ + 1);
  // Tick 20 lies after start 16, so bar 2; ticks before 0 find no start and still give bar 1.
  const auto after = std::upper_bound(barStarts_.begin(), barStarts_.end(), tick);
  return static_cast<int32_t>(std::max<std::ptrdiff_t>(after - barStarts_.begin(), 1));
}

int64_t TempoMap::BarStart(int32_t bar) const {
  if (bar <= 1) return 0;
  const size_t index = static_cast<size_t>(bar - 1);
  if (index < barStarts_.size()) return barStarts_[index];
  return tailStart_ + static_cast<int64_t>(index - barStarts_.size()) * tailBarTicks_;
}

int32_t TempoMap::Bars() const { return ticks_ == 0 ? 0 : BarOf(ticks_ - 1); }

BarBeat TempoMap::BarBeatOf(int64_t tick) const {
  const int32_t bar = BarOf(tick);
  const int64_t start = BarStart(bar);
  const int32_t tpb = TicksPerBeatAt(start);
  // The beat uses the ticks per beat at the bar's start, the same value that set the bar's length,
  // not the tick's own.
  return {bar, static_cast<int32_t>((tick - start) / tpb + 1), static_cast<int32_t>((tick - start) % tpb)};
}

}  // namespace zeb
