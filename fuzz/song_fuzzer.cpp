// Fuzz target: the song-language compiler on arbitrary text.
//
// Whatever the text, the compiler answers with errors (each with a line and
// column inside the text) or with a module, never both; and a module it
// produces always passes validation.
//
// Dictionary: song.dict

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/validate.h"
#include "songs/language/compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Wave files are looked up in a folder that does not exist, so no input can
  // make the compiler open a file of this machine.
  const zeb::song::CompileResult result = zeb::song::CompileSong(text, "fuzz.song", "/nonexistent-zeb-fuzz-folder");
  if (!result.Ok()) {
    if (!result.module.empty()) std::abort();
    for (const zeb::song::Diagnostic& e : result.errors)
      if (e.line < 0 || e.column < 0) std::abort();
    return 0;
  }
  if (!zeb::ValidateModule(result.module).Valid()) std::abort();
  return 0;
}
