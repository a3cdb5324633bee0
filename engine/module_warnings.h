// What a valid module does that its author most likely did not mean: a
// generator never heard, a connection the mixer never carries, an effect
// running on parameters no row has set, the values each kind clamps or
// replaces, and (measured from a render) a song that clips. `zeb validate`
// and `zeb build` both report this one list: validate with byte offsets,
// build in the song's own terms.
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
  int connection = -1;  // the connection it concerns, by index
};

struct WarningOptions {
  // Render the song to find whether it clips (about 3 s for the embedded
  // song's four minutes on two cores).
  bool measureLevels = false;
  // The machines' names by index, for messages ("'lead'" for "machine 5").
  std::span<const std::string> machineNames = {};
};

// The warnings of a module that passed validation.
std::vector<ModuleWarning> ModuleWarnings(std::span<const uint8_t> module, const ModuleFacts& facts,
                                          const WarningOptions& options = {});

}  // namespace zeb
