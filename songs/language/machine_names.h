// Names for a module's machines, as a musician would give them: from what
// each one is and what it plays (a synth whose notes sit low is a bass, one
// with a slow attack a pad), and for an effect from what feeds it (a delay
// behind the lead is leadEcho). A module keeps no names, so the decompiler
// guesses them; every name is unique and none is a word of the language.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/validate.h"

namespace zeb::song {

// One name per machine, by index; the master is "master".
std::vector<std::string> NameMachines(std::span<const uint8_t> module, const ModuleFacts& facts);

}  // namespace zeb::song
