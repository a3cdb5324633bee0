// zeb: the command-line toolkit for module files.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "cli/commands.h"
#include "files/printable_text.h"
#include "files/process.h"
#include "songs/language/suggest.h"

namespace zeb::cli {

namespace {

// The subcommand the arguments name: the first word that is one.
CLI::App* ChosenCommand(CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
      if (sub->get_name() == argv[i]) return sub;
  return nullptr;
}

// The first word that looks like an option and is none of the command's
// (nor the program's): "--sollo", "--sollo=lead", "-x". Empty when every
// one is known. A word after "--" is an input; "-5" and "-" are values.
std::string UnknownOption(const CLI::App& app, const CLI::App* chosen, int argc, char** argv,
                          std::vector<std::string>& known) {
  for (const CLI::App* owner : {&app, chosen}) {
    if (!owner) continue;
    for (const CLI::Option* option : owner->get_options()) {
      for (const std::string& name : option->get_lnames()) known.push_back("--" + name);
      for (const std::string& name : option->get_snames()) known.push_back("-" + name);
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word.size() < 2 || word[0] != '-' || std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.')
      continue;
    const std::string name = word.substr(0, word.find('='));
    // Short flags may come together ("-qf"): each must be known.
    bool found = std::find(known.begin(), known.end(), name) != known.end();
    if (!found && name[1] != '-') {
      found = true;
      for (size_t c = 1; c < name.size() && found; ++c)
        found = std::find(known.begin(), known.end(), std::string("-") + name[c]) != known.end();
    }
    if (!found) return name;
  }
  return "";
}

}  // namespace

// A first word that names no command: the nearest command, if one is near.
bool RefuseUnknownCommand(CLI::App& app, int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-' || ChosenCommand(app, 2, argv)) return false;
  const std::string word = argv[1];
  std::vector<std::string> commands;
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) commands.push_back(sub->get_name());
  std::fprintf(stderr, "zeb: unknown command '%s'%s (see zeb --help)\n", files::Printable(word).c_str(),
               song::DidYouMean(word, commands).c_str());
  return true;
}

// Help and the version go to standard output as CLI11 writes them; an error
// starts with the command, as every other message does.
int ReportParseError(CLI::App& app, const CLI::ParseError& e, int argc, char** argv) {
  if (e.get_exit_code() == 0) {
    app.exit(e);
    return kSuccess;
  }
  const CLI::App* chosen = ChosenCommand(app, argc, argv);
  const std::string command = chosen ? "zeb " + chosen->get_name() : "zeb";
  // A mistyped option is the likeliest cause of any refusal that has one,
  // and CLI11 would name it only among "arguments not expected".
  std::vector<std::string> known;
  if (const std::string unknown = UnknownOption(app, chosen, argc, argv, known); !unknown.empty()) {
    std::fprintf(stderr, "%s: unknown option '%s'%s (see %s --help)\n", command.c_str(),
                 files::Printable(unknown).c_str(), song::DidYouMean(unknown, known).c_str(), command.c_str());
    return kUsage;
  }
  std::fprintf(stderr, "%s: %s (see %s --help)\n", command.c_str(), files::Printable(e.what()).c_str(),
               command.c_str());
  return kUsage;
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
  zeb::cli::AddColumnsCommand(app, exitCode);
  zeb::cli::AddImportCommand(app, exitCode);
  zeb::cli::AddExportCommand(app, exitCode);
  zeb::cli::AddPageCommand(app, exitCode);
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
    sub->set_version_flag("--version", "zeb " ZEB_VERSION);
  if (zeb::cli::RefuseUnknownCommand(app, argc, argv)) return zeb::cli::kUsage;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    exitCode = zeb::cli::ReportParseError(app, e, argc, argv);
  }
  // A command that noted a stop signal has put everything back: it ends by it.
  zeb::files::EndByNotedSignal();
  // What went to standard output (reports, help, the version) must have
  // arrived: a run whose output was lost has failed.
  std::string error;
  if (!zeb::files::StandardOutputWritten(error)) {
    // A report whose reader stopped reading (`zeb columns | head`) ends
    // quietly, as other tools' do; a render's WAV on standard output said
    // its own failure already (exit 3).
    if (zeb::files::StandardOutputReaderGone()) return exitCode;
    const auto chosen = app.get_subcommands();
    const std::string command = chosen.empty() ? "zeb" : "zeb " + chosen.front()->get_name();
    std::fprintf(stderr, "%s: %s\n", command.c_str(), error.c_str());
    return exitCode == zeb::cli::kSuccess ? zeb::cli::kIoFailure : exitCode;
  }
  return exitCode;
}
