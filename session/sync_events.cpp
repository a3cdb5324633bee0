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
    const auto column = [&](int c) -> const ColumnInfo& {
      return c < globals ? kind->columns[c] : kind->trackColumns[(c - globals) % perTrack];
    };
    const int32_t last = std::min({s.lastActiveTick, s.rows - 1, facts.songLength - 1});
    for (int32_t row = std::max(s.firstActiveTick, 0); row <= last; ++row) {
      const size_t first = starts.size();
      for (int c = 0; c < s.columns; ++c) {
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

}  // namespace zeb
