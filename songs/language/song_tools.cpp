#include "songs/language/song_tools.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "songs/language/compiler.h"
#include "songs/language/output_file.h"

namespace zeb::song {

namespace {
constexpr int kDone = 0, kBadInput = 1, kIoFailure = 3;
}

int BuildSong(const std::string& songPath, const std::string& modulePath) {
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
  if (!WriteFileAtomically(modulePath, result.module, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kIoFailure;
  }
  return kDone;
}

int DecompileToFile(const std::string& modulePath, const std::string& songPath, const DecompileOptions& options) {
  std::ifstream in(modulePath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s: %s\n", modulePath.c_str(), std::strerror(errno));
    return kBadInput;
  }
  const std::vector<uint8_t> module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text, error;
  if (!DecompileModule(module, options, text, error)) {
    std::fprintf(stderr, "%s: %s\n", modulePath.c_str(), error.c_str());
    return kBadInput;
  }
  if (!WriteFileAtomically(songPath, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kIoFailure;
  }
  return kDone;
}

}  // namespace zeb::song
