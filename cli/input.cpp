/*
 * Turns a command's input argument into module bytes in a LoadedModule: the embedded song when the
 * path is empty; a compiled song for "-", a folder or a .song name; otherwise the file's bytes.
 * Unless the check is kReadOnly, the bytes are then validated. Every message goes to stderr,
 * prefixed with "zeb <command>:". Later commands use the name, machine names, sections and input
 * ids filled in here.
 */
#include "cli/input.h"

#include <sys/stat.h>

#include <cstdio>

#include "engine/limits.h"
#include "files/file_kind.h"
#include "files/printable_text.h"
#include "renderer/embedded_module.h"
#include "songs/language/compiler.h"
#include "songs/language/song_tools.h"

namespace zeb::cli {

std::string NotAModule(std::span<const uint8_t> bytes) {
  const files::FileKind kind = files::KindOfFile(bytes);
  // Returns empty for modules and unknown files, so the caller prints validation problems instead.
  if (kind == files::FileKind::kModule || kind == files::FileKind::kUnknown) return "";
  if (kind == files::FileKind::kText)
    return "not a module: it holds text (a song file ends in .song, or build it with zeb build)";
  return "this is " + files::DescribeFileKind(kind) + ", not a module or a song; " + files::UseOfFileKind(kind);
}

bool IsSongPath(const std::string& path) {
  if (path == "-") return true;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  // The name must be longer than five characters and end in ".song": "a.song" counts, ".song"
  // alone does not.
  return path.size() > 5 && path.compare(path.size() - 5, 5, ".song") == 0;
}

bool ReadModuleFile(const std::string& path, LoadedModule& module, std::string& error) {
  files::InputFile input;
  // The read is limited to kMaxModuleFileBytes.
  if (!input.Read(path, kMaxModuleFileBytes, "a module")) {
    error = input.Error(path);
    return false;
  }
  module.name = path;
  module.bytes = std::move(input.Bytes());
  // An input id equal to a default FileId is not recorded.
  if (input.Id() != files::FileId{}) module.inputs.push_back(input.Id());
  return true;
}

size_t CompileSong(const std::string& command, const std::string& path, bool warnings, LoadedModule& out,
                   const song::Audition* audition, bool filesOnly) {
  song::CompileResult result = song::CompileSongFile(path, {.audition = audition, .filesOnly = filesOnly});
  // Warnings are dropped before printing when they are not wanted; errors are always printed.
  if (!warnings) result.warnings.clear();
  song::PrintDiagnostics("zeb " + command, result);
  // On failure only the inputs and the refused-audition flag are set, and the error count is
  // returned; 0 means success.
  if (!result.Ok()) {
    out.inputs = std::move(result.inputs);
    out.badOption = result.auditionRefused;
    return result.errors.size();
  }
  // The whole LoadedModule is replaced before the names, sections and inputs are moved in.
  out = LoadedModule{path, std::move(result.module)};
  out.machineNames = std::move(result.machineNames);
  out.sections = std::move(result.sections);
  out.inputs = std::move(result.inputs);
  out.fromSong = true;
  return 0;
}

namespace {

bool CompileInput(const std::string& command, const std::string& path, bool warnings, LoadedModule& out,
                  const song::Audition* audition) {
  const size_t errors = CompileSong(command, path, warnings, out, audition);
  // A name an option gave is no error in the song: the message says it all.
  if (errors > 0 && !out.badOption)
    std::fprintf(stderr, "zeb %s: %zu %s in %s\n", command.c_str(), errors, errors == 1 ? "error" : "errors",
                 files::Printable(path).c_str());
  return errors == 0;
}

}  // namespace

bool LoadInput(const std::string& command, const std::string& path, Check check, LoadedModule& out, bool quiet,
               const song::Audition* audition) {
  // Cleared first, so nothing from an earlier load remains.
  out = LoadedModule{};
  if (path.empty()) {
    const auto embedded = EmbeddedModule();
    out.name = "embedded song";
    out.bytes.assign(embedded.begin(), embedded.end());
  } else if (IsSongPath(path)) {
    // Warnings appear only when not quiet and when the input is going to be checked.
    if (!CompileInput(command, path, !quiet && check != Check::kReadOnly, out, audition)) return false;
  } else if (std::string error; !ReadModuleFile(path, out, error)) {
    std::fprintf(stderr, "zeb %s: %s\n", command.c_str(), files::Printable(error).c_str());
    return false;
  }
  if (check == Check::kReadOnly) return true;
  out.report = ValidateModule(out.bytes);
  if (out.report.Valid()) return true;
  // A file of another kind gets one message saying what it is, rather than a list of module
  // problems.
  if (const std::string other = NotAModule(out.bytes); !other.empty()) {
    std::fprintf(stderr, "zeb %s: %s: %s\n", command.c_str(), files::Printable(out.name).c_str(), other.c_str());
    return false;
  }
  for (const ModuleProblem& p : out.report.problems) {
    std::fprintf(stderr, "zeb %s: %s: %s\n", command.c_str(), files::Printable(out.name).c_str(),
                 p.Describe(out.bytes).c_str());
    // kValidate prints only the first problem; any other check here prints them all.
    if (check == Check::kValidate) break;
  }
  return false;
}

}  // namespace zeb::cli
