// Random well-formed modules for the determinism differential: every machine
// kind with random settings, notes and parameter changes, glides that
// retrigger a sounding voice, Noise oscillators, activity windows that open
// and close mid-song, generators fed by effects and effects fed by nothing,
// and a master track that changes tempo and volume. The generator uses only
// integer arithmetic, so a seed gives the same bytes from every build.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/module_writer.h"

namespace zeb {

// The design for a seed; every one passes validation and renders a few
// seconds at most.
ModuleDesign GenerateModuleDesign(uint32_t seed);

inline std::vector<uint8_t> GenerateModule(uint32_t seed) { return WriteModule(GenerateModuleDesign(seed)); }

// A synth in glide mode that gets notes while it sounds, on note pairs whose
// glide steps, computed from targets not rounded to single precision, would
// move the increments to other floats. A compiler that drops that rounding
// renders this module differently.
ModuleDesign GlideRetriggerDesign();

}  // namespace zeb
