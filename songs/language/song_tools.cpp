#include "songs/language/song_tools.h"

#include <cstdio>
#include <vector>

#include "engine/limits.h"
#include "engine/module_format.h"
#include "files/file_kind.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/printable_text.h"

namespace zeb::song {

namespace {
// These are the exit codes each command returns: done, a problem with the input, or an output that
// could not be written.
constexpr int kDone = 0, kBadInput = 1, kIoFailure = 3;

void Say(const std::string& program, const std::string& message) {
  // A message can quote a path or text taken from the input, so it goes through files::Printable
  // before it reaches the terminal.
  const std::string shown = files::Printable(message);
  // An empty program name, as the build gives, prints the message bare, with no "PROGRAM: " in
  // front.
  if (program.empty()) std::fprintf(stderr, "%s\n", shown.c_str());
  else std::fprintf(stderr, "%s: %s\n", program.c_str(), shown.c_str());
}
}  // namespace

void PrintDiagnostics(const std::string& program, const CompileResult& result) {
  // Warnings are printed first and errors last, so the errors end the output.
  for (const Diagnostic& w : result.warnings) Say(program, "warning: " + w.Describe());
  for (const Diagnostic& e : result.errors) Say(program, e.Describe());
}

int BuildSong(const std::string& program, const std::string& songPath, const std::string& modulePath, bool force,
              bool measureLevels) {
  const CompileResult result = CompileSongFile(songPath, {.measureLevels = measureLevels});
  PrintDiagnostics(program, result);
  if (!result.Ok()) {
    // After a failed compile nothing is written. The report ends with the count and the path, e.g.
    // "2 errors; out not written".
    Say(program, std::to_string(result.errors.size()) + (result.errors.size() == 1 ? " error; " : " errors; ") +
                     modulePath + " not written");
    // A file that cannot be opened is an input problem too.
    return kBadInput;
  }
  std::string error;
  // The compile's inputs go with `force`, so a module path that names one of the song's own files
  // is refused rather than overwritten.
  if (!files::WriteWholeFile(modulePath, result.module, {force, result.inputs}, error)) {
    Say(program, error);
    return kIoFailure;
  }
  return kDone;
}

int DecompileToFile(const std::string& program, const std::string& modulePath, const std::string& songPath,
                    const DecompileOptions& options, bool force) {
  // "-" reads the module from /dev/stdin, and messages call it "standard input".
  const bool standardInput = modulePath == "-";
  const std::string name = standardInput ? "standard input" : modulePath;
  files::InputFile module;
  if (!module.Read(standardInput ? "/dev/stdin" : modulePath, kMaxModuleFileBytes, "a module")) {
    Say(program, module.Error(name));
    return kBadInput;
  }
  // The module's file id becomes the one input that the song file may not overwrite.
  return DecompileBytesToFile(program, name, module.Bytes(), {module.Id()}, songPath, options, force);
}

int DecompileBytesToFile(const std::string& program, const std::string& name, std::span<const uint8_t> module,
                         const std::vector<files::FileId>& inputs, const std::string& songPath,
                         const DecompileOptions& options, bool force) {
  std::string text, error;
  if (const files::FileKind kind = files::KindOfFile(module);
      kind != files::FileKind::kModule && kind != files::FileKind::kUnknown && !StartsWithModuleMagic(module)) {
    Say(program,
        kind == files::FileKind::kText
            ? name + ": holds text, not a module: a song needs no decompiling (build it with zeb build)"
            : name + ": this is " + files::DescribeFileKind(kind) + ", not a module; " + files::UseOfFileKind(kind));
    return kBadInput;
  }
  if (!DecompileModule(module, options, text, error)) {
    Say(program, name + ": " + error);
    return kBadInput;
  }
  const files::OutputOptions output{force, inputs};
  // The text is written under the same rule as a build: with `force`, and never over `inputs`.
  if (!files::WriteWholeFile(songPath, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, output, error)) {
    Say(program, error);
    return kIoFailure;
  }
  return kDone;
}

}  // namespace zeb::song
