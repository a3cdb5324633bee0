// The note-to-frequency table of the synth and the sampler: entry i is
// 16.3516 x 2^((12 x (i >> 4) + (i & 15) - 1) / 12) Hz, so a note byte (high
// nibble octave, low nibble semitone 1 to 12) is its own index. Entry 0x01 is
// 16.3516 Hz, 0x41 is 261.62561 Hz; entries with a semitone nibble of 0 or
// 13 to 15 follow the same formula (entry 0 is 15.433855 Hz).
#pragma once

#include <array>

#include "dsp/constants.h"
#include "dsp/exact_math.h"

namespace zeb {

// Entry i of the table, computed in double precision and stored as a float.
inline float PitchTableEntry(int i) {
  const int numerator = 12 * (i >> 4) + (i & 15) - 1;
  return Store(16.3516 * ExactPow(2.0, numerator / 12.0));
}

struct PitchTable {
  std::array<float, 255> hz{};

  PitchTable() {
    for (int i = 0; i < 255; ++i) hz[i] = PitchTableEntry(i);
  }

  float operator[](int note) const { return hz[note]; }
};

}  // namespace zeb
