// zeb info: what a module holds, as text, JSON or a Graphviz routing graph.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/levels.h"
#include "dsp/constants.h"
#include "engine/module_format.h"
#include "engine/validate.h"

namespace zeb::cli {

namespace {

struct InfoOptions {
  std::string module;
  bool json = false;
  bool graph = false;
  bool levels = false;
};

struct Connection {
  int source, destination, gain;
};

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
  const int64_t ms = frames * 1000 / kSampleRate;
  std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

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
  j["seconds"] = static_cast<double>(facts.totalFrames) / kSampleRate;
  j["engineBytes"] = facts.engineBytes;
  j["machines"] = nlohmann::ordered_json::array();
  for (const SectionFacts& s : facts.sections) {
    nlohmann::ordered_json machine;
    machine["index"] = s.machine;
    machine["type"] = s.type;
    machine["kind"] = MachineKindName(s.type);
    if (s.type != kMaster) {
      machine["firstActiveTick"] = s.firstActiveTick;
      machine["lastActiveTick"] = s.lastActiveTick;
      machine["tracks"] = s.trackCount;
    }
    machine["rows"] = s.rows;
    machine["offset"] = s.offset;
    machine["bytes"] = s.size;
    j["machines"].push_back(machine);
  }
  j["connections"] = nlohmann::ordered_json::array();
  for (const Connection& c : Connections(m))
    j["connections"].push_back({{"source", c.source}, {"destination", c.destination}, {"gain", c.gain}});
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
  std::printf("%s: %zu bytes\n", module.name.c_str(), m.size());
  std::printf("tempo: %d beats per minute, %d ticks per beat, %d frames per tick\n", m[HeaderLayout::kBeatsPerMinute],
              m[HeaderLayout::kTicksPerBeat], facts.initialSamplesPerTick);
  std::printf("length: %d ticks, %lld frames, %s\n", facts.songLength, static_cast<long long>(facts.totalFrames),
              TimeText(facts.totalFrames).c_str());
  std::printf("memory: %.1f MB allocated by the engine to play it\n\n", facts.engineBytes / 1e6);
  std::printf("machines:\n  %5s  %-10s  %13s  %5s  %6s  %7s\n", "index", "kind", "window", "rows", "tracks", "bytes");
  for (const SectionFacts& s : facts.sections) {
    if (s.type == kMaster) {
      std::printf("  %5d  %-10s  %13s  %5d  %6s  %7zu\n", s.machine, "master", "-", s.rows, "-", s.size);
      continue;
    }
    char window[24];
    std::snprintf(window, sizeof window, "%d-%d", s.firstActiveTick, s.lastActiveTick);
    std::printf("  %5d  %-10s  %13s  %5d  %6d  %7zu\n", s.machine, MachineKindName(s.type), window, s.rows,
                s.trackCount, s.size);
  }
  std::printf("\nconnections (source -> destination gain):\n");
  for (const Connection& c : Connections(m)) std::printf("  %3d -> %3d  %3d\n", c.source, c.destination, c.gain);
  std::printf("\nprocessing order:");
  for (int i = 0; i < n; ++i) std::printf(" %d", m[HeaderLayout::ProcessingOrder(n) + i]);
  std::printf("\n");
  if (!facts.waves.empty()) {
    std::printf("\nsampler waves:\n  %7s  %4s  %6s  %7s\n", "machine", "slot", "rate", "samples");
    for (const WaveFacts& w : facts.waves)
      std::printf("  %7d  %4d  %6d  %7d\n", w.machine, w.slot, w.sampleRate, w.decodedLength / 2);
  }
}

void PrintGraph(const LoadedModule& module, const ModuleFacts& facts) {
  std::printf("digraph routing {\n  rankdir=LR;\n  node [shape=box, fontname=\"Helvetica\"];\n");
  for (const SectionFacts& s : facts.sections) {
    const char* shape = s.type == kMaster ? "doubleoctagon" : IsGenerator(s.type) ? "ellipse" : "box";
    std::printf("  m%d [label=\"%d: %s\", shape=%s];\n", s.machine, s.machine, MachineKindName(s.type), shape);
  }
  for (const Connection& c : Connections(module.bytes))
    std::printf("  m%d -> m%d [label=\"%d\"];\n", c.source, c.destination, c.gain);
  std::printf("}\n");
}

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
  auto* graph = info->add_flag("--graph", o->graph, "Print the routing as a Graphviz DOT graph")->excludes(json);
  info->add_flag("--levels", o->levels, "Render the song and print each machine's peak and RMS, and what clips")
      ->excludes(json)
      ->excludes(graph);
  info->callback([o, &exitCode] { exitCode = Info(*o); });
}

}  // namespace zeb::cli
