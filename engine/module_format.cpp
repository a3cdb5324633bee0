/*
 * Answers questions about a type code by looking up its kind in the machine-kind registry; an
 * unknown type gets false, 0 or "unknown".
 */
#include "engine/module_format.h"

#include "engine/machine_kind.h"

namespace zeb {

bool HasMachine(uint8_t type) {
  const MachineKind* kind = FindMachineKind(type);
  // The master's kind has a section but no factory, so it counts here as having no machine.
  return kind && kind->create;
}

bool HasSection(uint8_t type) { return FindMachineKind(type) != nullptr; }

bool IsGenerator(uint8_t type) {
  const MachineKind* kind = FindMachineKind(type);
  return kind && kind->generator;
}

bool HasTracks(uint8_t type) {
  const MachineKind* kind = FindMachineKind(type);
  return kind && kind->trackLimit > 0;
}

const char* MachineKindName(uint8_t type) {
  const MachineKind* kind = FindMachineKind(type);
  return kind ? kind->name : "unknown";
}

int ColumnCount(uint8_t type, int trackCount) {
  const MachineKind* kind = FindMachineKind(type);
  if (!kind) return 0;
  // The global columns count once and each track's columns once per track; the master's three are
  // its global columns.
  return static_cast<int>(kind->columns.size() + kind->trackColumns.size() * static_cast<size_t>(trackCount));
}

}  // namespace zeb
