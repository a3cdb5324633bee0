/*
 * Collects the warnings for a module that passed validation. It flags connections the processing
 * order never carries and generators with no carried route to the master. It flags generators
 * whose notes all fall outside their window or on silent synth settings, and effect parameters
 * read before any row sets them. It adds each kind's own checks and a song longer than an hour,
 * and optionally clipping measured by a full render. Per-machine checks go through Section, which
 * finds a cell in the column-major pattern and maps a column to the kind's global or per-track
 * table.
 */
#include "engine/module_warnings.h"

#include <algorithm>
#include <cstdio>

#include "dsp/constants.h"
#include "engine/machine_kind.h"
#include "engine/module_format.h"
#include "engine/module_levels.h"

namespace zeb {

namespace {

struct Connection {
  int source, destination, gain;
  size_t offset;
};

std::vector<Connection> Connections(std::span<const uint8_t> m) {
  const int n = m[HeaderLayout::kMachineCount];
  const size_t at = HeaderLayout::Connections(n);
  std::vector<Connection> list;
  // Each connection is three bytes (source, destination, gain); `offset` is the record's first
  // byte, the one a warning points to.
  for (int c = 0; c < m[HeaderLayout::ConnectionCount(n)]; ++c)
    list.push_back({m[at + 3 * c], m[at + 3 * c + 1], m[at + 3 * c + 2], at + 3 * c});
  return list;
}

// "'lead'" for a song's machine, "machine 5" for a module's.
std::string Name(int machine, std::span<const std::string> names) {
  // A name given for the index is quoted; any other machine falls back to its number.
  if (static_cast<size_t>(machine) < names.size()) return "'" + names[static_cast<size_t>(machine)] + "'";
  return "machine " + std::to_string(machine);
}

std::string Format(const char* format, double v) {
  char text[32];
  // Output longer than 31 characters is cut off.
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// The song's loudest moment, when the master saturates there, and the
// paths that carry it.
void ClipWarning(std::span<const uint8_t> m, const SongLevels& levels, std::span<const std::string> names,
                 std::vector<ModuleWarning>& out) {
  // Without any sample at full scale there is no warning, however near the peak comes.
  if (levels.clippedSamples == 0) return;
  // The peak frame becomes milliseconds shown as m:ss.mmm: 83,250 ms prints as 1:23.250.
  const int64_t ms = levels.peakFrame * 1000 / kSampleRate;
  char when[32];
  std::snprintf(when, sizeof when, "%d:%02d.%03d", static_cast<int>(ms / 60000), static_cast<int>(ms / 1000 % 60),
                static_cast<int>(ms % 1000));
  std::string carried;
  for (size_t k = 0; k < levels.peakPaths.size(); ++k)
    carried += std::string(k == 0 ? "" : "; ") + DescribePath(levels.peakPaths[k], m, names) + " (" +
               Format("%.0f %%", levels.peakShares[k] * 100.0) + ")";
  // Offset 0 with machine and row -1 attaches the warning to the module as a whole.
  out.push_back({0, -1, -1,
                 "the song clips: " + std::to_string(levels.clippedSamples) +
                     (levels.clippedSamples == 1 ? " sample reaches" : " samples reach") +
                     " full scale; the loudest, at " + when + " (tick " + std::to_string(levels.peakTick) + "), is " +
                     Format("%.2f times full scale", levels.machines[0].peak) +
                     (carried.empty() ? "" : ", carried by " + carried) +
                     ". Turn down a connection on that path (they attenuate only: 255 is unity) or the master "
                     "volume"});
}

// A machine's pattern with the column tables of its kind.
struct Section {
  const SectionFacts& s;
  const MachineKind& kind;
  std::span<const uint8_t> m;
  uint8_t At(int32_t row, int column) const { return m[Offset(row, column)]; }
  // Column c of row r sits at c x rows + r: with 64 rows, column 2, row 5 is byte 133 of the
  // pattern.
  size_t Offset(int32_t row, int column) const { return s.patternOffset + static_cast<size_t>(column) * s.rows + row; }
  const ColumnInfo& Info(int column) const {
    const int globals = static_cast<int>(kind.columns.size());
    // Columns past the globals cycle through the track table: with 3 global and 2 track columns,
    // column 6 is trackColumns[1].
    return column < globals ? kind.columns[column]
                            : kind.trackColumns[(column - globals) % static_cast<int>(kind.trackColumns.size())];
  }
  int Column(std::string_view name) const {
    // Only the global columns are searched; -1 means the kind lacks that column.
    for (size_t c = 0; c < kind.columns.size(); ++c)
      if (name == kind.columns[c].name) return static_cast<int>(c);
    return -1;
  }
};

bool IsEvent(const Section& g, int32_t row, int column) { return StartsSound(g.Info(column), g.At(row, column)); }

// Whether a synth's parameters at this row leave its voices silent: no
// copies, or no oscillator on at a level above 0.
bool SynthSilentAt(const Section& g, const std::vector<uint8_t>& p) {
  const int unison = g.Column("unison");
  // A kind without a unison column is never judged silent.
  if (unison < 0) return false;
  if (p[unison] == 0) return true;
  for (char k : {'0', '1', '2'}) {
    const int waveform = g.Column(std::string("waveform") + k), volume = g.Column(std::string("volume") + k);
    // Only waveform values 1 to 5 count as an oscillator on.
    if (waveform >= 0 && volume >= 0 && p[waveform] >= 1 && p[waveform] <= 5 && p[volume] > 0) return false;
  }
  return true;
}

void GeneratorWarnings(const Section& g, int32_t songLength, std::vector<ModuleWarning>& out) {
  const int columns = g.s.columns;
  // Parameters start at 0 and keep the last value any row set.
  std::vector<uint8_t> parameters(static_cast<size_t>(columns), 0);
  int64_t events = 0, inWindow = 0, audible = 0;
  const bool synth = g.Column("unison") >= 0;
  for (int32_t r = 0; r < g.s.rows; ++r) {
    for (int c = 0; c < columns; ++c)
      if (g.Info(c).kind == CellKind::kParameter && g.At(r, c) != kNoChange) parameters[c] = g.At(r, c);
    bool event = false;
    for (int c = 0; c < columns; ++c) event = event || IsEvent(g, r, c);
    if (!event) continue;
    ++events;
    // The window is inclusive at both ends, and a row at songLength or later is past the end.
    if (r < g.s.firstActiveTick || r > g.s.lastActiveTick || r >= songLength) continue;
    ++inWindow;
    if (!synth || !SynthSilentAt(g, parameters)) ++audible;
  }
  const size_t at = g.s.patternOffset;
  // Only the first failing stage is reported: no events at all, then none inside the window, then
  // none audible.
  if (events == 0) out.push_back({at, g.s.machine, -1, "never sounds: no row plays a note or triggers a sound"});
  else if (inWindow == 0)
    out.push_back({at, g.s.machine, -1,
                   "never sounds: every note lies outside its window (ticks " + std::to_string(g.s.firstActiveTick) +
                       " to " + std::to_string(g.s.lastActiveTick) + ") or past the song's end"});
  else if (audible == 0)
    out.push_back({at, g.s.machine, -1,
                   "never sounds: at every note its settings are silent (unison 0, or every oscillator off or at "
                   "volume 0)"});
}

// An effect reads all its parameters from its first tick on.
void UnsetEffectWarning(const Section& e, std::vector<ModuleWarning>& out) {
  std::string names;
  int first = -1;
  for (int c = 0; c < e.s.columns; ++c) {
    const ColumnInfo& info = e.Info(c);
    if (info.kind != CellKind::kParameter || std::string_view(info.name).starts_with("unused")) continue;
    // A value set at row 0 counts as set; a pattern with no rows reports every parameter.
    if (e.s.rows > 0 && e.At(0, c) != kNoChange) continue;
    names += (names.empty() ? "" : ", ") + std::string(info.name);
    if (first < 0) first = c;
  }
  if (first >= 0)
    out.push_back({e.s.patternOffset + static_cast<size_t>(first) * e.s.rows, e.s.machine, 0,
                   names + (names.find(',') == std::string::npos ? " is" : " are") +
                       " read before any row sets them: they start at byte 0"});
}

}  // namespace

std::vector<ModuleWarning> ModuleWarnings(std::span<const uint8_t> m, const ModuleFacts& facts,
                                          const WarningOptions& options) {
  std::vector<ModuleWarning> out;
  const int n = m[HeaderLayout::kMachineCount];
  const std::vector<Connection> connections = Connections(m);
  std::vector<int> position(static_cast<size_t>(n), 0);
  // position inverts the processing order: the order {2, 1, 0} gives position[2] = 0 and
  // position[0] = 2.
  for (int i = 0; i < n; ++i) position[m[HeaderLayout::ProcessingOrder(n) + i]] = i;
  // Which machines reach the master through connections the mixer carries.
  std::vector<bool> heard(static_cast<size_t>(n), false);
  heard[0] = true;
  // Grows the heard set to a fixed point. A source joins when it feeds a heard destination through
  // a nonzero gain and runs before it. Repeating until nothing grows covers chains of any length.
  for (bool grew = true; grew;) {
    grew = false;
    for (const Connection& c : connections)
      if (!heard[c.source] && heard[c.destination] && c.gain > 0 && position[c.destination] > position[c.source])
        heard[c.source] = grew = true;
  }
  const std::span<const std::string> names = options.machineNames;
  for (size_t k = 0; k < connections.size(); ++k) {
    const Connection& c = connections[k];
    // A destination that runs no later than its source, a self-connection included, never receives
    // that signal; the warning carries the connection's index k.
    if (position[c.destination] <= position[c.source])
      out.push_back({c.offset, -1, -1,
                     Name(c.destination, names) + " runs before " + Name(c.source, names) +
                         " in the processing order: the connection " + Name(c.source, names) + " -> " +
                         Name(c.destination, names) + " is never heard",
                     static_cast<int>(k)});
  }
  for (const SectionFacts& s : facts.sections) {
    const MachineKind* kind = FindMachineKind(s.type);
    if (!kind) continue;
    const Section machine{s, *kind, m};
    if (IsGenerator(s.type)) {
      // An unheard generator gets only this warning, without the note checks. The master gets
      // neither generator nor effect checks.
      if (!heard[s.machine])
        out.push_back({s.offset, s.machine, -1, "never heard: no connection carries it to the master"});
      else GeneratorWarnings(machine, facts.songLength, out);
    } else if (s.type != kMaster) {
      UnsetEffectWarning(machine, out);
    }
    if (!kind->warn) continue;
    std::vector<ParameterWarning> found;
    kind->warn(PatternView{m.data() + s.patternOffset, s.rows, s.trackCount}, found);
    for (const ParameterWarning& w : found)
      out.push_back({s.patternOffset + static_cast<size_t>(w.column) * s.rows + w.row, s.machine, w.row,
                     "row " + std::to_string(w.row) + ": " + w.message});
  }
  // A length or tempo typed wrong makes hours of song: said before anyone
  // waits for its render or fills a disk with its WAV.
  constexpr int64_t kLongFrames = int64_t{kSampleRate} * 3600;
  const bool hours = facts.totalFrames > kLongFrames;
  if (hours) {
    const int64_t seconds = facts.totalFrames / kSampleRate;
    char text[200];
    std::snprintf(text, sizeof text,
                  "the song plays for %lld:%02lld:%02lld (%d ticks): longer than an hour, a WAV of %.1f GB; was the "
                  "length or the tempo meant? (Not checked for clipping: render it to find out.)",
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60), facts.songLength, facts.totalFrames * 4 / 1e9);
    out.push_back({HeaderLayout::kSongLength, -1, -1, text});
  }
  // The clip check is a whole render: hours of it for a slip of the keyboard.
  if (options.measureLevels && !hours) ClipWarning(m, MeasureLevels(m), names, out);
  return out;
}

}  // namespace zeb
