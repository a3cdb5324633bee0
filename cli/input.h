// What every zeb command that reads a song takes: a module file, a song file
// or song folder compiled on the fly, or (with no path) the embedded song;
// validated, and every problem said once, in one way, before the command
// does anything with it.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/validate.h"
#include "files/input_file.h"

namespace zeb::song {
struct Audition;
}

namespace zeb::cli {

struct LoadedModule {
  LoadedModule(std::string name = {}, std::vector<uint8_t> bytes = {})
      : name(std::move(name)), bytes(std::move(bytes)) {}
  std::string name;  // the path given, or "embedded song"
  std::vector<uint8_t> bytes;
  ValidationReport report;  // filled when the module was validated
  // A compiled song's machine names by index and its sections; empty for a
  // module file, which keeps neither.
  std::vector<std::string> machineNames;
  std::map<std::string, int64_t> sections;
  std::vector<files::FileId> inputs;  // the files read: outputs never overwrite them
  bool fromSong = false;
  // Loading failed on a name an option gave (--pattern), not on the input.
  bool badOption = false;
};

// Whether a path names a song rather than a module: a folder, or a file
// whose name ends in ".song".
bool IsSongPath(const std::string& path);

// Why bytes that fail as a module are some other kind of file ("this is a
// WAV file, ..."); empty when they are no kind zeb knows, or a module.
std::string NotAModule(std::span<const uint8_t> bytes);

// Whether the module is validated, and how many of its problems are said.
enum class Check { kValidate, kValidateSayingAll, kReadOnly };

// Loads `path` ("" for the embedded song). On failure prints why on standard
// error, each line starting with "zeb COMMAND:", and returns false: the exit
// code is then kBadInput. A song's warnings are printed too, unless `quiet`
// or for kReadOnly, whose caller checks the module itself. A module that is
// not valid fails with its first problem, or all of them. On failure `out`
// still holds the files that were read or named (out.inputs).
// With an audition, a song is reduced to one pattern of one machine
// (songs/language/audition.h).
bool LoadInput(const std::string& command, const std::string& path, Check check, LoadedModule& out, bool quiet = false,
               const song::Audition* audition = nullptr);

// Compiles a song (validated, as every compiled module is) into `out`;
// prints its errors, and its warnings when asked, each line starting with
// "zeb COMMAND:". Returns how many errors there were: `out` is filled only
// when there were none, but for its inputs, which a command that goes on to
// write other outputs must still keep.
// With filesOnly, a song or wave that is a named pipe or a device is an
// error, not a wait (zeb play's watch).
size_t CompileSong(const std::string& command, const std::string& path, bool warnings, LoadedModule& out,
                   const song::Audition* audition = nullptr, bool filesOnly = false);

// Reads a module file whole; on failure says why.
bool ReadModuleFile(const std::string& path, LoadedModule& module, std::string& error);

}  // namespace zeb::cli
