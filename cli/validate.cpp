// zeb validate: checks module files, printing every problem with its byte
// offset and machine, and warning about parameter values that the machines
// clamp or replace because they have no defined meaning.
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "engine/machine_kind.h"
#include "engine/module_format.h"
#include "engine/validate.h"

namespace zeb::cli {

namespace {

struct ValidateOptions {
  std::vector<std::string> modules;
  bool quiet = false;
};

struct Warning {
  size_t offset;
  int machine;
  std::string message;
};

// What each machine's kind has to say about its parameter values.
std::vector<Warning> Warnings(const std::vector<uint8_t>& m, const ModuleFacts& facts) {
  std::vector<Warning> out;
  for (const SectionFacts& s : facts.sections) {
    const MachineKind* kind = FindMachineKind(s.type);
    if (!kind || !kind->warn) continue;
    std::vector<ParameterWarning> found;
    kind->warn(PatternView{m.data() + s.patternOffset, s.rows, s.trackCount}, found);
    for (const ParameterWarning& w : found)
      out.push_back({s.patternOffset + static_cast<size_t>(w.column) * s.rows + w.row, s.machine,
                     "row " + std::to_string(w.row) + ": " + w.message});
  }
  return out;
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
    const ValidationReport report = ValidateModule(module.bytes);
    for (const ModuleProblem& p : report.problems)
      std::printf("%s: %s\n", path.c_str(), p.Describe(module.bytes).c_str());
    if (!report.Valid()) {
      std::printf("%s: invalid (%zu %s)\n", path.c_str(), report.problems.size(),
                  report.problems.size() == 1 ? "problem" : "problems");
      result = kBadInput;
      continue;
    }
    const std::vector<Warning> warnings = Warnings(module.bytes, report.facts);
    if (!o.quiet)
      for (const Warning& w : warnings)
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
  CLI::App* validate = app.add_subcommand("validate", "Check module files and report every problem");
  validate->add_option("modules", o->modules, "Module files")->required();
  validate->add_flag("-q,--quiet", o->quiet, "Leave out the warnings");
  validate->footer("Prints each problem with its byte offset and machine; warns about parameter values the\n"
                   "machines clamp or replace. Exit status 0 only when every file is valid.");
  validate->callback([o, &exitCode] { exitCode = Validate(*o); });
}

}  // namespace zeb::cli
