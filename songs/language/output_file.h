// Writes an output file whole or not at all: the bytes go to a temporary
// file beside the target, which is renamed over it only once complete.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zeb::song {

// Fails with a message (and leaves no file behind) when the folder cannot
// be written or the write or rename fails.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& error);

}  // namespace zeb::song
