// EqualizerMachine: not built yet; passes its input through.
#pragma once

#include "engine/placeholder_machine.h"

namespace zeb {

class EqualizerMachine final : public PlaceholderMachine {
 public:
  EqualizerMachine(int32_t rows, const uint8_t* pattern) : PlaceholderMachine(rows, pattern, 9, false) {}
};

}  // namespace zeb
