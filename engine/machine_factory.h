// Machine factory: one constructor per supported type code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/tables.h"
#include "engine/machine.h"

namespace zeb {

struct CreatedMachine {
  std::unique_ptr<Machine> machine;
  size_t blockBytes = 0;  // B: the machine-specific block before the pattern
};

// data: the section's bytes after the seven-byte head.
CreatedMachine CreateMachine(uint8_t type, int32_t rowCount, int trackCount, const uint8_t* data, DspContext& dsp);

}  // namespace zeb
