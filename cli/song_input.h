// What play (and in time the other commands) reads: a module file, the
// embedded song, or a song in the song language (a .song file, or a folder
// holding main.song) compiled on the fly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/positions.h"

namespace zeb::cli {

struct SongInput {
  std::string name;             // the path, or "embedded song"
  std::vector<uint8_t> module;  // valid
  SectionTable sections;        // only a song has them
  std::string songFile;         // the file a song was compiled from, else empty
};

// True for a path that names a song rather than a module.
bool IsSongPath(const std::string& path);

// Reads a module (the embedded song for an empty path) or compiles a song;
// prints what is wrong, each line starting with "zeb COMMAND: ", and
// returns the exit code: kSuccess, or kBadInput.
int LoadSongInput(const std::string& path, const std::string& command, SongInput& input);

// Compiles a song; prints its errors (and, when asked, its warnings) as
// LoadSongInput does, and returns how many errors there were: input is
// replaced only when there were none.
size_t CompileSongInput(const std::string& path, const std::string& command, SongInput& input, bool showWarnings);

}  // namespace zeb::cli
