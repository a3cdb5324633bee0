#include "songs/language/builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "dsp/constants.h"
#include "engine/limits.h"
#include "engine/module_warnings.h"
#include "engine/module_writer.h"
#include "engine/validate.h"
#include "songs/language/columns.h"
#include "songs/language/suggest.h"
#include "songs/language/wave_builder.h"

namespace zeb::song {

namespace {

class Builder {
 public:
  Builder(SongDef& song, const std::string& folder, Diagnostics& diagnostics, std::vector<files::FileId>& inputs,
          bool measureLevels, bool filesOnly)
      : song_(song), diag_(diagnostics), waves_(folder, diagnostics, inputs, filesOnly), measureLevels_(measureLevels) {}

  std::optional<int64_t> Position(const std::string& text, const Where& at) {
    int64_t v = 0;
    if (ParseInt(text, v)) return v;
    std::string name = text;
    int64_t offset = 0;
    const size_t sign = text.find_first_of("+-");
    if (sign != std::string::npos) {
      if (!ParseInt(text.substr(sign), offset)) {
        diag_.Error(at, "cannot read the position '" + text + "' (TICK, SECTION or SECTION+TICKS)");
        return std::nullopt;
      }
      name = text.substr(0, sign);
    }
    auto it = song_.sections.find(name);
    if (it == song_.sections.end() && song_.broken.count(name)) return std::nullopt;
    if (it == song_.sections.end()) {
      std::vector<std::string> names;
      for (const auto& [section, tick] : song_.sections) names.push_back(section);
      diag_.Error(at, "no section named '" + name + "'" + DidYouMean(name, names));
      return std::nullopt;
    }
    return it->second + offset;
  }

  struct Grid {
    std::vector<Column> columns;
    std::vector<Row> rows;
    std::vector<Where> setBy;   // row-major, who wrote each cell
    std::vector<bool> written;  // by column: whether any row sets it
    WaveNames waves;
    std::map<int, std::map<int64_t, std::pair<int64_t, Where>>> ramps;  // column: first tick: last, line
    // Each text a column reads, with the byte it stands for: a unit's
    // nearest byte is a search over the column's mapping.
    mutable std::vector<std::map<std::string, uint8_t, std::less<>>> bytes;
  };

  const Column* ColumnNamed(const Grid& g, const MachineDef& m, const std::string& name, const Where& at) {
    const Column* c = FindColumn(g.columns, name);
    if (!c) {
      std::string known;
      std::vector<std::string> names;
      for (const Column& col : g.columns) {
        known += (known.empty() ? "" : " ") + col.name;
        names.push_back(col.name);
      }
      const std::string hint = DidYouMean(name, names);
      diag_.Error(at, std::string("a ") + MachineKindName(m.type) + " has no column '" + name + "'" + hint +
                          (hint.empty() && known.size() < 400 ? " (columns: " + known + ")" : ""));
    }
    return c;
  }

  std::optional<uint8_t> Value(const Grid& g, const Column& c, const std::string& text, const Where& at) {
    auto& known = g.bytes[static_cast<size_t>(c.index)];
    if (const auto found = known.find(text); found != known.end()) return found->second;
    std::string error;
    auto byte = ParseCellValue(c, text, context_, g.waves.empty() ? nullptr : &g.waves, error);
    if (!byte && !song_.broken.count(text)) diag_.Error(at, error);
    if (byte) known.emplace(text, *byte);
    return byte;
  }

