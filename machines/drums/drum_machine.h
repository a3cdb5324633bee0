// DrumMachine: not built yet; writes silence.
#pragma once

#include "dsp/tables.h"
#include "engine/placeholder_machine.h"

namespace zeb {

class DrumMachine final : public PlaceholderMachine {
 public:
  DrumMachine(int32_t rows, const uint8_t* pattern, DspContext&) : PlaceholderMachine(rows, pattern, 17, true) {}
};

}  // namespace zeb
