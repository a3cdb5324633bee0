// Auditioning one pattern: the song reduced to that pattern of that machine,
// played from tick 0 for the pattern's rows, through the machine's effects
// as the song wires them. Every machine keeps its settings (`set`); what is
// placed in time (`play`, `at`, `ramp`, sections) goes, and the other
// machines play nothing. The song file is not touched.
#pragma once

#include <string>

#include "songs/language/diagnostics.h"
#include "songs/language/syntax.h"

namespace zeb::song {

struct Audition {
  std::string machine;  // its name in the song
  std::string pattern;  // one of its patterns
};

// Reduces a parsed song as above; errors name what is missing and what
// there is. `at` is where the request came from, for the messages.
void ReduceToAudition(SongDef& song, const Audition& audition, Diagnostics& diagnostics);

}  // namespace zeb::song
