// The song module compiled into the program.
#pragma once

#include <cstdint>
#include <span>

namespace zeb {

std::span<const uint8_t> EmbeddedModule();

}  // namespace zeb
