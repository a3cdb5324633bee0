// zeb validate: checks module files, printing every problem with its byte
// offset and machine, and warning about parameter values that the machines
// clamp or replace because they have no defined meaning.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "cli/commands.h"
#include "cli/input.h"
#include "engine/module_format.h"
#include "engine/module_warnings.h"
#include "engine/validate.h"
#include "files/printable_text.h"
#include "songs/language/compiler.h"
#include "songs/language/song_tools.h"

namespace zeb::cli {

namespace {

// Filled by the parser in AddValidateCommand and read once by Validate. quiet drops only the
// warning lines; the valid and invalid verdicts still print.
struct ValidateOptions {
  std::vector<std::string> modules;
  bool quiet = false;
};

// Builds a ModuleProblem with an empty message only to reuse how its Describe formats an offset
// and a machine.
std::string Where(const std::vector<uint8_t>& m, size_t offset, int machine) {
  return ModuleProblem{offset, machine, ""}.Describe(m);
}

// A song is compiled as zeb build compiles it, and warned about in its own
// terms: the warnings are build's, to the word.
int ValidateSong(const ValidateOptions& o, const std::string& path) {
  // measureLevels is set here just as it is for ModuleWarnings below, so songs and modules get the
  // same kinds of warning.
  song::CompileResult result = song::CompileSongFile(path, {.measureLevels = true});
  const std::string shown = files::Printable(path);
  if (!result.Ok()) {
    song::PrintDiagnostics("zeb validate", result);
    std::fprintf(stderr, "zeb validate: %zu %s in %s\n", result.errors.size(),
                 result.errors.size() == 1 ? "error" : "errors", shown.c_str());
    return kBadInput;
  }
  if (!o.quiet)
    for (const song::Diagnostic& w : result.warnings)
      std::printf("%s\n", song::Diagnostic{w.file, w.line, w.column, "warning: " + w.message}.Describe().c_str());
  std::printf("%s: valid", shown.c_str());
  const size_t n = result.warnings.size();
  if (n > 0) std::printf(" (%zu %s)", n, n == 1 ? "warning" : "warnings");
  std::printf("\n");
  return kSuccess;
}

int Validate(const ValidateOptions& o) {
  int result = kSuccess;
  for (const std::string& path : o.modules) {
    // Songs skip LoadInput and the module checks. A failed song only marks the overall result, and
    // the loop goes on, so every path is checked.
    if (IsSongPath(path)) {
      if (ValidateSong(o, path) != kSuccess) result = kBadInput;
      continue;
    }
    LoadedModule module;
    // Read with Check::kReadOnly; the validating is done below, where every problem is printed.
    if (!LoadInput("validate", path, Check::kReadOnly, module)) {
      result = kBadInput;
      continue;
    }
    const std::string shown = files::Printable(path);
    // A file without the magic bytes goes on to validation when NotAModule returns empty; only a
    // nonempty verdict ends this file's checks.
    if (const std::string notModule = StartsWithModuleMagic(module.bytes) ? "" : NotAModule(module.bytes);
        !notModule.empty()) {
      std::printf("%s: %s\n", shown.c_str(), notModule.c_str());
      result = kBadInput;
      continue;
    }
    const ValidationReport report = ValidateModule(module.bytes);
    for (const ModuleProblem& p : report.problems)
      std::printf("%s: %s\n", shown.c_str(), p.Describe(module.bytes).c_str());
    if (!report.Valid()) {
      std::printf("%s: invalid (%zu %s)\n", shown.c_str(), report.problems.size(),
                  report.problems.size() == 1 ? "problem" : "problems");
      result = kBadInput;
      continue;
    }
    // Warnings are computed only for a valid module, from the facts its validation gathered.
    std::vector<ModuleWarning> warnings = ModuleWarnings(module.bytes, report.facts, {.measureLevels = true});
    if (!StartsWithModuleMagic(module.bytes))
      warnings.insert(warnings.begin(), {0, -1, -1, "the magic bytes are not ZEQ and a zero byte"});
    if (!o.quiet)
      for (const ModuleWarning& w : warnings)
        std::printf("%s: %swarning: %s\n", shown.c_str(), Where(module.bytes, w.offset, w.machine).c_str(),
                    w.message.c_str());
    // Even with --quiet the verdict carries the count, e.g. "valid (2 warnings)".
    std::printf("%s: valid", shown.c_str());
    if (!warnings.empty()) std::printf(" (%zu %s)", warnings.size(), warnings.size() == 1 ? "warning" : "warnings");
    std::printf("\n");
  }
  // kBadInput when any file failed, else kSuccess; one bad file does not stop the others.
  return result;
}

}  // namespace

void AddValidateCommand(CLI::App& app, int& exitCode) {
  // Shared so that the callback, which runs after this function returns, still has the options the
  // parser wrote into.
  auto o = std::make_shared<ValidateOptions>();
  CLI::App* validate = app.add_subcommand("validate", "Check modules or songs and report every problem");
  validate->add_option("modules", o->modules, "Module files, song files or song folders")->required();
  validate->add_flag("-q,--quiet", o->quiet, "Leave out the warnings");
  validate->footer(
      "Prints each problem with its byte offset and machine. Warns about generators never heard,\n"
      "connections never carried, effect parameters no row sets, values the machines clamp or replace,\n"
      "and (from a render) a song that clips, naming the machines that carry its peak. A song is\n"
      "compiled first and warned about as zeb build warns. Exit status 0 only when every file is valid.");
  // exitCode is captured by reference, so it must outlive the parse that runs this callback.
  validate->callback([o, &exitCode] { exitCode = Validate(*o); });
}

}  // namespace zeb::cli
