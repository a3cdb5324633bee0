// Finds the recipe a sampler's wave was made from, so that the decompiler
// can write the recipe instead of the wave's GSM bytes. A module keeps only
// the encoded samples: a recipe is found by trying the ones it could have
// been and keeping the one whose encoding gives the stored bytes exactly.
//
// Two families are tried: the drum kit that zeb import writes, and a single
// tone (any shape, a round frequency, decay and peak), whose parameters are
// first estimated from the decoded samples and then searched among the
// round values near the estimate. Anything else stays GSM data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zeb::song {

struct FoundRecipe {
  std::string name;                // what the wave sounds like: "kick", "tone440"
  std::string settings;            // "rate=22050 samples=4800 peak=90%"
  std::vector<std::string> parts;  // its tone and noise lines
};

// `entry` is a wave entry as the module stores it: its head (slot, sizes,
// format) followed by its GSM blocks.
std::optional<FoundRecipe> FindRecipe(const uint8_t* entry);

// A name for a wave no recipe was found for, from how it sounds: a kick, a
// snare or a hat by the rate its samples cross zero at.
std::string NameOfSound(const uint8_t* entry);

}  // namespace zeb::song
