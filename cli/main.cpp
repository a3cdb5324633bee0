// zeb: the command-line toolkit for module files.
#include <cstdio>

#include "cli/commands.h"
#include "files/process.h"

namespace zeb::cli {

CLI::Validator WholeNumber(int64_t lo, int64_t hi) {
  const std::string range = std::to_string(lo) + " to " + std::to_string(hi);
  return CLI::Validator(
      [lo, hi, range](std::string& text) -> std::string {
        const size_t digits = text.size() - (text.starts_with('-') ? 1 : 0);
        const bool plain = digits > 0 && digits <= 18 &&
                           text.find_first_not_of("0123456789", text.size() - digits) == std::string::npos;
        if (plain) {
          const int64_t value = std::stoll(text);
          if (value >= lo && value <= hi) return "";
        }
        // Whatever was typed is quoted short: the range says what is wanted.
        const std::string shown = text.size() > 24 ? text.substr(0, 20) + "..." : text;
        return "expected a whole number from " + range + ", not '" + shown + "'";
      },
      range);
}

}  // namespace zeb::cli

int main(int argc, char** argv) {
  zeb::files::PrepareProcess();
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
    exitCode = code == 0 ? zeb::cli::kSuccess : zeb::cli::kUsage;
  }
  // What went to standard output (reports, help, the version) must have
  // arrived: a run whose output was lost has failed.
  std::string error;
  if (!zeb::files::StandardOutputWritten(error)) {
    const auto chosen = app.get_subcommands();
    const std::string command = chosen.empty() ? "zeb" : "zeb " + chosen.front()->get_name();
    std::fprintf(stderr, "%s: %s\n", command.c_str(), error.c_str());
    return exitCode == zeb::cli::kSuccess ? zeb::cli::kIoFailure : exitCode;
  }
  return exitCode;
}
