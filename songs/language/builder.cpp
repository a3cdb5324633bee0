#include "songs/language/builder.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "dsp/constants.h"
#include "engine/limits.h"
#include "engine/module_warnings.h"
#include "engine/module_writer.h"
#include "engine/validate.h"
#include "songs/language/columns.h"
#include "songs/language/wave_builder.h"

namespace zeb::song {

namespace {

class Builder {
 public:
  Builder(SongDef& song, const std::string& folder, Diagnostics& diagnostics, std::vector<files::FileId>& inputs)
      : song_(song), diag_(diagnostics), waves_(folder, diagnostics, inputs) {}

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
    if (it == song_.sections.end()) {
      diag_.Error(at, "no section named '" + name + "'");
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
  };

  const Column* ColumnNamed(const Grid& g, const MachineDef& m, const std::string& name, const Where& at) {
    const Column* c = FindColumn(g.columns, name);
    if (!c) {
      std::string known;
      for (const Column& col : g.columns) known += (known.empty() ? "" : " ") + col.name;
      diag_.Error(at, std::string("a ") + MachineKindName(m.type) + " has no column '" + name + "'" +
                          (known.size() < 400 ? " (columns: " + known + ")" : ""));
    }
    return c;
  }

  std::optional<uint8_t> Value(const Grid& g, const Column& c, const std::string& text, const Where& at) {
    std::string error;
    auto byte = ParseCellValue(c, text, context_, g.waves.empty() ? nullptr : &g.waves, error);
    if (!byte) diag_.Error(at, error);
    return byte;
  }

  void Write(Grid& g, const MachineDef& m, int64_t row, const Column& c, uint8_t byte, const Where& at) {
    if (row < 0 || row >= static_cast<int64_t>(g.rows.size())) {
      diag_.Error(at, "tick " + std::to_string(row) + " is outside the rows of '" + m.name + "' (0 to " +
                          std::to_string(static_cast<int64_t>(g.rows.size()) - 1) + ")");
      return;
    }
    Where& owner = g.setBy[static_cast<size_t>(row) * g.columns.size() + c.index];
    if (owner.line) {
      diag_.Error(at, c.name + " at tick " + std::to_string(row) + " of '" + m.name + "' is set twice; first at line " +
                          std::to_string(owner.line->number));
      return;
    }
    owner = at;
    g.rows[static_cast<size_t>(row)][c.index] = byte;
    g.written[c.index] = true;
  }

  std::vector<uint8_t> Run() {
    Build();
    return std::move(module_);
  }

 private:
  void Build() {
    context_.ticksPerBeat = song_.ticksPerBeat;
    context_.framesPerTick = SamplesPerTick(song_.ticksPerBeat, song_.tempo);
    if (!song_.length) return diag_.Error(nullptr, 0, "the song has no 'length' line (its length in ticks)");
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
    CheckEngineMemory();
    if (diag_.Failed()) return;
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
    // What validate would warn about, at the machine's own line; the order
    // of connections is checked where they are written.
    for (const ModuleWarning& w : ModuleWarnings(module_, report.facts, false)) {
      if (w.machine < 0) continue;
      const MachineDef& m = song_.machines[static_cast<size_t>(w.machine)];
      diag_.Warning(m.at, "'" + m.name + "': " + w.message);
    }
  }

  // The rows of every machine are built in memory; a song whose machines
  // alone take the engine past its memory limit could never be a valid
  // module, and is refused before they are.
  void CheckEngineMemory() {
    uint64_t bytes = SongFootprint(0, static_cast<int>(song_.machines.size()));
    for (const MachineDef& m : song_.machines) {
      const int64_t tracks = m.tracks.value_or(HasTracks(m.type) ? 1 : 0);
      const int64_t rows = m.rows.value_or(*song_.length);
      if (tracks > 255 || rows < 0 || rows > 65535) continue;  // BuildMachine says why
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
      if (!pattern) {
        diag_.Error(p.at, "'" + m.name + "' has no pattern named '" + p.pattern + "'");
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
      for (int64_t k = 0; k < p.repeat; ++k) {
        for (const auto& [cell, value] : resolved[p.pattern]) {
          uint8_t byte = value.second;
          if (p.transpose != 0 && value.first->note && byte != 0 && byte != 255) {
            auto moved = TransposeNote(byte, p.transpose);
            if (!moved) {
              diag_.Error(p.at, "transposing " + cell->value + " by " + std::to_string(p.transpose) +
                                    " semitones leaves the notes (C-0 to B-15)");
              continue;
            }
            byte = *moved;
          }
          Write(g, m, next + cell->row, *value.first, byte, p.at);
        }
        next += pattern->length;
      }
    }
  }

  std::optional<uint8_t> MachineIndex(const std::string& name, const Where& at) {
    for (size_t i = 0; i < song_.machines.size(); ++i)
      if (song_.machines[i].name == name) return static_cast<uint8_t>(i);
    diag_.Error(at, "no machine named '" + name + "'");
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
      if (!gainByte)
        diag_.Error(c.gainAt, "a connection's gain is a byte 0 to 255 or a share 0% to 100%, not '" + c.gain + "'");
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
    // A destination the mixer visits before its source never hears it.
    std::vector<size_t> position(design.machines.size(), 0);
    for (size_t i = design.processingOrder.size(); i-- > 0;) position[design.processingOrder[i]] = i;
    for (size_t k = 0; k < design.connections.size(); ++k) {
      const ConnectionDesign& c = design.connections[k];
      if (position[c.destination] <= position[c.source])
        diag_.Warning(song_.connections[k].at, "'" + song_.machines[c.destination].name + "' runs before '" +
                                                   song_.machines[c.source].name +
                                                   "' in the order: this connection is never heard");
    }
  }

  SongDef& song_;
  Diagnostics& diag_;
  WaveBuilder waves_;
  UnitContext context_;
  std::vector<uint8_t> module_;
};

}  // namespace

std::vector<uint8_t> BuildModule(SongDef& song, const std::string& folder, Diagnostics& diagnostics,
                                 std::vector<files::FileId>& inputs) {
  return Builder(song, folder, diagnostics, inputs).Run();
}

}  // namespace zeb::song
