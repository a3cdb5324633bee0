// zeb import: a standard MIDI file as a song in the song language.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli/commands.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "songs/language/compiler.h"
#include "songs/language/midi_import.h"

namespace zeb::cli {

namespace {

struct ImportOptions {
  std::string midi, song;
  bool force = false;
  // Checked to lie from 1 to 255 when given on the command line.
  int ticksPerBeat = 4;
};

// Reads, parses and converts the MIDI file, compiles the result as a check, and only then writes
// the song text.
int Import(const ImportOptions& o) {
  files::InputFile input;
  // The read is limited to kMaxMidiFileBytes.
  if (!input.Read(o.midi, midi::kMaxMidiFileBytes, "a MIDI file"))
    return Fail("import", kBadInput, input.Error(o.midi));
  midi::MidiFile file;
  std::string error;
  if (!midi::ReadMidiFile(input.Bytes(), file, error)) return Fail("import", kBadInput, o.midi + ": " + error);
  midi::ImportResult result;
  // The converter gets the ticks per beat and the MIDI file's name without its folders, e.g.
  // "tune.mid" for "songs/tune.mid".
  const midi::ImportOptions options{o.ticksPerBeat, std::filesystem::path(o.midi).filename().string()};
  if (!midi::ImportMidi(file, options, result, error)) return Fail("import", kBadInput, o.midi + ": " + error);
  // Warnings are printed and the import goes on.
  for (const std::string& w : result.warnings) Say("import", "warning: " + w);
  // What is written builds: a song the compiler refuses is a fault of the
  // import, said as such, and nothing is written.
  const song::CompileResult built = song::CompileSong(result.song, o.song, ".");
  if (!built.Ok()) {
    // Every compiler error is printed before the single failure message.
    for (const song::Diagnostic& e : built.errors) std::fprintf(stderr, "zeb import: %s\n", e.Describe().c_str());
    return Fail("import", kBadInput, o.midi + ": the song made of it does not build; " + o.song + " not written");
  }
  // The write gets the force flag and the MIDI file's id.
  const files::OutputOptions output{o.force, {input.Id()}};
  // Views the song text as bytes for the writer, without copying it.
  const std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(result.song.data()), result.song.size());
  if (!files::WriteWholeFile(o.song, text, output, error)) return Fail("import", kIoFailure, error);
  return kSuccess;
}

}  // namespace

void AddImportCommand(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<ImportOptions>();
  // Options are held by a shared pointer so the callback can read them after this function
  // returns. exitCode is set only when the callback runs.
  CLI::App* import = app.add_subcommand("import", "Write a standard MIDI file as a song");
  import->add_option("midi", o->midi, "Standard MIDI file, type 0 or 1")->required();
  import->add_option("-o,--output", o->song, "Song file to write")->required();
  import->add_flag("-f,--force", o->force, "Overwrite an existing output file");
  import->add_option("--ticks-per-beat", o->ticksPerBeat, "The song's ticks per beat (default 4: sixteenth notes)")
      ->check(WholeNumber(1, 255));
  import->footer(
      "Each track's channels become synths (a preset by General MIDI program family) or, channel 10, a sampler "
      "drum kit; notes land on the nearest tick, tempo changes in the master, markers as sections.");
  import->callback([o, &exitCode] { exitCode = Import(*o);
});
}  // namespace zeb::cli

}  // namespace zeb::cli