  // Writes a cell once. A cell set already is an error, or, given `clash`,
  // is left to the caller to report with what set it first.
  bool Write(Grid& g, const MachineDef& m, int64_t row, const Column& c, uint8_t byte, const Where& at,
             Where* clash = nullptr) {
    if (row < 0 || row >= static_cast<int64_t>(g.rows.size())) {
      diag_.Error(at, "tick " + std::to_string(row) + " is outside the rows of '" + m.name + "' (0 to " +
                          std::to_string(static_cast<int64_t>(g.rows.size()) - 1) + ")");
      return true;
    }
    Where& owner = g.setBy[static_cast<size_t>(row) * g.columns.size() + c.index];
    if (owner.line) {
      if (clash) {
        *clash = owner;
        return false;
      }
      diag_.Error(at, c.name + " at tick " + std::to_string(row) + " of '" + m.name + "' is set twice; first at line " +
                          std::to_string(owner.line->number));
      return true;
    }
    owner = at;
    g.rows[static_cast<size_t>(row)][c.index] = byte;
    g.written[c.index] = true;
    return true;
  }

  // "'hook*2' at line 12" for the token at a place.
  static std::string Naming(const Where& at) {
    if (!at.line) return "the song";
    std::string token;
    for (const Token& t : at.line->tokens)
      if (t.column == at.column) token = t.text;
    return (token.empty() ? "" : "'" + token + "' at ") + "line " + std::to_string(at.line->number);
  }

  std::vector<uint8_t> Run() {
    Build();
    return std::move(module_);
  }

 private:
  void Build() {
    context_.ticksPerBeat = song_.ticksPerBeat;
    context_.framesPerTick = SamplesPerTick(song_.ticksPerBeat, song_.tempo);
    if (!song_.length) {
      // A 'length' line that was refused has said what is wrong with it.
      if (!song_.lengthLine) diag_.Error(nullptr, 0, "the song has no 'length' line (its length in ticks)");
      return;
    }
    for (const auto& [name, tick] : song_.sections)
      if (tick < 0 || tick > *song_.length)
        diag_.Error(song_.sectionAt[name], "section '" + name + "' at tick " + std::to_string(tick) +
                                               " lies outside the song (0 to " + std::to_string(*song_.length) + ")");
    if (song_.machines.empty()) {
      MachineDef master;
      master.name = "master";
      master.rows = 0;
      song_.machines.push_back(master);
    }
    const size_t errorsBefore = diag_.ErrorCount();
    CheckEngineMemory();
    if (diag_.ErrorCount() > errorsBefore) return;
    ModuleDesign design;
    design.magic = song_.magic;
    design.beatsPerMinute = song_.tempo;
    design.ticksPerBeat = song_.ticksPerBeat;
    design.songLength = *song_.length;
    for (const MachineDef& m : song_.machines) design.machines.push_back(BuildMachine(m));
    BuildConnections(design);
    BuildOrder(design);
    if (diag_.Failed()) return;
    try {
      module_ = WriteModule(design);
    } catch (const ModuleWriteError& e) {
      return diag_.Error(nullptr, 0, e.what());
    }
    const ValidationReport report = ValidateModule(module_);
    for (const ModuleProblem& p : report.problems)
      diag_.Error(nullptr, 0, "the module would not be valid: " + p.Describe(module_));
    if (!report.Valid()) return;
    // What validate warns about, at the line that causes it: a machine's,
    // a connection's, or the song's as a whole.
    std::vector<std::string> names;
    for (const MachineDef& m : song_.machines) names.push_back(m.name);
    for (const ModuleWarning& w : ModuleWarnings(module_, report.facts, {measureLevels_, names})) {
      if (!ConcernsAudition(w)) continue;
      if (w.connection >= 0) {
        diag_.Warning(song_.connections[static_cast<size_t>(w.connection)].at, w.message);
      } else if (w.machine >= 0) {
        const MachineDef& m = song_.machines[static_cast<size_t>(w.machine)];
        diag_.Warning(m.at, "'" + m.name + "': " + w.message);
      } else {
        diag_.Warning(Where{}, w.message);
      }
    }
  }

  // Auditioning one pattern silences every other generator, and leaves the
  // effects only their settings: of those only the auditioned machine's own
  // warnings, and its connections', tell of something to mend.
  bool ConcernsAudition(const ModuleWarning& w) const {
    if (!song_.auditioned) return true;
    if (w.connection >= 0) return song_.connections[static_cast<size_t>(w.connection)].source == *song_.auditioned;
    return w.machine < 0 || song_.machines[static_cast<size_t>(w.machine)].name == *song_.auditioned;
  }

