#include "songs/language/compiler.h"

#include <sys/stat.h>

#include <algorithm>

#include "engine/module_format.h"
#include "songs/language/audition.h"
#include "songs/language/builder.h"
#include "songs/language/lexer.h"
#include "songs/language/parser.h"

namespace zeb::song {

std::string Diagnostic::Describe() const {
  std::string where = file;
  // Appended piece by piece: GCC 12 warns of an overlap (falsely) in
  // ":" + std::to_string(...).
  if (line > 0) {
    where += ':';
    where += std::to_string(line);
    where += ':';
    where += std::to_string(column);
  }
  return where + ": " + message;
}

std::string SongFilePath(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return path + (path.empty() || path.back() == '/' ? "" : "/") + "main.song";
  return path;
}

CompileResult CompileSong(std::string_view text, const std::string& file, const std::string& folder,
                          const Audition* audition) {
  CompileResult result;
  Diagnostics diagnostics(file, result);
  try {
    const std::vector<Line> lines = Lex(text, diagnostics);
    SongDef song = Parse(lines, diagnostics);
    if (audition && !diagnostics.Failed()) ReduceToAudition(song, *audition, diagnostics);
    if (!diagnostics.Failed()) result.module = BuildModule(song, folder, diagnostics, result.inputs);
    for (const MachineDef& m : song.machines) result.machineNames.push_back(m.name);
    result.sections = song.sections;
  } catch (const Diagnostics::TooManyErrors&) {
    result.errors.push_back({file, 0, 0, "too many errors; compilation stopped"});
  }
  if (!result.errors.empty()) result.module.clear();
  return result;
}

CompileResult CompileSongFile(const std::string& path, const Audition* audition) {
  const std::string file = SongFilePath(path);
  files::InputFile input;
  if (!input.Read(file, kMaxSongFileBytes, "a song file")) {
    CompileResult result;
    result.errors.push_back({file, 0, 0, input.Error("the song file")});
    return result;
  }
  const size_t slash = file.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
  const std::vector<uint8_t>& bytes = input.Bytes();
  if (StartsWithModuleMagic(bytes)) {
    CompileResult result;
    result.errors.push_back({file, 0, 0, "this is a module, not a song; did you mean 'zeb decompile'?"});
    return result;
  }
  CompileResult result =
      CompileSong({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, file, folder, audition);
  result.inputs.push_back(input.Id());
  return result;
}

}  // namespace zeb::song
