#include "cli/song_input.h"

#include <sys/stat.h>

#include <cstdio>

#include "cli/commands.h"
#include "engine/validate.h"
#include "renderer/embedded_module.h"
#include "songs/language/compiler.h"

namespace zeb::cli {

namespace {

void Say(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "zeb %s: %s\n", command.c_str(), message.c_str());
}

}  // namespace

bool IsSongPath(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  return path.size() > 5 && path.compare(path.size() - 5, 5, ".song") == 0;
}

size_t CompileSongInput(const std::string& path, const std::string& command, SongInput& input, bool showWarnings) {
  const song::CompileResult result = song::CompileSongFile(path);
  if (showWarnings)
    for (const song::Diagnostic& w : result.warnings) Say(command, "warning: " + w.Describe());
  for (const song::Diagnostic& e : result.errors) Say(command, e.Describe());
  if (!result.Ok()) return result.errors.size();
  input.name = path;
  input.module = result.module;
  input.sections = result.sections;
  input.songFile = song::SongFilePath(path);
  return 0;
}

int LoadSongInput(const std::string& path, const std::string& command, SongInput& input) {
  if (IsSongPath(path)) {
    const size_t errors = CompileSongInput(path, command, input, true);
    if (errors == 0) return kSuccess;
    Say(command, std::to_string(errors) + (errors == 1 ? " error" : " errors") + " in " + song::SongFilePath(path));
    return kBadInput;
  }
  LoadedModule module{"embedded song", {}};
  std::string error;
  if (path.empty()) {
    const auto embedded = EmbeddedModule();
    module.bytes.assign(embedded.begin(), embedded.end());
  } else if (!ReadModuleFile(path, module, error)) {
    Say(command, error);
    return kBadInput;
  }
  const ValidationReport report = ValidateModule(module.bytes);
  if (!report.Valid()) {
    Say(command, module.name + ": " + report.problems.front().Describe(module.bytes));
    return kBadInput;
  }
  input = {module.name, std::move(module.bytes), {}, {}};
  return kSuccess;
}

}  // namespace zeb::cli
