// SynthMachine: not built yet; writes silence.
#pragma once

#include "dsp/tables.h"
#include "engine/placeholder_machine.h"

namespace zeb {

class SynthMachine final : public PlaceholderMachine {
 public:
  SynthMachine(int32_t rows, const uint8_t* pattern, int trackCount, DspContext&)
      : PlaceholderMachine(rows, pattern, 29 + trackCount, true) {}
};

}  // namespace zeb
