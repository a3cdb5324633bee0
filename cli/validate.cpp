// zeb validate: checks module files, printing every problem with its byte
// offset and machine, and warning about parameter values that the machines
// clamp or replace because they have no defined meaning.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "cli/commands.h"
#include "engine/module_format.h"
#include "engine/module_warnings.h"
#include "engine/validate.h"

namespace zeb::cli {

namespace {

struct ValidateOptions {
  std::vector<std::string> modules;
  bool quiet = false;
};

// A module starts with its magic bytes (a song may choose others); a file
// without them that reads as text is most likely a song.
std::optional<std::string> NotAModule(const std::vector<uint8_t>& m) {
  if (StartsWithModuleMagic(m)) return std::nullopt;
  const size_t n = std::min<size_t>(m.size(), 512);
  const bool text = n > 0 && std::all_of(m.begin(), m.begin() + n, [](uint8_t c) {
                      return c == '\n' || c == '\r' || c == '\t' || (c >= 32 && c < 127) || c >= 128;
                    });
  if (text) return std::string("not a module: it holds text (a song file ends in .song, or build it with zeb build)");
  return std::nullopt;
}

std::string Where(const std::vector<uint8_t>& m, size_t offset, int machine) {
  return ModuleProblem{offset, machine, ""}.Describe(m);
}

int Validate(const ValidateOptions& o) {
  int result = kSuccess;
  for (const std::string& path : o.modules) {
    LoadedModule module;
    if (!LoadInput("validate", path, Check::kReadOnly, module)) {
      result = kBadInput;
      continue;
    }
    if (const auto notModule = NotAModule(module.bytes)) {
      std::printf("%s: %s\n", path.c_str(), notModule->c_str());
      result = kBadInput;
      continue;
    }
    const ValidationReport report = ValidateModule(module.bytes);
    for (const ModuleProblem& p : report.problems)
      std::printf("%s: %s\n", path.c_str(), p.Describe(module.bytes).c_str());
    if (!report.Valid()) {
      std::printf("%s: invalid (%zu %s)\n", path.c_str(), report.problems.size(),
                  report.problems.size() == 1 ? "problem" : "problems");
      result = kBadInput;
      continue;
    }
    std::vector<ModuleWarning> warnings = ModuleWarnings(module.bytes, report.facts);
    if (!StartsWithModuleMagic(module.bytes))
      warnings.insert(warnings.begin(), {0, -1, -1, "the magic bytes are not ZEQ and a zero byte"});
    if (!o.quiet)
      for (const ModuleWarning& w : warnings)
        std::printf("%s: %swarning: %s\n", path.c_str(), Where(module.bytes, w.offset, w.machine).c_str(),
                    w.message.c_str());
    std::printf("%s: valid", path.c_str());
    if (!warnings.empty()) std::printf(" (%zu %s)", warnings.size(), warnings.size() == 1 ? "warning" : "warnings");
    std::printf("\n");
  }
  return result;
}

}  // namespace

void AddValidateCommand(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<ValidateOptions>();
  CLI::App* validate = app.add_subcommand("validate", "Check modules or songs and report every problem");
  validate->add_option("modules", o->modules, "Module files, song files or song folders")->required();
  validate->add_flag("-q,--quiet", o->quiet, "Leave out the warnings");
  validate->footer(
      "Prints each problem with its byte offset and machine. Warns about generators never heard,\n"
      "connections never carried, notes above 100 %, effect parameters no row sets, and values the\n"
      "machines clamp or replace. A song is compiled first. Exit status 0 only when every file is valid.");
  validate->callback([o, &exitCode] { exitCode = Validate(*o); });
}

}  // namespace zeb::cli
