// Snapshots of a running engine, for players that resume a song in the
// middle: the state at a tick boundary, taken over later by the same engine
// (a loop's next pass, a seek back) or by an engine started from another
// version of the module whose rows agree up to that tick. Nothing is
// approximated: an engine restored from a snapshot renders on exactly as
// the one it was taken from would have (with the new version's rows from
// where they differ).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "engine/engine.h"

namespace zeb {

struct EngineSnapshot {
  int32_t songPosition = 0;  // the tick it resumes at
  int32_t bpm = 0, tpb = 0, samplesPerTick = 0;
  uint8_t masterVolume = 0;
  RandomSource random;
  uint32_t noisePosition = 0;
  std::vector<std::unique_ptr<MachineState>> machines;  // by slot; null for the master
  uint64_t bytes = 0;                                   // about what it holds, for a player's budget
};

// `reuse`: an earlier snapshot no one holds any more, whose memory is
// taken over where the kinds allow (the result is the same).
EngineSnapshot SaveEngine(const Engine& engine, EngineSnapshot reuse = {});

// Into an engine started from a module with the same structure as the one
// the snapshot was taken from (SameStructure); what the engine renders
// next is the snapshot's tick.
void RestoreEngine(Engine& engine, const EngineSnapshot& snapshot);

// Whether two valid modules have the same machines, wiring, windows, tempo
// and waves: everything but the rows and the song's length.
bool SameStructure(std::span<const uint8_t> a, std::span<const uint8_t> b);

// The first tick at which two valid modules can sound different: the first
// row (of any machine or the master) that differs, kNoDifference when every
// row agrees, and -1 when their structure differs (no state of one serves
// the other at all). An engine's state at any tick up to it is the same for
// both.
inline constexpr int64_t kNoDifference = std::numeric_limits<int64_t>::max();
int64_t FirstDifferingTick(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace zeb
