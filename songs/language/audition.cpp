/*
 * Reduces a parsed song to one pattern of one machine, or reports an error naming the missing
 * machine or pattern with a suggestion and the names that exist. On success the song lasts the
 * pattern's rows, loses its sections, and every machine keeps only its row-0 writes. One placement
 * of the pattern at tick 0 is then added to the chosen machine, and `auditioned` records its name.
 */
#include "songs/language/audition.h"

#include <algorithm>

#include "songs/language/suggest.h"

namespace zeb::song {

namespace {

std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  // Joins with ", " between names; an empty list reads "none".
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text.empty() ? "none" : text;
}

}  // namespace

void ReduceToAudition(SongDef& song, const Audition& audition, Diagnostics& diagnostics) {
  const auto machine = std::find_if(song.machines.begin(), song.machines.end(),
                                    [&](const MachineDef& m) { return m.name == audition.machine; });
  if (machine == song.machines.end()) {
    std::vector<std::string> names;
    for (const MachineDef& m : song.machines) names.push_back(m.name);
    return diagnostics.Error(Where{}, "--pattern: no machine named '" + audition.machine + "'" +
                                          DidYouMean(audition.machine, names) + " (machines: " + Listed(names) + ")");
  }
  const auto pattern = machine->patternIndex.find(audition.pattern);
  if (pattern == machine->patternIndex.end()) {
    std::vector<std::string> names;
    for (const PatternDef& p : machine->patterns) names.push_back(p.name);
    return diagnostics.Error(Where{}, "--pattern: '" + audition.machine + "' has no pattern named '" +
                                          audition.pattern + "'" + DidYouMean(audition.pattern, names) +
                                          " (its patterns: " + Listed(names) + ")");
  }
  const int64_t rows = machine->patterns[pattern->second].length;
  song.length = static_cast<int32_t>(rows);
  song.sections.clear();
  song.sectionAt.clear();
  for (MachineDef& m : song.machines) {
    // What a row of 0 sets (`set`) stays; what lands at a tick goes.
    std::erase_if(m.writes, [](const Cell& cell) { return cell.row != 0; });
    m.ramps.clear();
    m.placements.clear();
    // Only an explicit rows count is overwritten; machines without one follow the song length, now
    // the same rows.
    if (m.rows) m.rows = rows;
  }
  // Placed at position "0" with no transpose, repeated once, so the pattern fills the song
  // exactly.
  machine->placements.push_back({"0", audition.pattern, 0, 1, machine->at});
  song.auditioned = audition.machine;
}

}  // namespace zeb::song
