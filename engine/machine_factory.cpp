/*
 * Builds a machine for a type code by finding its kind in the registry and calling that kind's
 * factory.
 */
#include "engine/machine_factory.h"

#include "engine/machine_kind.h"

namespace zeb {

CreatedMachine CreateMachine(uint8_t type, int32_t rows, int tracks, const uint8_t* data, DspContext& dsp) {
  const MachineKind* kind = FindMachineKind(type);
  // An unknown type, or the master (whose kind has no factory), yields an empty result: a null
  // machine and blockBytes 0.
  if (!kind || !kind->create) return {};
  CreatedMachine created;
  created.machine = kind->create(rows, tracks, data, dsp, created.blockBytes);
  return created;
}

}  // namespace zeb
