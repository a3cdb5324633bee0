// The decompiler: writes any valid module as a song in the song language,
// such that compiling the song gives the module's bytes back exactly.
//
// It writes what a musician would have: machines named for their roles
// (songs/language/machine_names.h), values at the roundest text that maps to
// their byte, row 0's parameters as 'set' lines less those the language's
// defaults give, a parameter's runs that a ramp writes as that ramp, and the
// other rows cut into blocks (one, two, four or eight bars, whichever takes
// the fewest lines) that become patterns: identical blocks share one
// pattern, blocks that differ only by a transposition of their notes play it
// transposed. A bar line where several machines start to play is a section
// that positions name. Waves are the recipe they were made from where one is
// found (songs/language/recipe_search.h), hex GSM data otherwise.
//
// A song file has a cap (kMaxSongFileBytes) that build holds to; a module
// dense enough that its song would pass it is refused, rather than written
// as a song that does not build.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zeb::song {

struct DecompileOptions {
  bool naturalUnits = true;  // write Hz, ms, % and names; raw bytes otherwise
  int blockRows = 0;         // rows per pattern; 0: the bars that take the fewest lines
};

// Fails with a message for a module that is not valid, or whose song would
// be larger than a song file may be.
bool DecompileModule(std::span<const uint8_t> module, const DecompileOptions& options, std::string& text,
                     std::string& error);

}  // namespace zeb::song
