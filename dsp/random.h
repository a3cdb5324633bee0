// The engine's pseudo-random source: a 32-bit linear congruential generator
// with 15-bit results 0..32767. Every draw of a rendering comes from one
// instance, in an order the engine fixes, so the same module always renders
// the same bytes.
#pragma once

#include <cstdint>

namespace zeb {

struct RandomSource {
  uint32_t state = 1;  // the generator's initial state

  void Seed(uint32_t seed) { state = seed; }

  // 0..32767
  int Next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }

  // One draw divided by 32767, in double precision: 0.0..1.0 inclusive.
  double Unit() { return Next() / 32767.0; }
};

}  // namespace zeb