  // The rows of every machine are built in memory; a song whose machines
  // alone take the engine past its memory limit could never be a valid
  // module, and is refused before they are.
  // What the validator counts, the module's own bytes included: the
  // header and connections, and each machine's section head and rows (a
  // sampler's waves come on top, once they are built).
  void CheckEngineMemory() {
    const int machines = static_cast<int>(song_.machines.size());
    const uint64_t header = HeaderLayout::Sections(machines, static_cast<int>(song_.connections.size()));
    uint64_t bytes = SongFootprint(header, machines);
    for (const MachineDef& m : song_.machines) {
      const int64_t tracks = m.tracks.value_or(HasTracks(m.type) ? 1 : 0);
      const int64_t rows = m.rows.value_or(*song_.length);
      if (tracks > 255 || rows < 0 || rows > 65535) continue;  // BuildMachine says why
      const uint64_t columns = m.type == kMaster ? kMasterColumns : ColumnCount(m.type, static_cast<int>(tracks));
      bytes += (m.type == kMaster ? 2 : kSectionHeadSize) + columns * static_cast<uint64_t>(rows);
      bytes += MachineFootprint(m.type, static_cast<int32_t>(rows), static_cast<int>(tracks));
      if (bytes > kMaxEngineBytes)
        return diag_.Error(m.at, "with '" + m.name + "' the engine would allocate more than the " +
                                     std::to_string(kMaxEngineBytes) + " bytes a module may use");
    }
  }

  MachineDesign BuildMachine(const MachineDef& m) {
    MachineDesign design;
    design.type = m.type;
    design.firstActiveTick = static_cast<uint16_t>(m.first.value_or(0));
    design.lastActiveTick = static_cast<uint16_t>(m.last.value_or(65535));
    const MachineKind& kind = *FindMachineKind(m.type);
    const int64_t tracks = m.tracks.value_or(kind.trackLimit > 0 ? 1 : 0);
    if (kind.trackLimit > 0 && tracks > kind.trackLimit) {
      diag_.Error(m.at, "a " + std::string(kind.name) + " has at most " + std::to_string(kind.trackLimit) + " tracks");
      return design;
    }
    if (m.type == kMaster && m.tracks) diag_.Error(m.at, "the master has no tracks");
    design.trackCount = static_cast<uint8_t>(tracks);
    int64_t rows = m.rows.value_or(*song_.length);
    if (rows < 0 || rows > 65535) {
      diag_.Error(m.at, "'" + m.name + "' needs a 'rows' line: the song length " + std::to_string(*song_.length) +
                            " is no row count (0 to 65535)");
      return design;
    }
    Grid g;
    g.columns = ColumnsOf(m.type, static_cast<int>(tracks));
    if (song_.legacyNotes)
      for (Column& c : g.columns) c.noteOctave = 0;
    g.bytes.resize(g.columns.size());
    Row empty(g.columns.size());
    for (const Column& c : g.columns) empty[c.index] = EmptyByte(c);
    for (const WaveDef& w : m.waves) g.waves.push_back({w.name, static_cast<int>(w.slot)});
    for (const Cell& fill : m.fills)
      if (const Column* c = ColumnNamed(g, m, fill.name, fill.at))
        if (auto byte = Value(g, *c, fill.value, fill.at)) empty[c->index] = *byte;
    g.rows.assign(static_cast<size_t>(rows), empty);
    g.setBy.assign(static_cast<size_t>(rows) * g.columns.size(), Where{});
    g.written.assign(g.columns.size(), false);

    for (const Cell& cell : m.writes) {
      int64_t row = cell.row;
      if (row < 0) {
        // An 'at' line: its second token is the tick.
        const Token& t = cell.at.line->tokens[1];
        auto tick = Position(t.text, {cell.at.line, t.column});
        if (!tick) continue;
        row = *tick;
      }
      if (const Column* c = ColumnNamed(g, m, cell.name, cell.at))
        if (auto byte = Value(g, *c, cell.value, cell.at)) Write(g, m, row, *c, *byte, cell.at);
    }
    for (const Ramp& r : m.ramps) BuildRamp(g, m, r);
    BuildPlacements(g, m);
    if (m.preset) ApplyPreset(g, m);
    if (m.defaults) ApplyDefaults(g);
    if (m.type == kMaster) CheckTempo(g);
    if (kind.block) design.block = waves_.Build(m);
    design.rows = std::move(g.rows);
    return design;
  }

