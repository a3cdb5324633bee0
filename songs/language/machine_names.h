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

// The machines `words` name, by number (1 to machineCount - 1) or by the
// song's names (`names` by index, the master's first; empty for a module),
// appended to `indices`. False at the first word that names none, with why
// ("no machine named 'laed'; did you mean 'lead'? (machines: ...)").
bool FindMachines(std::span<const std::string> words, int machineCount, std::span<const std::string> names,
                  std::vector<int>& indices, std::string& error);

}  // namespace zeb::song
