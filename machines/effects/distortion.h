// DistortionMachine: not built yet; passes its input through.
#pragma once

#include "engine/placeholder_machine.h"

namespace zeb {

class DistortionMachine final : public PlaceholderMachine {
 public:
  DistortionMachine(int32_t rows, const uint8_t* pattern) : PlaceholderMachine(rows, pattern, 3, false) {}
};

}  // namespace zeb
