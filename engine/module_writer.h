// Module writer: builds a module from structured data and serialises it in
// the module layout, patterns column-major. Tests, tools and the song
// compiler make every module they need with it.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "engine/module_format.h"

namespace zeb {

using Row = std::vector<uint8_t>;

struct MachineDesign {
  uint8_t type = 0;
  uint16_t firstActiveTick = 0;
  uint16_t lastActiveTick = 65535;
  uint8_t trackCount = 0;
  std::vector<uint8_t> block;  // the kind's own block (a sampler's waves); empty: the kind's empty one
  std::vector<Row> rows;       // each row holds the section's K columns
};

struct ConnectionDesign {
  uint8_t source = 0;
  uint8_t destination = 0;
  uint8_t gain = 255;
};

struct ModuleDesign {
  std::array<uint8_t, kMagicSize> magic = kModuleMagic;
  uint8_t beatsPerMinute = 170;
  uint8_t ticksPerBeat = 4;
  int32_t songLength = 0;
  // Machine 0 is the master (type 0, rows of volume, ticks per beat, beats
  // per minute); a type without a machine gets no section.
  std::vector<MachineDesign> machines;
  std::vector<uint8_t> processingOrder;  // empty: derived, sources first, master last
  std::vector<ConnectionDesign> connections;
};

struct ModuleWriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws ModuleWriteError when a count does not fit its field or a row does
// not have the section's column count.
std::vector<uint8_t> WriteModule(const ModuleDesign& design);

// Processing order in which every source comes before its destinations
// (machines in index order where the graph leaves a choice), master last.
// Throws ModuleWriteError when the connections form a cycle.
std::vector<uint8_t> DeriveProcessingOrder(const ModuleDesign& design);

// Convenience for fixtures: a master with one row setting the header tempo.
MachineDesign MasterDesign(uint8_t volume = 255, uint8_t ticksPerBeat = 255, uint8_t beatsPerMinute = 255);

// A row of `columns` bytes of 255 (no change everywhere).
inline Row UnchangedRow(int columns) { return Row(static_cast<size_t>(columns), 255); }

}  // namespace zeb
