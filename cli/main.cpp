// zeb: the command-line toolkit for module files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cli/commands.h"
#include "engine/limits.h"

namespace zeb::cli {

bool ReadModuleFile(const std::string& path, LoadedModule& module, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  module.name = path;
  module.bytes.clear();
  const std::string tooLarge = path + " is larger than the " + std::to_string(kMaxModuleFileBytes) +
                               " bytes a module may have";
  std::error_code unknown;
  const auto size = std::filesystem::file_size(path, unknown);
  if (!unknown) {
    if (size > kMaxModuleFileBytes) {
      error = tooLarge;
      return false;
    }
    module.bytes.reserve(size);
  }
  // Read in pieces and never more than a module may hold plus one piece: the
  // path may name a pipe or a device of any length.
  char piece[1 << 16];
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    module.bytes.insert(module.bytes.end(), piece, piece + in.gcount());
    if (module.bytes.size() > kMaxModuleFileBytes) {
      error = tooLarge;
      module.bytes = {};
      return false;
    }
  }
  if (in.bad()) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace zeb::cli

int main(int argc, char** argv) {
  CLI::App app{"zeb: render, inspect and check song modules of the zeb synthesizer"};
  app.set_version_flag("--version", "zeb " ZEB_VERSION);
  app.require_subcommand(1);
  int exitCode = zeb::cli::kSuccess;
  zeb::cli::AddRenderCommand(app, exitCode);
  zeb::cli::AddInfoCommand(app, exitCode);
  zeb::cli::AddPictureCommand(app, exitCode);
  zeb::cli::AddPlayCommand(app, exitCode);
  zeb::cli::AddValidateCommand(app, exitCode);
  zeb::cli::AddBuildCommand(app, exitCode);
  zeb::cli::AddDecompileCommand(app, exitCode);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : zeb::cli::kUsage;
  }
  return exitCode;
}
