// The song commands shared by zeb-songc and the zeb subcommands 'build' and
// 'decompile': each reports on stderr and returns the process exit code
// (0 done, 1 bad input, 3 the output could not be written). An output that
// exists is replaced only with `force`, and one of the inputs never.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/input_file.h"

#include "songs/language/compiler.h"
#include "songs/language/decompiler.h"

namespace zeb::song {

// Prints a compile's warnings and errors on standard error, one a line,
// each after "PROGRAM: " (zeb-songc, run by the build, gives "").
void PrintDiagnostics(const std::string& program, const CompileResult& result);

// Compiles the song (a file or a folder with main.song) into a module file.
// Prints every error and warning; writes nothing unless there is no error.
// `program` starts every message ("zeb build"). `measureLevels` renders the
// song to warn where it clips.
int BuildSong(const std::string& program, const std::string& songPath, const std::string& modulePath, bool force,
              bool measureLevels = true);

// Writes a module file as a song file.
int DecompileToFile(const std::string& program, const std::string& modulePath, const std::string& songPath,
                    const DecompileOptions& options, bool force);
// The same for a module in memory, called `name` in messages; `inputs` are
// never written over.
int DecompileBytesToFile(const std::string& program, const std::string& name, std::span<const uint8_t> module,
                         const std::vector<files::FileId>& inputs, const std::string& songPath,
                         const DecompileOptions& options, bool force);

}  // namespace zeb::song
