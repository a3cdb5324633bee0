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

// The table, computed once per process in double precision and stored as
// floats: the correctly rounded powers take microseconds each.
inline const std::array<float, 255>& PitchTableHz() {
  static const std::array<float, 255> table = [] {
    std::array<float, 255> hz{};
    for (int i = 0; i < 255; ++i) {
      const int numerator = 12 * (i >> 4) + (i & 15) - 1;
      hz[i] = Store(16.3516 * ExactPow(2.0, numerator / 12.0));
    }
    return hz;
  }();
  return table;
}

inline float PitchTableEntry(int i) { return PitchTableHz()[i]; }

// A machine's own copy of the table.
struct PitchTable {
  std::array<float, 255> hz = PitchTableHz();

  float operator[](int note) const { return hz[note]; }
};

}  // namespace zeb
