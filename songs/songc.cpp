// zeb-songc SONG -o MODULE: compiles a song in the song language into a
// module file. SONG is a song file or a folder holding main.song. The build
// runs it on songs/embedded/ to make the embedded module.
#include <CLI/CLI.hpp>

#include "songs/language/song_tools.h"

int main(int argc, char** argv) {
  CLI::App app{"zeb-songc: compile a song into a zeb module"};
  std::string song, module;
  app.add_option("song", song, "Song file, or a folder holding main.song")->required();
  app.add_option("-o,--output", module, "Module file to write")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  return zeb::song::BuildSong(song, module);
}