  // The tempo as the song sets it, said in the song's terms before
  // validation would say it in bytes: a tempo of 0, or a tick longer than
  // the machines' buffers hold.
  void CheckTempo(const Grid& g) {
    const Column* tpbColumn = FindColumn(g.columns, "ticksPerBeat");
    const Column* bpmColumn = FindColumn(g.columns, "beatsPerMinute");
    if (!tpbColumn || !bpmColumn) return;
    int tpb = song_.ticksPerBeat, bpm = song_.tempo;
    auto tooLong = [&](const Where& at, const std::string& where) {
      const int32_t frames = SamplesPerTick(tpb, bpm);
      if (frames <= kMachineBufferFrames) return false;
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(frames) / kSampleRate);
      diag_.Error(at, where + "tempo " + std::to_string(bpm) + " with ticksPerBeat " + std::to_string(tpb) +
                          " makes ticks of " + seconds + " s, longer than the " +
                          std::to_string(kMachineBufferFrames / kSampleRate) +
                          " s a tick may last: raise the tempo or ticksPerBeat");
      return true;
    };
    if (tooLong(song_.tempoAt, "")) return;
    for (size_t r = 0; r < g.rows.size(); ++r) {
      const uint8_t rowTpb = g.rows[r][tpbColumn->index], rowBpm = g.rows[r][bpmColumn->index];
      auto setter = [&](const Column* c) { return g.setBy[r * g.columns.size() + c->index]; };
      const Where at = setter(rowTpb == 0 || (rowBpm != 0 && rowTpb != kNoChange) ? tpbColumn : bpmColumn);
      if (rowTpb == 0 || rowBpm == 0) {
        diag_.Error(at, std::string(rowTpb == 0 ? "ticksPerBeat" : "beatsPerMinute") + " 0 at tick " +
                            std::to_string(r) + " would stop the song: a tempo is 1 to 254");
        return;
      }
      // Rows past the song's end are never played: only their zeros matter.
      if ((rowTpb == kNoChange && rowBpm == kNoChange) || static_cast<int64_t>(r) >= *song_.length) continue;
      if (rowTpb != kNoChange) tpb = rowTpb;
      if (rowBpm != kNoChange) bpm = rowBpm;
      if (tooLong(at, "at tick " + std::to_string(r) + ", ")) return;
    }
  }

  // A column the song never sets starts at the language's default rather
  // than at whatever the machine holds before its first row, which for most
  // columns is silence or a closed filter.
  // A preset's cells start the columns the song sets nowhere, as a 'set'
  // line would; what the song writes itself wins.
  void ApplyPreset(Grid& g, const MachineDef& m) {
    if (g.rows.empty()) return;
    const std::string cells = m.preset->cells;
    for (size_t at = 0; at < cells.size();) {
      size_t end = cells.find(' ', at);
      if (end == std::string::npos) end = cells.size();
      std::string_view name, value;
      const std::string cell = cells.substr(at, end - at);
      at = end + 1;
      if (!SplitAssignment(cell, name, value)) continue;
      const Column* c = ColumnNamed(g, m, std::string(name), m.presetAt);
      if (!c || g.written[c->index]) continue;
      if (auto byte = Value(g, *c, std::string(value), m.presetAt)) Write(g, m, 0, *c, *byte, m.presetAt);
    }
  }

