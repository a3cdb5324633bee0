/*
 * Reads the note and trigger starts of a module's generator patterns, and turns a span of rendered
 * frames into bar, section and note events at the frames where they are heard. NoteStarts scans
 * each generator's active rows once and returns starts sorted by tick. AppendEventsBetween maps a
 * frame window to the ticks that begin inside it and hands each tick to AppendTickEvents.
 * AppendTickEvents binary-searches SyncFacts.notes, which must therefore be in that tick order.
 */
#include "session/sync_events.h"

#include <algorithm>

#include "engine/machine_kind.h"

namespace zeb {

std::vector<NoteStart> NoteStarts(std::span<const uint8_t> module, const ModuleFacts& facts) {
  std::vector<NoteStart> starts;
  for (const SectionFacts& s : facts.sections) {
    const MachineKind* kind = FindMachineKind(s.type);
    if (!kind || !kind->generator) continue;
    const int globals = static_cast<int>(kind->columns.size());
    const int perTrack = static_cast<int>(kind->trackColumns.size());
    // Columns below globals belong to the machine; the rest repeat the per-track set. With 29
    // globals and 2 per track, column 32 reads trackColumns[1].
    const auto column = [&](int c) -> const ColumnInfo& {
      return c < globals ? kind->columns[c] : kind->trackColumns[(c - globals) % perTrack];
    };
    // Rows past the active window, the pattern or the song are never read.
    const int32_t last = std::min({s.lastActiveTick, s.rows - 1, facts.songLength - 1});
    for (int32_t row = std::max(s.firstActiveTick, 0); row <= last; ++row) {
      // Only this row's starts are searched, so one value struck by two tracks in a row counts
      // once; the same value in the next row is a new start.
      const size_t first = starts.size();
      for (int c = 0; c < s.columns; ++c) {
        // Patterns are stored column by column: column c fills rows bytes from patternOffset.
        const uint8_t value = module[s.patternOffset + static_cast<size_t>(c) * s.rows + row];
        if (!StartsSound(column(c), value)) continue;
        const NoteStart start{row, s.machine, value};
        if (std::find(starts.begin() + static_cast<std::ptrdiff_t>(first), starts.end(), start) == starts.end())
          starts.push_back(start);
      }
    }
  }
  // Machines come in index order: by tick, the machines stay in it.
  std::stable_sort(starts.begin(), starts.end(), [](const NoteStart& a, const NoteStart& b) { return a.tick < b.tick; });
  return starts;
}

void AppendTickEvents(const SyncFacts& song, int32_t tick, int32_t offset, std::vector<SyncEvent>& out) {
  const int64_t frame = song.tempo.FrameOf(tick);
  const int32_t bar = song.tempo.BarOf(tick);
  if (song.tempo.BarStart(bar) == tick) out.push_back({SyncEvent::Kind::kBar, frame, offset, 0, bar});
  // A section's number is its index in sectionsByTick.
  for (size_t k = 0; k < song.sectionsByTick.size(); ++k)
    if (song.sectionsByTick[k].second == tick)
      out.push_back({SyncEvent::Kind::kSection, frame, offset, 0, static_cast<int32_t>(k)});
  // Binary search for this tick's first note; it needs notes sorted by tick.
  auto note = std::lower_bound(song.notes.begin(), song.notes.end(), tick,
                               [](const NoteStart& n, int32_t t) { return n.tick < t; });
  for (; note != song.notes.end() && note->tick == tick; ++note)
    out.push_back({SyncEvent::Kind::kNote, frame, offset, note->machine, note->value});
}

void AppendEventsBetween(const SyncFacts& song, int64_t from, int64_t to, std::vector<SyncEvent>& out) {
  from = std::max<int64_t>(from, 0);
  to = std::min(to, song.tempo.TotalFrames());
  if (to <= from) return;
  int32_t tick = song.tempo.TickAt(from);
  // A tick that began before from lies outside the window. With 1000-frame ticks and from 2500,
  // tick 2 starts at 2000, so tick 3 at 3000 comes first, with offset 500.
  if (song.tempo.FrameOf(tick) < from) ++tick;
  for (; tick < song.tempo.Ticks() && song.tempo.FrameOf(tick) < to; ++tick)
    AppendTickEvents(song, tick, static_cast<int32_t>(song.tempo.FrameOf(tick) - from), out);
}

}  // namespace zeb
