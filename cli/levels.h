// zeb info --levels: each machine's peak and RMS from a render of the song,
// whether it clips, and which paths carry its loudest sample.
#pragma once

#include "cli/input.h"

namespace zeb::cli {

void PrintLevels(const LoadedModule& module);

}  // namespace zeb::cli
