// The song language's last step: the parsed song into module bytes. Every
// name, position and value is resolved against the machines' columns and the
// song's sections here, and the module is validated before it is handed out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/input_file.h"
#include "songs/language/syntax.h"

namespace zeb::song {

// The module, or nothing when an error was reported. Wave files are read
// from `folder` and added to `inputs`; with `measureLevels` the module is
// rendered once to warn when it clips.
std::vector<uint8_t> BuildModule(SongDef& song, const std::string& folder, Diagnostics& diagnostics,
                                 std::vector<files::FileId>& inputs, bool measureLevels = false,
                                 bool filesOnly = false);

}  // namespace zeb::song