  static void ApplyDefaults(Grid& g) {
    if (g.rows.empty()) return;
    for (const Column& c : g.columns)
      if (c.info && c.info->defaultByte >= 0 && c.kind == CellKind::kParameter && !g.written[c.index])
        g.rows[0][c.index] = static_cast<uint8_t>(c.info->defaultByte);
  }

  void BuildRamp(Grid& g, const MachineDef& m, const Ramp& r) {
    const Column* c = ColumnNamed(g, m, r.name, r.at);
    if (!c) return;
    if (c->note) return diag_.Error(r.at, "a note column cannot ramp");
    auto from = Value(g, *c, r.from, r.at), to = Value(g, *c, r.to, r.at);
    auto start = Position(r.start, r.at), end = Position(r.end, r.at);
    if (!from || !to || !start || !end) return;
    if (*end <= *start) return diag_.Error(r.at, "a ramp ends after it starts");
    // The steps run over the ramp's ticks, so they are checked first: inside
    // the rows, and apart from the column's other ramps, which bounds the
    // steps of all ramps to two per cell.
    const int64_t rows = static_cast<int64_t>(g.rows.size());
    if (*start < 0 || *end >= rows)
      return diag_.Error(r.at, "ramp ticks " + std::to_string(*start) + ".." + std::to_string(*end) +
                                   " lie outside the rows of '" + m.name + "' (0 to " + std::to_string(rows - 1) + ")");
    auto& ramps = g.ramps[c->index];  // by first tick; they never overlap
    auto after = ramps.lower_bound(*start);
    for (auto other : {after, after == ramps.begin() ? ramps.end() : std::prev(after)})
      if (other != ramps.end() && *start < other->second.first && other->first < *end)
        return diag_.Error(r.at, "this ramp of " + c->name + " overlaps the one at line " +
                                     std::to_string(other->second.second.line->number) + " (ticks " +
                                     std::to_string(other->first) + ".." + std::to_string(other->second.first) + ")");
    ramps[*start] = {*end, r.at};
    int last = -1;
    for (int64_t t = *start;; t += r.every) {
      if (t > *end) t = *end;
      // Linear in bytes, rounded half away from zero.
      const double share = static_cast<double>(t - *start) / static_cast<double>(*end - *start);
      const double exact = *from + (static_cast<double>(*to) - *from) * share;
      const int byte = static_cast<int>(exact < 0 ? exact - 0.5 : exact + 0.5);
      if (byte != last) Write(g, m, t, *c, static_cast<uint8_t>(byte), r.at);
      last = byte;
      if (t == *end) break;
    }
  }

