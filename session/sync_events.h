// The moments a host syncs to: the notes a song's machines start, tick by
// tick, read once from the module's patterns, so that a player can say at
// which frame of what it just rendered the kick was struck.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/tempo_map.h"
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

// A moment of the render, at the frame where it is heard.
struct SyncEvent {
  enum class Kind { kNote = 1, kSection = 2, kBar = 3 };
  Kind kind = Kind::kNote;
  int64_t frame = 0;   // of the song
  int32_t offset = 0;  // frames into the buffer it was read into
  int32_t machine = 0;
  int32_t value = 0;  // the note byte, the section's number in tick order, the bar
};

// What a song's moments are made of: its timeline, its note starts by tick
// and its sections by tick.
struct SyncFacts {
  const TempoMap& tempo;
  std::span<const NoteStart> notes;
  std::span<const std::pair<std::string, int64_t>> sectionsByTick;
};

// Appends the moments of a tick: the bar it begins, the sections that start
// there, the notes struck in it; `offset` is where its first frame lies in
// the caller's buffer.
void AppendTickEvents(const SyncFacts& song, int32_t tick, int32_t offset, std::vector<SyncEvent>& out);

// The moments of every tick whose first frame lies in [from, to), offsets
// counted from `from`.
void AppendEventsBetween(const SyncFacts& song, int64_t from, int64_t to, std::vector<SyncEvent>& out);

}  // namespace zeb
