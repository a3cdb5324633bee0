#include "songs/language/song_tools.h"

#include <cstdio>
#include <vector>

#include "engine/limits.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "songs/language/compiler.h"

namespace zeb::song {

namespace {
constexpr int kDone = 0, kBadInput = 1, kIoFailure = 3;
}

int BuildSong(const std::string& songPath, const std::string& modulePath, bool force) {
  const CompileResult result = CompileSongFile(songPath);
  for (const Diagnostic& w : result.warnings) std::fprintf(stderr, "%s\n", ("warning: " + w.Describe()).c_str());
  for (const Diagnostic& e : result.errors) std::fprintf(stderr, "%s\n", e.Describe().c_str());
  if (!result.Ok()) {
    std::fprintf(stderr, "%zu %s; %s not written\n", result.errors.size(),
                 result.errors.size() == 1 ? "error" : "errors", modulePath.c_str());
    // A file that cannot be opened is an input problem too.
    return kBadInput;
  }
  std::string error;
  if (!files::WriteWholeFile(modulePath, result.module, {force, result.inputs}, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kIoFailure;
  }
  return kDone;
}

int DecompileToFile(const std::string& modulePath, const std::string& songPath, const DecompileOptions& options,
                    bool force) {
  files::InputFile module;
  if (!module.Read(modulePath, kMaxModuleFileBytes, "a module")) {
    std::fprintf(stderr, "%s\n", module.Error(modulePath).c_str());
    return kBadInput;
  }
  std::string text, error;
  if (!DecompileModule(module.Bytes(), options, text, error)) {
    std::fprintf(stderr, "%s: %s\n", modulePath.c_str(), error.c_str());
    return kBadInput;
  }
  const files::OutputOptions output{force, {module.Id()}};
  if (!files::WriteWholeFile(songPath, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, output, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kIoFailure;
  }
  return kDone;
}

}  // namespace zeb::song
