// zeb decompile: writes a module file as a song in the song language, which
// compiles back to the same bytes.
#include <memory>

#include "cli/commands.h"
#include "renderer/embedded_module.h"
#include "songs/language/song_tools.h"

namespace zeb::cli {

// Registers the subcommand. exitCode is captured by reference, so it must outlive command-line
// parsing, which is when the callback runs and sets it.
void AddDecompileCommand(CLI::App& app, int& exitCode) {
  struct Options {
    std::string module, song;
    bool bytes = false;
    bool force = false;
    int blockRows = 0;
  };
  // Held by a shared pointer because the options bind to its fields, and the callback reads them
  // after this function has returned.
  auto o = std::make_shared<Options>();
  CLI::App* decompile = app.add_subcommand(
      "decompile", "Write a module file (default: the embedded song) as a song that builds to the same bytes");
  decompile->add_option("module", o->module, "Module file (default: the embedded song)");
  decompile->add_option("-o,--output", o->song, "Song file to write")->required();
  decompile->add_flag("-f,--force", o->force, "Overwrite an existing output file");
  decompile->add_flag("--bytes", o->bytes, "Write raw bytes instead of Hz, ms, % and names");
  // 0 stands for "not given". A given value must be a whole number from 1 to 65535.
  decompile->add_option("--pattern-rows", o->blockRows, "Rows per pattern (default: the bars, 1 to 8, that take the fewest lines)")
      ->check(WholeNumber(1, 65535));
  decompile->callback([o, &exitCode] {
    song::DecompileOptions options;
    options.naturalUnits = !o->bytes;
    options.blockRows = o->blockRows;
    if (o->module.empty())
      exitCode = song::DecompileBytesToFile("zeb decompile", "embedded song", EmbeddedModule(), {}, o->song, options,
                                            o->force);
    else exitCode = song::DecompileToFile("zeb decompile", o->module, o->song, options, o->force);
  });
}

}  // namespace zeb::cli
