// Fuzz target: the MIDI reader and the import on arbitrary bytes.
//
// Whatever the bytes, the reader refuses them with a byte offset or reads
// them; what it reads imports into a song or is refused with a message; and
// every song the import writes builds, unless it is too large for the
// engine's memory, which is the one refusal a build of it may give.
//
// Dictionary: midi.dict

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "songs/language/compiler.h"
#include "songs/language/midi_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zeb::midi::MidiFile file;
  std::string error;
  if (!zeb::midi::ReadMidiFile(std::span<const uint8_t>(data, size), file, error)) {
    if (error.rfind("byte ", 0) != 0) std::abort();
    return 0;
  }
  zeb::midi::ImportOptions options;
  // Rendering every input to measure its gain would spend the run there.
  options.measureGain = false;
  zeb::midi::ImportResult result;
  if (!zeb::midi::ImportMidi(file, options, result, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  const zeb::song::CompileResult built = zeb::song::CompileSong(result.song, "fuzz.song", "/nonexistent-zeb-fuzz");
  for (const zeb::song::Diagnostic& e : built.errors)
    if (e.message.find("bytes a module may use") == std::string::npos) std::abort();
  return 0;
}
