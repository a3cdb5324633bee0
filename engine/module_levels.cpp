/*
 * Measures a module's loudness by rendering it tick by tick. A callback folds each block into
 * every machine's peak and sum of squares and counts the master samples that reach the 16-bit
 * limit. When a block beats the master's running peak, it records where that peak fell and follows
 * each strong connection into the master back to a generator with PathBack. Buffers are
 * interleaved stereo, so sample index k is frame k / 2.
 */
#include "engine/module_levels.h"

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "engine/module_format.h"
#include "engine/tick_loop.h"

namespace zeb {

namespace {

// A buffer's value as a share of the master's full scale: the output sample
// is volume x value x 127, which saturates at 32,767.
double FullScaleShare(uint8_t masterVolume, double value) { return masterVolume * value * 127.0 / 32767.0; }

// From the master back to a generator, along the input whose signal gives
// the most of the same sign at `sample`; `first` is the connection into the
// master the path starts with.
std::vector<int> PathBack(Engine& engine, int first, size_t sample) {
  std::vector<int> path = {0};
  int at = engine.Connection(first, 0);
  std::vector<bool> seen(static_cast<size_t>(engine.machineCount), false);
  seen[0] = true;
  // The loop stops at a machine already visited, so a cycle cannot trap it; if the first source is
  // the master itself, the path is just {0}.
  while (!seen[static_cast<size_t>(at)]) {
    path.insert(path.begin(), at);
    seen[static_cast<size_t>(at)] = true;
    const double value = engine.MachineBuffer(at)[sample];
    int best = -1;
    double bestPart = 0;
    for (int c = 0; c < engine.connectionCount; ++c) {
      if (engine.Connection(c, 1) != at) continue;
      const double part = engine.MachineBuffer(engine.Connection(c, 0))[sample] * engine.connectionGains[c];
      // Only inputs with the same sign as the machine's own sample count. Of those, the largest
      // magnitude wins, and the first one wins a tie.
      if (part * value > 0 && std::fabs(part) > bestPart) best = engine.Connection(c, 0), bestPart = std::fabs(part);
    }
    if (best < 0) break;
    at = best;
  }
  return path;
}

}  // namespace

double MachineLevel::Rms(int64_t frames) const {
  // Both channels are summed, hence 2 x frames: one frame with squares 0.25 and 0.25 gives
  // sqrt(0.5 / 2) = 0.5.
  return frames > 0 ? std::sqrt(sumOfSquares / (2.0 * static_cast<double>(frames))) : 0.0;
}

SongLevels MeasureLevels(std::span<const uint8_t> module, int threads) {
  SongLevels levels;
  Engine engine;
  std::string error;
  if (!StartEngine(engine, module, error)) return levels;
  // hardware_concurrency may report 0, hence the floor of one thread.
  SetRenderThreads(engine, threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency()));
  const size_t n = static_cast<size_t>(engine.machineCount);
  levels.machines.assign(n, {});
  RenderTicks(engine, engine.songLength, [&](const TickBlock& b) {
    const size_t samples = 2 * static_cast<size_t>(b.frames);
    // `samples` marks that nothing in this block beat the running master peak. Starting from that
    // peak with a strict > keeps the earliest loudest sample.
    size_t loudest = samples;
    double loudestLevel = levels.machines[0].peak;
    for (size_t m = 0; m < n; ++m) {
      const float* buffer = m == 0 ? b.mix : engine.MachineBuffer(static_cast<int>(m));
      MachineLevel& level = levels.machines[m];
      for (size_t k = 0; k < samples; ++k) {
        const double share = FullScaleShare(b.masterVolume, buffer[k]);
        level.sumOfSquares += share * share;
        if (std::fabs(share) > level.peak) level.peak = std::fabs(share);
        if (m == 0 && std::fabs(share) > loudestLevel) loudest = k, loudestLevel = std::fabs(share);
      }
    }
    for (size_t k = 0; k < samples; ++k) {
      const double v = static_cast<double>(b.masterVolume) * static_cast<double>(b.mix[k]) * 127.0;
      // The test uses the unscaled product, so a sample of exactly 32,767 counts.
      if (v >= 32767.0 || v <= -32768.0) ++levels.clippedSamples;
    }
    if (loudest < samples) {
      // levels.frames still excludes this block, so sample 7 lands on the block's frame 3.
      levels.peakFrame = levels.frames + static_cast<int64_t>(loudest / 2);
      levels.peakTick = b.tick;
      levels.peakPaths.clear();
      levels.peakShares.clear();
      // Every connection into the master that gives a quarter of the peak
      // or more, in the peak's direction.
      const double peak = b.mix[loudest];
      for (int c = 0; c < engine.connectionCount; ++c) {
        if (engine.Connection(c, 1) != 0) continue;
        const double part = engine.MachineBuffer(engine.Connection(c, 0))[loudest] * engine.connectionGains[c];
        // Dividing by the signed peak drops opposing inputs: with a peak of -1.2, a part of -0.4
        // gives 0.33 and is kept.
        if (peak != 0 && part / peak >= 0.25) {
          levels.peakPaths.push_back(PathBack(engine, c, loudest));
          levels.peakShares.push_back(part / peak);
        }
      }
    }
    levels.frames += b.frames;
    return true;
  });
  return levels;
}

std::string DescribePath(const std::vector<int>& path, std::span<const uint8_t> module,
                         std::span<const std::string> names) {
  std::string text;
  for (int m : path) {
    if (!text.empty()) text += " -> ";
    // A given name wins; an unnamed 0 is "master", and any other index shows the kind from the
    // module's type byte.
    if (static_cast<size_t>(m) < names.size()) {
      text += names[static_cast<size_t>(m)];
    } else if (m == 0) {
      text += "master";
    } else {
      text += "machine " + std::to_string(m) + " (" +
              MachineKindName(module[HeaderLayout::kMachineTypes + static_cast<size_t>(m)]) + ")";
    }
  }
  return text;
}

}  // namespace zeb