  void BuildPlacements(Grid& g, const MachineDef& m) {
    // Each pattern's cells are read once, then copied at every placement.
    std::map<std::string, std::vector<std::pair<const Cell*, std::pair<const Column*, uint8_t>>>> resolved;
    for (const PatternDef& p : m.patterns) {
      auto& cells = resolved[p.name];
      // An unknown name is said once, at the columns line, even when no row
      // fills its column.
      std::set<std::string> unknown;
      for (const Token& t : p.columns)
        if (!ColumnNamed(g, m, t.text, {p.columnsLine, t.column})) unknown.insert(t.text);
      for (const Cell& cell : p.cells) {
        if (unknown.count(cell.name)) continue;
        if (const Column* c = ColumnNamed(g, m, cell.name, cell.at))
          if (auto byte = Value(g, *c, cell.value, cell.at)) cells.push_back({&cell, {c, *byte}});
      }
    }
    int64_t next = -1;  // where an item without a position starts
    for (const Placement& p : m.placements) {
      const auto index = m.patternIndex.find(p.pattern);
      const PatternDef* pattern = index == m.patternIndex.end() ? nullptr : &m.patterns[index->second];
      if (!pattern && song_.broken.count(p.pattern)) {
        next = -1;
        continue;
      }
      if (!pattern) {
        std::vector<std::string> names;
        for (const PatternDef& known : m.patterns) names.push_back(known.name);
        diag_.Error(p.at, "'" + m.name + "' has no pattern named '" + p.pattern + "'" + DidYouMean(p.pattern, names));
        next = -1;
        continue;
      }
      if (!p.position.empty()) {
        auto tick = Position(p.position, {p.at.line, p.at.line->tokens[1].column});
        if (!tick) {
          next = -1;
          continue;
        }
        next = *tick;
      }
      if (next == -1) continue;
      // Every repeat must fit the rows before any is written; a pattern
      // without cells writes nothing, however often it repeats.
      const int64_t rows = static_cast<int64_t>(g.rows.size()), end = next + pattern->length * p.repeat;
      if (next < 0) {
        diag_.Error(p.at,
                    "pattern '" + p.pattern + "' at tick " + std::to_string(next) + " starts before the first row");
        next = -1;
        continue;
      }
      if (end > rows) {
        const int64_t failing = next + std::max<int64_t>(0, (rows - next) / pattern->length) * pattern->length;
        diag_.Error(p.at, "pattern '" + p.pattern + "' at tick " + std::to_string(failing) +
                              " runs past the last row of '" + m.name + "' (" + std::to_string(rows) + " rows)");
        next = -1;
        continue;
      }
      if (resolved[p.pattern].empty()) {
        next = end;
        continue;
      }
      // One placement is one cause: its clashes with what is there already,
      // and its notes that leave the range, are each said once.
      int64_t clashes = 0, firstClash = 0;
      Where other;
      std::string clashColumn;
      bool outOfRange = false;
      for (int64_t k = 0; k < p.repeat; ++k) {
        for (const auto& [cell, value] : resolved[p.pattern]) {
          uint8_t byte = value.second;
          if (p.transpose != 0 && value.first->note && byte != 0 && byte != 255) {
            auto moved = TransposeNote(byte, p.transpose);
            if (!moved) {
              if (!outOfRange)
                diag_.Error(p.at, "transposing " + cell->value + " by " + std::to_string(p.transpose) +
                                      " semitones leaves the notes (" + NoteRange(value.first->noteOctave) + ")");
              outOfRange = true;
              continue;
            }
            byte = *moved;
          }
          Where owner;
          if (!Write(g, m, next + cell->row, *value.first, byte, p.at, &owner) && clashes++ == 0) {
            other = owner;
            firstClash = next + cell->row;
            clashColumn = value.first->name;
          }
        }
        next += pattern->length;
      }
      if (clashes > 0)
        diag_.Error(p.at, Naming(p.at) + " overlaps " + Naming(other) + " in '" + m.name +
                              "': " + std::to_string(clashes) + (clashes == 1 ? " cell is" : " cells are") +
                              " written by both, the first " + clashColumn + " at tick " + std::to_string(firstClash));
    }
  }

  std::optional<uint8_t> MachineIndex(const std::string& name, const Where& at) {
    for (size_t i = 0; i < song_.machines.size(); ++i)
      if (song_.machines[i].name == name) return static_cast<uint8_t>(i);
    if (song_.broken.count(name)) return std::nullopt;
    std::vector<std::string> names;
    for (const MachineDef& m : song_.machines) names.push_back(m.name);
    diag_.Error(at, "no machine named '" + name + "'" + DidYouMean(name, names));
    return std::nullopt;
  }

