#include "songs/language/compiler.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "engine/module_format.h"
#include "songs/language/audition.h"
#include "files/file_kind.h"
#include "files/printable_text.h"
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
  // The message quotes the song's own tokens, whatever bytes they hold.
  return files::Printable(where + ": " + message);
}

std::string SongFilePath(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return path + (path.empty() || path.back() == '/' ? "" : "/") + "main.song";
  return path;
}

namespace {

// The files a song's text names in quotes (only wave files are written so),
// whether or not the song compiles: an output of the same command must not
// replace a wave that a song with a typo meant to read. Read as the lexer
// reads a line, but an unclosed quote names the rest of its line, and errors
// stop nothing.
void AddNamedFiles(std::string_view text, const std::string& folder, std::vector<files::FileId>& inputs) {
  std::set<std::string_view> names;
  size_t lineStart = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    bool tokenStart = true;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '#' && tokenStart) break;
      if (c == '"') {
        size_t close = line.find('"', i + 1);
        if (close == std::string_view::npos) close = line.size();
        std::string_view name = line.substr(i + 1, close - i - 1);
        if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
        if (!name.empty()) names.insert(name);
        i = close;
        tokenStart = false;
        continue;
      }
      tokenStart = c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\v' || c == '\f';
    }
  }
  for (std::string_view name : names)
    if (files::FileId id; files::RegularFileId(folder + "/" + std::string(name), id)) inputs.push_back(id);
}

}  // namespace

CompileResult CompileSong(std::string_view text, const std::string& file, const std::string& folder,
                          const CompileOptions& options) {
  CompileResult result;
  AddNamedFiles(text, folder, result.inputs);
  Diagnostics diagnostics(file, result.errors, result.warnings);
  try {
    const std::vector<Line> lines = Lex(text, diagnostics);
    SongDef song = Parse(lines, diagnostics);
    if (options.audition && !diagnostics.Failed()) {
      ReduceToAudition(song, *options.audition, diagnostics);
      result.auditionRefused = diagnostics.Failed();
    }
    // The builder runs after errors too, to report the song's other
    // errors in the same pass; it writes a module only when there is none.
    result.module = BuildModule(song, folder, diagnostics, result.inputs, options.measureLevels, options.filesOnly);
    for (const MachineDef& m : song.machines) result.machineNames.push_back(m.name);
    result.sections = song.sections;
    // The parser's and the builder's errors, in the order of the lines;
    // those of the whole song after them.
    std::stable_sort(result.errors.begin(), result.errors.end(), [](const Diagnostic& a, const Diagnostic& b) {
      return (a.line == 0 ? INT32_MAX : a.line) < (b.line == 0 ? INT32_MAX : b.line);
    });
  } catch (const Diagnostics::TooManyErrors&) {
    result.errors.push_back({file, 0, 0, "too many errors; compilation stopped"});
  }
  if (!result.errors.empty()) result.module.clear();
  return result;
}

CompileResult CompileSongFile(const std::string& path, const CompileOptions& options) {
  // "-" is standard input, whose waves are looked up in the working folder.
  const bool standardInput = path == "-";
  const std::string file = standardInput ? "standard input" : SongFilePath(path);
  files::InputFile input;
  if (!input.Read(standardInput ? "/dev/stdin" : file, kMaxSongFileBytes, "a song file",
                  options.filesOnly && !standardInput)) {
    CompileResult result;
    result.errors.push_back({file, 0, 0, input.Error("the song file")});
    return result;
  }
  const size_t slash = file.find_last_of('/');
  const std::string folder = standardInput || slash == std::string::npos ? "." : file.substr(0, slash);
  const std::vector<uint8_t>& bytes = input.Bytes();
  // A module, a WAV, a PNG or a MIDI file handed over as a song is named as
  // what it is, not read as text line by line.
  const files::FileKind kind = files::KindOfFile(bytes);
  if (StartsWithModuleMagic(bytes)) {
    CompileResult result;
    result.errors.push_back({file, 0, 0, "this is a module, not a song; did you mean 'zeb decompile'?"});
    result.inputs.push_back(input.Id());
    return result;
  }
  if (kind == files::FileKind::kWav || kind == files::FileKind::kPng || kind == files::FileKind::kMidi) {
    CompileResult result;
    result.errors.push_back(
        {file, 0, 0, "this is " + files::DescribeFileKind(kind) + ", not a song; " + files::UseOfFileKind(kind)});
    result.inputs.push_back(input.Id());
    return result;
  }
  CompileResult result =
      CompileSong({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, file, folder, options);
  result.inputs.push_back(input.Id());
  return result;
}

}  // namespace zeb::song
