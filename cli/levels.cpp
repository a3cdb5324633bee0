// zeb info --levels: how loud each machine plays, measured from a render of
// the song, so that a mix can be set before anyone listens.
#include "cli/levels.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/module_format.h"
#include "engine/module_levels.h"

namespace zeb::cli {

namespace {

// Decibels against full scale (the engine keeps to exact functions; a
// report may use the C library's).
double LevelDb(double level) { return 20.0 * std::log10(level); }

std::string Db(double level) {
  if (!(level > 0)) return "silent";
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f dBFS", LevelDb(level));
  return text;
}

}  // namespace

void PrintLevels(const LoadedModule& module) {
  const auto started = std::chrono::steady_clock::now();
  const SongLevels levels = MeasureLevels(module.bytes);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::span<const uint8_t> m = module.bytes;
  std::printf("levels of %s, measured from its render (%.1f s)\n", module.name.c_str(), seconds);
  std::printf("(dBFS of the output at the master volume; a machine's as if it reached the master at unity gain)\n");
  std::printf("  %-5s %-24s %-11s %12s %12s\n", "index", "machine", "kind", "peak", "RMS");
  for (size_t i = 0; i < levels.machines.size(); ++i) {
    const uint8_t type = m[HeaderLayout::kMachineTypes + i];
    const std::string name = i < module.machineNames.size() ? module.machineNames[i] : "";
    const MachineLevel& level = levels.machines[i];
    std::printf("  %-5zu %-24s %-11s %12s %12s\n", i, name.c_str(), MachineKindName(type), Db(level.peak).c_str(),
                Db(level.Rms(levels.frames)).c_str());
  }
  if (levels.clippedSamples > 0) {
    std::printf("clips: %lld samples at full scale; at the peak (tick %d):\n",
                static_cast<long long>(levels.clippedSamples), levels.peakTick);
  } else {
    std::printf("nothing clips; headroom %.1f dB; at the peak (tick %d):\n", -LevelDb(levels.machines[0].peak),
                levels.peakTick);
  }
  for (size_t k = 0; k < levels.peakPaths.size(); ++k)
    std::printf("  %3.0f %%  %s\n", levels.peakShares[k] * 100.0,
                DescribePath(levels.peakPaths[k], m, module.machineNames).c_str());
}

}  // namespace zeb::cli
