#include "engine/module_format.h"

#include "engine/machine_kind.h"

namespace zeb {

namespace {
constexpr ParameterCount kParameterCounts[22] = {
    {5, 0}, {14, 3}, {2, 0}, {10, 1}, {3, 0}, {10, 0}, {3, 0},  {17, 1}, {3, 0}, {9, 0},  {5, 2},
    {1, 1}, {1, 1},  {3, 0}, {1, 1},  {3, 0}, {5, 0},  {13, 1}, {0, 5},  {8, 0}, {29, 1}, {0, 0},
};
}  // namespace

ParameterCount ParameterCountOf(uint8_t type) { return type < 22 ? kParameterCounts[type] : ParameterCount{0, 0}; }

bool HasMachine(uint8_t type) {
  const MachineKind* kind = FindMachineKind(type);
  return kind && kind->create;
}

bool HasSection(uint8_t type) { return FindMachineKind(type) != nullptr; }

bool IsGenerator(uint8_t type) { return type == 1 || type == 3 || type == 7 || type == 17 || type == 18 || type == 20; }

const char* MachineKindName(uint8_t type) {
  const MachineKind* kind = FindMachineKind(type);
  return kind ? kind->name : "unknown";
}

int ColumnCount(uint8_t type, int trackCount) {
  if (type == kMaster) return kMasterColumns;
  const ParameterCount count = ParameterCountOf(type);
  // Only these kinds widen their rows with the track count.
  const bool usesTracks = type == kDistortion || type == kReverb || type == kSampler || type == kSynth;
  return count.global + count.perTrack * (usesTracks ? trackCount : 1);
}

}  // namespace zeb
