// The decompiler: writes any valid module as a song in the song language,
// such that compiling the song gives the module's bytes back exactly.
//
// Machines are named by kind and index ("synth5"), the first row of each
// becomes 'set' lines, and the other rows are cut into blocks (16 beats'
// worth by default: 64 rows at four ticks per beat) that become patterns:
// identical blocks share one pattern, blocks that differ only by a
// transposition of their notes play it transposed. GSM waves are written as
// hex data, one 65-byte block a line.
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
  int blockRows = 0;         // rows per pattern; 0: 16 x the song's ticks per beat
};

// Fails with a message for a module that is not valid, or whose song would
// be larger than a song file may be.
bool DecompileModule(std::span<const uint8_t> module, const DecompileOptions& options, std::string& text,
                     std::string& error);

}  // namespace zeb::song
