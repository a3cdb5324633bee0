// What validation finds in a module: its problems, and the facts it learns
// on the way (sections, waves, lengths, the engine's memory), which the
// machine kinds' checks add to and the renderer and the tools read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zeb {

struct ModuleProblem {
  size_t offset = 0;  // byte offset in the module the problem was found at
  int machine = -1;   // machine index, -1 when the problem is not a machine's
  std::string message;

  // "byte 184: machine 3 (drums): ..." (the kind only when it is known)
  std::string Describe(std::span<const uint8_t> module) const;
};

struct SectionFacts {
  int machine = 0;
  uint8_t type = 0;
  size_t offset = 0;                                // of the section head
  size_t size = 0;                                  // the whole section
  int32_t firstActiveTick = 0, lastActiveTick = 0;  // not for the master
  int32_t rows = 0;
  int trackCount = 0;
  size_t patternOffset = 0;
  int columns = 0;
};

struct WaveFacts {
  int machine = 0;
  size_t offset = 0;  // of the entry
  int slot = 0;
  int32_t sampleRate = 0;
  int32_t storedSize = 0;
  int32_t decodedLength = 0;  // bytes, 2 per sample
};

// What validation learns on the way, for the renderer and the tools.
struct ModuleFacts {
  std::vector<SectionFacts> sections;  // machines with a section, in index order
  std::vector<WaveFacts> waves;
  int32_t songLength = 0;
  int32_t initialSamplesPerTick = 0;
  int32_t longestTick = 0;   // most frames any rendered tick can have
  int64_t totalFrames = 0;   // frames of the whole offline render
  uint64_t engineBytes = 0;  // what the engine allocates for the module (see engine/limits.h)
  size_t sectionsOffset = 0;
};

struct ValidationReport {
  std::vector<ModuleProblem> problems;
  ModuleFacts facts;
  bool Valid() const { return problems.empty(); }
};

}  // namespace zeb
