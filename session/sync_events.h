// The moments a host syncs to: the notes a song's machines start, tick by
// tick, read once from the module's patterns, so that a player can say at
// which frame of what it just rendered the kick was struck.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/validate.h"

namespace zeb {

struct NoteStart {
  int32_t tick = 0;
  int32_t machine = 0;
  uint8_t value = 0;  // the note byte, or a drum layer's trigger byte
  bool operator==(const NoteStart&) const = default;
};

// Every note or trigger that a generator's rows start inside its activity
// window and the song, by tick, then machine, then column; a value struck
// twice in one row by one machine (two tracks) counts once.
std::vector<NoteStart> NoteStarts(std::span<const uint8_t> module, const ModuleFacts& facts);

}  // namespace zeb
