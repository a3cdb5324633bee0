#include "engine/limits.h"

#include <algorithm>
#include <memory>

#include "dsp/constants.h"
#include "dsp/tables.h"
#include "engine/machine_kind.h"
#include "engine/module_format.h"

namespace zeb {

namespace {

// The shared tables of one DspContext.
constexpr uint64_t kDspTableBytes = 6 * sizeof(float) * uint64_t{kWaveTableSize} +
                                    2 * sizeof(uint16_t) * uint64_t{kCurveTableSize} +
                                    sizeof(float) * uint64_t{kNoiseTableSize};

// The tick loop's float and 16-bit buffers for the longest possible tick.
constexpr uint64_t kFixedBufferBytes = kRenderBufferBytes;

}  // namespace

uint64_t SongFootprint(size_t moduleBytes, int machineCount) {
  const uint64_t perSlot = sizeof(float) * 2 * uint64_t{kMachineBufferFrames}  // machine buffer
                           + sizeof(int32_t)                                   // input flag
                           + sizeof(std::unique_ptr<Machine>)                  // machine table entry
                           + 2 * sizeof(int32_t);                              // activity window
  return moduleBytes + perSlot * static_cast<uint64_t>(std::max(machineCount, 0)) + kDspTableBytes + kFixedBufferBytes;
}

uint64_t MachineFootprint(uint8_t type, int32_t rows, int trackCount) {
  const MachineKind* kind = FindMachineKind(type);
  return kind && kind->footprint ? kind->footprint(rows, trackCount) : 0;
}

}  // namespace zeb
