// DelayMachine: not built yet; passes its input through.
#pragma once

#include "engine/placeholder_machine.h"

namespace zeb {

class DelayMachine final : public PlaceholderMachine {
 public:
  DelayMachine(int32_t rows, const uint8_t* pattern) : PlaceholderMachine(rows, pattern, 10, false) {}
};

}  // namespace zeb
