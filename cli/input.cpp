#include "cli/input.h"

#include <cstdio>

#include "engine/limits.h"
#include "renderer/embedded_module.h"

namespace zeb::cli {

bool ReadModuleFile(const std::string& path, LoadedModule& module, std::string& error) {
  files::InputFile input;
  if (!input.Read(path, kMaxModuleFileBytes, "a module")) {
    error = input.Error(path);
    return false;
  }
  module.name = path;
  module.bytes = std::move(input.Bytes());
  if (input.Id() != files::FileId{}) module.inputs.push_back(input.Id());
  return true;
}

bool LoadInput(const std::string& command, const std::string& path, Check check, LoadedModule& out) {
  out = LoadedModule{};
  if (path.empty()) {
    const auto embedded = EmbeddedModule();
    out.name = "embedded song";
    out.bytes.assign(embedded.begin(), embedded.end());
  } else if (std::string error; !ReadModuleFile(path, out, error)) {
    std::fprintf(stderr, "zeb %s: %s\n", command.c_str(), error.c_str());
    return false;
  }
  if (check == Check::kReadOnly) return true;
  out.report = ValidateModule(out.bytes);
  if (out.report.Valid()) return true;
  for (const ModuleProblem& p : out.report.problems) {
    std::fprintf(stderr, "zeb %s: %s: %s\n", command.c_str(), out.name.c_str(), p.Describe(out.bytes).c_str());
    if (check == Check::kValidate) break;
  }
  return false;
}

}  // namespace zeb::cli
