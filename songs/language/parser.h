// The song language's second step: lines of tokens into the song's
// statements, each checked on its own (its words, counts and numbers).
#pragma once

#include <vector>

#include "songs/language/syntax.h"

namespace zeb::song {

// The song the lines declare. The lines must outlive it: its places point
// into them.
SongDef Parse(const std::vector<Line>& lines, Diagnostics& diagnostics);

}  // namespace zeb::song
