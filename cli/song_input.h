// What play keeps of its input (see cli/input.h): the module, a song's
// sections, and the song file a watch recompiles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/input.h"
#include "cli/positions.h"

namespace zeb::cli {

struct SongInput {
  std::string name;             // the path, or "embedded song"
  std::vector<uint8_t> module;  // valid
  SectionTable sections;        // only a song has them
  std::string songFile;         // the file a song was compiled from, else empty
};

// Reads a module (the embedded song for an empty path) or compiles a song;
// prints what is wrong, each line starting with "zeb COMMAND: ", and
// returns the exit code: kSuccess, or kBadInput.
int LoadSongInput(const std::string& path, const std::string& command, SongInput& input);

// Compiles a song; prints its errors (and, when asked, its warnings) as
// LoadSongInput does, and returns how many errors there were: input is
// replaced only when there were none.
size_t CompileSongInput(const std::string& path, const std::string& command, SongInput& input, bool showWarnings);

}  // namespace zeb::cli
