/*
 * Two ways of filling a SongInput: CompileSongInput compiles a song file and returns its error
 * count, and LoadSongInput goes through LoadInput with validation and returns an exit code. Both
 * assign input only on success, moving bytes and sections out of their temporaries.
 */
#include "cli/song_input.h"

#include "cli/commands.h"
#include "songs/language/compiler.h"
#include "songs/language/song_tools.h"

namespace zeb::cli {

size_t CompileSongInput(const std::string& path, const std::string& command, SongInput& input, bool showWarnings) {
  song::CompileResult result = song::CompileSongFile(path);
  // Warnings are cleared before printing, so PrintDiagnostics then shows errors only.
  if (!showWarnings) result.warnings.clear();
  song::PrintDiagnostics("zeb " + command, result);
  if (!result.Ok()) return result.errors.size();
  input = {path, std::move(result.module), std::move(result.sections), song::SongFilePath(path)};
  return 0;
}

int LoadSongInput(const std::string& path, const std::string& command, SongInput& input) {
  LoadedModule loaded;
  if (!LoadInput(command, path, Check::kValidate, loaded)) return kBadInput;
  input = {std::move(loaded.name), std::move(loaded.bytes), std::move(loaded.sections),
           loaded.fromSong ? song::SongFilePath(path) : std::string()};
  return kSuccess;
}

}  // namespace zeb::cli
