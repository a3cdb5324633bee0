// Module validation: every module, the embedded one included, is checked
// before it is loaded. The loader itself trusts its input completely; this is
// the only place where the bytes of a module are bounds-checked.
#pragma once

#include <cstdint>
#include <span>

#include "engine/module_facts.h"

namespace zeb {

// Checks the structure of a module; an empty problem list means LoadSong may
// read it. Stops at the first problem that makes the rest unreadable.
ValidationReport ValidateModule(std::span<const uint8_t> module);

}  // namespace zeb
