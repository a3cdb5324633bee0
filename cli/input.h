// What every zeb command that reads a song takes: a module file or (with no
// path) the embedded song; validated, and every problem said once, in one way, before the command
// does anything with it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/validate.h"
#include "files/input_file.h"

namespace zeb::cli {

struct LoadedModule {
  LoadedModule(std::string name = {}, std::vector<uint8_t> bytes = {}) : name(std::move(name)), bytes(std::move(bytes)) {}
  std::string name;  // the path given, or "embedded song"
  std::vector<uint8_t> bytes;
  ValidationReport report;  // filled when the module was validated
  std::vector<files::FileId> inputs;  // the files read: outputs never overwrite them
};

// Whether the module is validated, and how many of its problems are said.
enum class Check { kValidate, kValidateSayingAll, kReadOnly };

// Loads `path` ("" for the embedded song). On failure prints why on standard
// error, each line starting with "zeb COMMAND:", and returns false: the exit
// code is then kBadInput. A module that is not valid fails with its first
// problem, or all of them.
bool LoadInput(const std::string& command, const std::string& path, Check check, LoadedModule& out);

// Reads a module file whole; on failure says why.
bool ReadModuleFile(const std::string& path, LoadedModule& module, std::string& error);

}  // namespace zeb::cli
