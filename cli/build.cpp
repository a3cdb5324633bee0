// zeb build: compiles a song in the song language into a module file.
#include <memory>

#include "cli/commands.h"
#include "songs/language/song_tools.h"

namespace zeb::cli {

// The options sit in a shared_ptr so that the fields CLI11 writes into, and the callback's copy,
// outlive this function. exitCode is captured by reference and must outlive parsing.
void AddBuildCommand(CLI::App& app, int& exitCode) {
  struct Options {
    std::string song, module;
    bool force = false;
  };
  auto o = std::make_shared<Options>();
  CLI::App* build = app.add_subcommand("build", "Compile a song into a module file");
  build->add_option("song", o->song, "Song file, a folder holding main.song, or - for standard input")->required();
  build->add_option("-o,--output", o->module, "Module file to write")->required();
  build->add_flag("-f,--force", o->force, "Overwrite an existing output file");
  build->footer("Errors are reported as FILE:LINE:COLUMN: message; the module is written only when there is none.");
  // Runs only after parsing has filled every option; BuildSong's return value becomes the process
  // exit code.
  build->callback([o, &exitCode] { exitCode = song::BuildSong("zeb build", o->song, o->module, o->force); });
}

}  // namespace zeb::cli
