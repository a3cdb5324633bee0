// How loud a module plays, measured from its render: every machine's peak
// and RMS, the samples the master saturates, and at the master's loudest
// sample the machines whose signals carry it there. The render is the
// song's own, tick by tick, so what it finds is what is heard.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zeb {

// Levels are in full scale of the 16-bit output at the master volume of
// their tick: 1.0 is where the master saturates, for a machine as if its
// signal reached the master at unity gain.
struct MachineLevel {
  double peak = 0;
  double sumOfSquares = 0;  // over both channels of every frame of the song
  double Rms(int64_t frames) const;
};

struct SongLevels {
  std::vector<MachineLevel> machines;  // by index; 0 is the master's mix
  int64_t frames = 0;
  int64_t clippedSamples = 0;  // samples the master saturates at full scale
  int64_t peakFrame = 0;       // the master's loudest frame
  int32_t peakTick = 0;
  // At the peak: the connections into the master whose signals push it
  // there, each followed back from the master to a generator along the
  // input that gives most; machine indices, the generator first.
  std::vector<std::vector<int>> peakPaths;
  std::vector<double> peakShares;  // each path's share of the peak
};

// Renders the (valid) module on `threads` threads (0: every core) and
// measures it.
SongLevels MeasureLevels(std::span<const uint8_t> module, int threads = 0);

// "lead -> leadDrive -> hall -> master", with names by index (the master's
// first); a module's machines are named "machine 5 (synth)".
std::string DescribePath(const std::vector<int>& path, std::span<const uint8_t> module,
                         std::span<const std::string> names);

}  // namespace zeb
