// zeb info: what a module holds, as text, JSON or a Graphviz routing graph.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "cli/commands.h"
#include "cli/levels.h"
#include "dsp/constants.h"
#include "engine/machine_kind.h"
#include "engine/module_format.h"
#include "engine/tempo_map.h"
#include "engine/validate.h"
#include "files/printable_text.h"

namespace zeb::cli {

namespace {

// At most one of json, graph and levels is set, since the flags exclude each other; with none set,
// text is printed.
struct InfoOptions {
  std::string module;
  bool json = false;
  bool graph = false;
  bool levels = false;
};

// One entry of the module's connection table; each field is a byte from 0 to 255.
struct Connection {
  int source, destination, gain;
};

// Reads the connection count byte and the table after it, both placed by the machine count. Each
// connection is three bytes: source, destination, gain. The bytes are indexed directly, so the
// module must already have passed validation, which Info's LoadInput call requires.
std::vector<Connection> Connections(const std::vector<uint8_t>& m) {
  const int n = m[HeaderLayout::kMachineCount];
  const size_t at = HeaderLayout::Connections(n);
  std::vector<Connection> list;
  for (int c = 0; c < m[HeaderLayout::ConnectionCount(n)]; ++c)
    list.push_back({m[at + 3 * c], m[at + 3 * c + 1], m[at + 3 * c + 2]});
  return list;
}

std::string TimeText(int64_t frames) {
  char text[32];
  // Whole milliseconds, truncated; 125500 ms prints as "2:05.500".
  const int64_t ms = frames * 1000 / kSampleRate;
  std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

// A song's name for a machine, or empty for a module, which has none.
std::string NameOf(const LoadedModule& module, int index) {
  // A module has no names, so its list is empty and every index gets "".
  return static_cast<size_t>(index) < module.machineNames.size() ? module.machineNames[static_cast<size_t>(index)]
                                                                 : std::string();
}

// A machine as a connection or the processing order names it: its name in a
// song, its number in a module.
std::string Called(const LoadedModule& module, int index) {
  const std::string name = NameOf(module, index);
  // Falls back to the machine's index, so a module's output shows numbers.
  return name.empty() ? std::to_string(index) : name;
}

// The ticks a machine's rows can act in, within the song: rows past the
// song's end are never played.
int32_t LastHeardTick(const SectionFacts& s, int32_t songLength) {
  // The last tick with rows, cut to the song's last tick. With songLength 64 and lastActiveTick
  // 100 this gives 63; with songLength 0 it gives at most 0.
  return std::min(s.lastActiveTick, std::max(songLength - 1, 0));
}

// The first tick, within those, at which a generator's rows start a sound
// (a note, a trigger), and the last that starts or ends one (a note-off):
// its window alone runs from the song's start for a part that enters at
// bar 9.
std::optional<std::pair<int32_t, int32_t>> SoundingTicks(const LoadedModule& module, const SectionFacts& s,
                                                         int32_t songLength) {
  const MachineKind* kind = FindMachineKind(s.type);
  // An unknown machine type has no span.
  if (!kind) return std::nullopt;
  const int globals = static_cast<int>(kind->columns.size());
  // A kind without track columns uses at most its global columns.
  const int columns = kind->trackColumns.empty() ? std::min(s.columns, globals) : s.columns;
  const auto info = [&](int c) -> const ColumnInfo& {
    // Global columns come first, then each track's columns in turn. With 2 global and 3 track
    // columns, column 7 is track column (7 - 2) % 3 = 2.
    return c < globals ? kind->columns[c] : kind->trackColumns[(c - globals) % kind->trackColumns.size()];
  };
  std::optional<std::pair<int32_t, int32_t>> span;
  // Also limited by the pattern's own rows, so the read below stays inside the pattern.
  const int32_t last = std::min(LastHeardTick(s, songLength), s.rows - 1);
  for (int32_t r = std::max(s.firstActiveTick, 0); r <= last; ++r)
    for (int c = 0; c < columns; ++c) {
      // Patterns are stored column by column: a column's rows are contiguous, and each column is
      // s.rows bytes after the one before it.
      const uint8_t cell = module.bytes[s.patternOffset + static_cast<size_t>(c) * s.rows + r];
      if (StartsSound(info(c), cell)) {
        // The first start fixes the beginning, and each later start moves the end. One match per
        // row is enough, so the row's other columns are skipped.
        span = span ? std::pair{span->first, r} : std::pair{r, r};
        break;
      }
      // A note-off (255 in a note column) moves only the end, and only once a start has been
      // found. Note-offs before the first start are ignored.
      if (span && info(c).note && cell == 255) {
        span->second = r;
        break;
      }
    }
  // Empty when no row in the window starts a sound.
  return span;
}

// "bar 17.3": where a tick lies, counted from bar 1 beat 1.
std::string BarText(const TempoMap& timeline, int64_t tick) {
  const BarBeat at = timeline.BarBeatOf(tick);
  return std::to_string(at.bar) + "." + std::to_string(at.beat);
}

// Sections in the order they start.
std::vector<std::pair<int64_t, std::string>> SectionsInOrder(const LoadedModule& module) {
  // module.sections maps name to tick. The pairs are turned round so that sorting orders them by
  // tick, then by name for equal ticks.
  std::vector<std::pair<int64_t, std::string>> list;
  for (const auto& [name, tick] : module.sections) list.emplace_back(tick, name);
  std::sort(list.begin(), list.end());
  return list;
}

// ordered_json keeps the keys in the order they are set here.
nlohmann::ordered_json Json(const LoadedModule& module, const ModuleFacts& facts) {
  const std::vector<uint8_t>& m = module.bytes;
  const int n = m[HeaderLayout::kMachineCount];
  nlohmann::ordered_json j;
  j["file"] = module.name;
  j["bytes"] = m.size();
  j["beatsPerMinute"] = m[HeaderLayout::kBeatsPerMinute];
  j["ticksPerBeat"] = m[HeaderLayout::kTicksPerBeat];
  j["samplesPerTick"] = facts.initialSamplesPerTick;
  j["songLength"] = facts.songLength;
  j["frames"] = facts.totalFrames;
  // totalFrames divided by the sample rate as a fraction, unlike the text output's truncated
  // m:ss.mmm.
  j["seconds"] = static_cast<double>(facts.totalFrames) / kSampleRate;
  j["engineBytes"] = facts.engineBytes;
  const TempoMap timeline(m);
  j["bars"] = timeline.Bars();
  // The key appears only when the song defines sections.
  if (!module.sections.empty()) {
    j["sections"] = nlohmann::ordered_json::array();
    for (const auto& [tick, name] : SectionsInOrder(module))
      j["sections"].push_back({{"name", name}, {"tick", tick}, {"bar", timeline.BarBeatOf(tick).bar}});
  }
  j["machines"] = nlohmann::ordered_json::array();
  for (const SectionFacts& s : facts.sections) {
    nlohmann::ordered_json machine;
    machine["index"] = s.machine;
    if (const std::string name = NameOf(module, s.machine); !name.empty()) machine["name"] = name;
    machine["type"] = s.type;
    machine["kind"] = MachineKindName(s.type);
    // The master gets no activity, sound or track fields.
    if (s.type != kMaster) {
      machine["firstActiveTick"] = s.firstActiveTick;
      machine["lastActiveTick"] = LastHeardTick(s, facts.songLength);
      // Left out when the machine starts no sound in its window.
      if (const auto sounding = SoundingTicks(module, s, facts.songLength)) {
        machine["firstSoundTick"] = sounding->first;
        machine["lastSoundTick"] = sounding->second;
      }
      machine["tracks"] = s.trackCount;
    }
    machine["rows"] = s.rows;
    machine["offset"] = s.offset;
    machine["bytes"] = s.size;
    j["machines"].push_back(machine);
  }
  j["connections"] = nlohmann::ordered_json::array();
  for (const Connection& c : Connections(m))
    j["connections"].push_back({{"source", c.source},
                                {"destination", c.destination},
                                {"gain", c.gain},
                                {"from", Called(module, c.source)},
                                {"to", Called(module, c.destination)}});
  // The n bytes at ProcessingOrder(n), each one a machine index.
  j["processingOrder"] =
      std::vector<int>(m.begin() + HeaderLayout::ProcessingOrder(n), m.begin() + HeaderLayout::ProcessingOrder(n) + n);
  j["waves"] = nlohmann::ordered_json::array();
  for (const WaveFacts& w : facts.waves)
    j["waves"].push_back({{"machine", w.machine},
                          {"slot", w.slot},
                          {"sampleRate", w.sampleRate},
                          {"samples", w.decodedLength / 2},
                          {"storedBytes", w.storedSize}});
  return j;
}

void PrintText(const LoadedModule& module, const ModuleFacts& facts) {
  const std::vector<uint8_t>& m = module.bytes;
  const int n = m[HeaderLayout::kMachineCount];
  const TempoMap timeline(m);
  std::printf("%s: %s %zu bytes\n", files::Printable(module.name).c_str(),
              module.fromSong ? "a song, compiled to a module of" : "a module of", m.size());
  std::printf("tempo: %d beats per minute, %d ticks per beat, %d frames per tick\n", m[HeaderLayout::kBeatsPerMinute],
              m[HeaderLayout::kTicksPerBeat], facts.initialSamplesPerTick);
  std::printf("length: %d %s, %d ticks, %lld frames, %s\n", timeline.Bars(), timeline.Bars() == 1 ? "bar" : "bars",
              facts.songLength, static_cast<long long>(facts.totalFrames), TimeText(facts.totalFrames).c_str());
  // engineBytes in millions, with one decimal: 2500000 prints as 2.5 MB.
  std::printf("memory: %.1f MB allocated by the engine to play it\n", facts.engineBytes / 1e6);
  if (!module.sections.empty()) {
    std::printf("\nsections:\n");
    for (const auto& [tick, name] : SectionsInOrder(module))
      std::printf("  bar %-7s %s (tick %lld, %s)\n", BarText(timeline, tick).c_str(), name.c_str(),
                  static_cast<long long>(tick), TimeText(timeline.FrameOf(tick)).c_str());
  }
  // Names are as wide as the longest, so that a song's table stays a table.
  int nameWidth = 4;
  for (int i = 0; i < n; ++i) nameWidth = std::max<int>(nameWidth, static_cast<int>(NameOf(module, i).size()));
  // The name column appears only for a song, whose machines carry names.
  const bool named = !module.machineNames.empty();
  std::printf("\nmachines:\n  %5s  ", "index");
  if (named) std::printf("%-*s  ", nameWidth, "name");
  std::printf("%-10s  %15s  %5s  %6s  %7s\n", "kind", "plays in bars", "rows", "tracks", "bytes");
  for (const SectionFacts& s : facts.sections) {
    std::printf("  %5d  ", s.machine);
    if (named) std::printf("%-*s  ", nameWidth, NameOf(module, s.machine).c_str());
    if (s.type == kMaster) {
      // The master has no play window or tracks; dashes keep the columns aligned.
      std::printf("%-10s  %15s  %5d  %6s  %7zu\n", "master", "-", s.rows, "-", s.size);
      continue;
    }
    // Rows are written per tick; a generator plays from its first note or
    // trigger in its window to its last, an effect over its whole window.
    std::string window = "never";
    // An effect that acts before the song's end shows its whole window. A generator, or an effect
    // that first acts at or past the end, takes the sounding span instead. In a song of at least
    // one tick, such an effect's span is empty, so it shows "never".
    if (!IsGenerator(s.type) && s.firstActiveTick < facts.songLength)
      window = BarText(timeline, s.firstActiveTick) + "-" + BarText(timeline, LastHeardTick(s, facts.songLength));
    else if (const auto sounding = SoundingTicks(module, s, facts.songLength))
      window = BarText(timeline, sounding->first) + "-" + BarText(timeline, sounding->second);
    std::printf("%-10s  %15s  %5d  %6d  %7zu\n", MachineKindName(s.type), window.c_str(), s.rows, s.trackCount, s.size);
  }
  // Gains are bytes, shown out of 255.
  std::printf("\nconnections (source -> destination, gain of 255):\n");
  for (const Connection& c : Connections(m))
    std::printf("  %s -> %s  %d\n", Called(module, c.source).c_str(), Called(module, c.destination).c_str(), c.gain);
  std::printf("\nprocessing order:");
  // Each processing-order byte is a machine index, shown by name in a song.
  for (int i = 0; i < n; ++i) std::printf(" %s", Called(module, m[HeaderLayout::ProcessingOrder(n) + i]).c_str());
  std::printf("\n");
  if (!facts.waves.empty()) {
    // The table appears only when the module has sampler waves.
    std::printf("\nsampler waves:\n  %7s  %4s  %6s  %7s\n", "machine", "slot", "rate", "samples");
    for (const WaveFacts& w : facts.waves)
      std::printf("  %7s  %4d  %6d  %7d\n", Called(module, w.machine).c_str(), w.slot, w.sampleRate,
                  w.decodedLength / 2);
  }
}

void PrintGraph(const LoadedModule& module, const ModuleFacts& facts) {
  std::printf("digraph routing {\n  rankdir=LR;\n  node [shape=box, fontname=\"Helvetica\"];\n");
  for (const SectionFacts& s : facts.sections) {
    // Master, generators and effects each get their own shape.
    const char* shape = s.type == kMaster ? "doubleoctagon" : IsGenerator(s.type) ? "ellipse" : "box";
    const std::string name = NameOf(module, s.machine);
    const std::string kind = MachineKindName(s.type);
    // An unnamed machine shows its index and kind. A name equal to its kind is shown once;
    // otherwise the name and kind go on two lines through DOT's backslash-n escape.
    const std::string label = name.empty()   ? std::to_string(s.machine) + ": " + kind
                              : name == kind ? name
                                             : name + "\\n" + kind;
    // Node ids are "m" plus the machine index, which the edges below reuse.
    std::printf("  m%d [label=\"%s\", shape=%s];\n", s.machine, label.c_str(), shape);
  }
  for (const Connection& c : Connections(module.bytes))
    std::printf("  m%d -> m%d [label=\"%d\"];\n", c.source, c.destination, c.gain);
  std::printf("}\n");
}

// kValidateSayingAll prints every problem of an invalid input, and kBadInput is returned.
// Otherwise the output mode follows the flags, with text when none is set.
int Info(const InfoOptions& o) {
  LoadedModule module;
  if (!LoadInput("info", o.module, Check::kValidateSayingAll, module)) return kBadInput;
  const ValidationReport& report = module.report;
  if (o.json) std::printf("%s\n", Json(module, report.facts).dump(2).c_str());
  else if (o.graph) PrintGraph(module, report.facts);
  else if (o.levels) PrintLevels(module);
  else PrintText(module, report.facts);
  return kSuccess;
}

}  // namespace

void AddInfoCommand(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<InfoOptions>();
  CLI::App* info = app.add_subcommand("info", "Show a module's or song's tempo, length, machines, routing and waves");
  info->add_option("module", o->module, "Module file, song file or song folder")->required();
  auto* json = info->add_flag("--json", o->json, "Print the same as JSON");
  // excludes makes CLI11 refuse --graph together with --json, and --levels together with either.
  auto* graph = info->add_flag("--graph", o->graph, "Print the routing as a Graphviz DOT graph")->excludes(json);
  info->add_flag("--levels", o->levels, "Render the song and print each machine's peak and RMS, and what clips")
      ->excludes(json)
      ->excludes(graph);
  info->callback([o, &exitCode] { exitCode = Info(*o); });
}

}  // namespace zeb::cli
