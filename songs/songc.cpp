// zeb-songc SONG -o MODULE: compiles a song in the song language into a
// module file. SONG is a song file or a folder holding main.song. The build
// runs it on songs/embedded/ to make the embedded module. It gives the
// compiler's warnings but does not render the song to find where it clips:
// zeb build does.
//
// Its three arguments are read here by hand: the build compiles this
// program before anything else can use the embedded module, and CLI11
// would make it the slowest file of every build.
#include <cstdio>
#include <cstring>
#include <string>

#include "files/process.h"
#include "songs/language/song_tools.h"

namespace {

constexpr const char* kUsage =
    "zeb-songc: compile a song into a zeb module\n"
    "Usage: zeb-songc SONG -o MODULE [-f]\n"
    "\n"
    "  SONG                 Song file, or a folder holding main.song ('-' reads standard input)\n"
    "  -o, --output MODULE  Module file to write\n"
    "  -f, --force          Overwrite an existing output file\n"
    "  -h, --help           Print this help and exit\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "zeb-songc: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  zeb::files::PrepareProcess();
  std::string song, module;
  bool haveSong = false, haveModule = false, force = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (argument == "-f" || argument == "--force") {
      force = true;
    } else if (argument == "-o" || argument == "--output") {
      if (i + 1 == argc) return UsageError(argument + " needs the module file to write");
      module = argv[++i];
      haveModule = true;
    } else if (argument.rfind("--output=", 0) == 0) {
      module = argument.substr(std::strlen("--output="));
      haveModule = true;
    } else if (argument.size() > 1 && argument[0] == '-') {
      return UsageError("unknown option " + argument);
    } else if (haveSong) {
      return UsageError("one song at a time: " + song + " and " + argument);
    } else {
      song = argument;
      haveSong = true;
    }
  }
  if (!haveSong) return UsageError("which song? give a song file or a folder holding main.song");
  if (!haveModule) return UsageError("where to? give the module file with -o MODULE");
  // The clip check renders the whole song, which would be the longest step
  // of every build; the embedded song's render is checked by its tests.
  const int code = zeb::song::BuildSong("", song, module, force, false);
  std::string error;
  if (!zeb::files::StandardOutputWritten(error)) {
    std::fprintf(stderr, "zeb-songc: %s\n", error.c_str());
    return code == 0 ? 3 : code;
  }
  return code;
}
