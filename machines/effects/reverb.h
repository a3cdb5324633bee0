// ReverbMachine: not built yet; passes its input through.
#pragma once

#include "engine/placeholder_machine.h"

namespace zeb {

class ReverbMachine final : public PlaceholderMachine {
 public:
  ReverbMachine(int32_t rows, const uint8_t* pattern) : PlaceholderMachine(rows, pattern, 5, false) {}
};

}  // namespace zeb
