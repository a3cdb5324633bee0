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

  // Moves on by `draws` draws at once, in as many steps as draws has bits:
  // the state then is exactly what that many Next calls would leave. Lets a
  // part of the engine draw from a copy that starts where the sequential
  // order would have it start.
  void Skip(uint64_t draws) {
    uint32_t multiplier = 1, increment = 0;                       // the affine map of the draws taken so far
    uint32_t stepMultiplier = 214013u, stepIncrement = 2531011u;  // the map of 2^i draws
    for (; draws != 0; draws >>= 1) {
      if (draws & 1) {
        multiplier *= stepMultiplier;
        increment = increment * stepMultiplier + stepIncrement;
      }
      stepIncrement = (stepMultiplier + 1u) * stepIncrement;
      stepMultiplier *= stepMultiplier;
    }
    state = multiplier * state + increment;
  }
};

}  // namespace zeb
