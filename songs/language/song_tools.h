// The song commands shared by zeb-songc and the zeb subcommands 'build' and
// 'decompile': each reports on stderr and returns the process exit code
// (0 done, 1 bad input, 3 the output could not be written). An output that
// exists is replaced only with `force`, and one of the inputs never.
#pragma once

#include <string>

#include "songs/language/decompiler.h"

namespace zeb::song {

// Compiles the song (a file or a folder with main.song) into a module file.
// Prints every error and warning; writes nothing unless there is no error.
int BuildSong(const std::string& songPath, const std::string& modulePath, bool force);

// Writes a module file as a song file.
int DecompileToFile(const std::string& modulePath, const std::string& songPath, const DecompileOptions& options,
                    bool force);

}  // namespace zeb::song
