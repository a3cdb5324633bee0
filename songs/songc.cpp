// zeb-songc SONG -o MODULE: compiles a song in the song language into a
// module file. SONG is a song file or a folder holding main.song. The build
// runs it on songs/embedded/ to make the embedded module.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "files/process.h"
#include "songs/language/song_tools.h"

int main(int argc, char** argv) {
  zeb::files::PrepareProcess();
  CLI::App app{"zeb-songc: compile a song into a zeb module"};
  std::string song, module;
  bool force = false;
  app.add_option("song", song, "Song file, or a folder holding main.song")->required();
  app.add_option("-o,--output", module, "Module file to write")->required();
  app.add_flag("-f,--force", force, "Overwrite an existing output file");
  int code = 0;
  try {
    app.parse(argc, argv);
    code = zeb::song::BuildSong("", song, module, force);
  } catch (const CLI::ParseError& e) {
    code = app.exit(e) == 0 ? 0 : 2;
  }
  std::string error;
  if (!zeb::files::StandardOutputWritten(error)) {
    std::fprintf(stderr, "zeb-songc: %s\n", error.c_str());
    return code == 0 ? 3 : code;
  }
  return code;
}
