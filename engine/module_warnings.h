// What a valid module does that its author most likely did not mean: a
// generator never heard, a connection the mixer never carries, a note played
// louder than its wave, an effect running on parameters no row has set, and
// the values each kind clamps or replaces. `zeb validate` reports them with
// their byte offsets, `zeb build` in the song's own terms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/validate.h"

namespace zeb {

struct ModuleWarning {
  size_t offset = 0;  // the byte it concerns
  int machine = -1;   // -1: the module as a whole
  int32_t row = -1;   // the row it concerns, -1 for none
  std::string message;
};

// The warnings of a module that passed validation. Connections whose
// destination runs first are left out with `connectionOrder` false (the
// song compiler points at their lines itself).
std::vector<ModuleWarning> ModuleWarnings(std::span<const uint8_t> module, const ModuleFacts& facts,
                                          bool connectionOrder = true);

}  // namespace zeb
