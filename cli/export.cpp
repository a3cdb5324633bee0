// zeb export: a song's or a module's notes as a standard MIDI file.
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "files/output_file.h"
#include "songs/language/midi_export.h"

namespace zeb::cli {

namespace {

struct ExportOptions {
  std::string input, midi;
  bool force = false;
};

// Loads, converts, then writes, and returns at the first failure: kBadInput for the input or the
// conversion, kIoFailure for the write. No MIDI file is written unless the conversion succeeded.
int Export(const ExportOptions& o) {
  LoadedModule module;
  // kValidate makes LoadInput print only the first module problem before refusing the input.
  if (!LoadInput("export", o.input, Check::kValidate, module)) return kBadInput;
  // Gathers the loaded module's bytes, validation facts, machine names and sections for the
  // converter.
  const midi::ExportSource source{module.bytes, &module.report.facts, module.machineNames, module.sections};
  midi::MidiFile file;
  std::vector<std::string> warnings;
  std::string error;
  if (!midi::ExportMidi(source, file, warnings, error)) return Fail("export", kBadInput, module.name + ": " + error);
  // Warnings are printed but do not stop the export.
  for (const std::string& w : warnings) Say("export", "warning: " + w);
  const std::vector<uint8_t> bytes = midi::WriteMidiFile(file);
  // The write gets the force flag and the ids of the files the input was read from.
  if (!files::WriteWholeFile(o.midi, bytes, {o.force, module.inputs}, error)) return Fail("export", kIoFailure, error);
  return kSuccess;
}

}  // namespace

void AddExportCommand(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<ExportOptions>();
  CLI::App* exporter = app.add_subcommand("export", "Write a song's notes as a standard MIDI file");
  exporter->add_option("input", o->input, "Module, song file or song folder (default: the embedded song)");
  exporter->add_option("-o,--output", o->midi, "MIDI file to write (type 1)")->required();
  exporter->add_flag("-f,--force", o->force, "Overwrite an existing output file");
  exporter->footer(
      "A track per synth and sampler, named after the machine; the tempo map and the sections as markers in the "
      "first track. Samplers play on channel 10 as the import's drum kit numbers their waves.");
  exporter->callback([o, &exitCode] { exitCode = Export(*o); });
}

}  // namespace zeb::cli
