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

struct PitchTable {
  std::array<float, 255> hz{};

  // Every machine copies one table made once: the correctly rounded powers
  // take microseconds each.
  PitchTable() : hz(Computed()) {}

  float operator[](int note) const { return hz[note]; }

 private:
  static const std::array<float, 255>& Computed() {
    static const std::array<float, 255> table = [] {
      std::array<float, 255> t{};
      for (int i = 0; i < 255; ++i) {
        const int numerator = 12 * (i >> 4) + (i & 15) - 1;
        t[i] = Store(16.3516 * ExactPow(2.0, numerator / 12.0));
      }
      return t;
    }();
    return table;
  }
};

}  // namespace zeb
