// Shared lookup tables of the drum synthesizer and the synth voices: six
// single-cycle waves, two decay curves and a long table of uniform noise,
// built once per engine from the engine's random source.
//
// Draw order matters: the wave tables take 2,048 draws from the initial state,
// the noise table reseeds with 0 and takes 2^20 draws, and every later draw
// (synth voices) continues from there.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/random.h"

namespace zeb {

constexpr int kWaveTableSize = 2048;
constexpr int kCurveTableSize = 2048;
constexpr int kNoiseTableSize = 1 << 20;

enum WaveTableIndex {
  kSineTable = 0,
  kSquareTable = 1,
  kSawTable = 2,
  kRandomTable = 3,
  kTriangleTable = 4,
  kSilentTable = 5
};

struct WaveTables {
  std::array<std::vector<float>, 6> tables;

  void Build(RandomSource& random);
  // phase in cycles; the result carries the denormal offset in double precision
  // (a caller that stores it as a float keeps it only near zero).
  double Lookup(float phase, int table) const;
};

struct CurveTables {
  std::vector<uint16_t> rootCurve;   // falls fast, long tail
  std::vector<uint16_t> cubicCurve;  // holds, then falls

  void Build();
  // position: 0 at the start of an envelope, >= 0; only the low 16 bits of
  // weight count (0: cubic curve, 65535: root curve). Returns 0.0..1.0.
  double Lookup(float position, uint32_t weight) const;
};

struct NoiseTable {
  std::vector<float> entries;  // uniform 0.0..1.0, not centred
  uint32_t position = 0;       // shared read position of every reader

  void Build(RandomSource& random, uint32_t seed);
  float Next() {
    position = (position + 1) & (kNoiseTableSize - 1);
    return entries[position];
  }
};

// Everything random or tabled that the machines of one engine share.
struct DspContext {
  RandomSource random;
  WaveTables waves;
  CurveTables curves;
  NoiseTable noise;

  // Builds the tables in their fixed order: waves, curves, noise with seed 0.
  void Build();
};

}  // namespace zeb