  void BuildConnections(ModuleDesign& design) {
    if (song_.connections.size() > 255)
      diag_.Error(song_.connections[255].at, "a module holds at most 255 connections");
    for (const ConnectionDef& c : song_.connections) {
      auto source = MachineIndex(c.source, c.at), destination = MachineIndex(c.destination, c.destinationAt);
      int64_t gain = 0;
      std::optional<uint8_t> gainByte;
      if (ParseInt(c.gain, gain) && gain >= 0 && gain <= 255) {
        gainByte = static_cast<uint8_t>(gain);
      } else if (!c.gain.empty() && c.gain.back() == '%') {
        if (auto share = ReadAmount(c.gain, "", c.gainAt, diag_); share && *share >= 0 && *share <= 1)
          gainByte = static_cast<uint8_t>(*share * 255 + 0.5);
      }
      if (!gainByte) {
        // A gain above unity is the one a musician most often reaches for,
        // and the format has none: say where the level can come from.
        const bool boost = (ParseInt(c.gain, gain) && gain > 255) ||
                           (!c.gain.empty() && c.gain.back() == '%' && std::strtod(c.gain.c_str(), nullptr) > 100);
        diag_.Error(c.gainAt, "a connection's gain is a byte 0 to 255 or a share 0% to 100%, not '" + c.gain + "'" +
                                  (boost ? ": connections only attenuate (255 is unity); raise the source's volume, "
                                           "or pass it through a distortion's gain"
                                         : ""));
      }
      if (source && destination && gainByte) design.connections.push_back({*source, *destination, *gainByte});
    }
  }

  // The connections leave no order that hears them all: name the machines
  // of a cycle, at its first connection's line.
  void ReportCycle(const ModuleDesign& design, const std::string& otherwise) {
    if (design.connections.size() != song_.connections.size()) return diag_.Error(nullptr, 0, otherwise);
    const size_t n = design.machines.size();
    std::vector<int> state(n, 0), parent(n, -1), parentConnection(n, -1);  // 0 new, 1 on the path, 2 done
    std::vector<int> cycle;
    std::function<bool(int)> visit = [&](int v) {
      state[v] = 1;
      for (size_t k = 0; k < design.connections.size(); ++k) {
        const ConnectionDesign& c = design.connections[k];
        if (c.source != v) continue;
        const int w = c.destination;
        if (state[w] == 1) {
          cycle = {static_cast<int>(k)};
          for (int u = v; u != w; u = parent[u]) cycle.push_back(parentConnection[u]);
          return true;
        }
        if (state[w] == 0) {
          parent[w] = v, parentConnection[w] = static_cast<int>(k);
          if (visit(w)) return true;
        }
      }
      state[v] = 2;
      return false;
    };
    for (size_t v = 0; v < n && cycle.empty(); ++v)
      if (state[v] == 0) visit(static_cast<int>(v));
    if (cycle.empty()) return diag_.Error(nullptr, 0, otherwise);
    std::reverse(cycle.begin(), cycle.end());
    std::string path = song_.machines[design.connections[cycle[0]].source].name;
    for (int k : cycle) path += " -> " + song_.machines[design.connections[k].destination].name;
    diag_.Error(song_.connections[cycle[0]].at, "the connections " + path +
                                                    " form a cycle, so no processing order hears them all; break it, "
                                                    "or give the order with an 'order' line");
  }

  void BuildOrder(ModuleDesign& design) {
    if (song_.order.empty()) {
      try {
        design.processingOrder = DeriveProcessingOrder(design);
      } catch (const ModuleWriteError& e) {
        ReportCycle(design, e.what());
      }
      return;
    }
    for (const auto& [name, at] : song_.order)
      if (auto index = MachineIndex(name, at)) design.processingOrder.push_back(*index);
    if (diag_.Failed()) return;
    if (design.processingOrder.size() != design.machines.size())
      return diag_.Error(song_.order[0].second, "the order names " + std::to_string(design.processingOrder.size()) +
                                                    " machines; the song has " +
                                                    std::to_string(design.machines.size()));
  }

  SongDef& song_;
  Diagnostics& diag_;
  WaveBuilder waves_;
  UnitContext context_;
  std::vector<uint8_t> module_;
  bool measureLevels_ = false;
};

}  // namespace

std::vector<uint8_t> BuildModule(SongDef& song, const std::string& folder, Diagnostics& diagnostics,
                                 std::vector<files::FileId>& inputs, bool measureLevels, bool filesOnly) {
  return Builder(song, folder, diagnostics, inputs, measureLevels, filesOnly).Run();
}

}  // namespace zeb::song
