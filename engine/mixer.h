// The mixer: runs the machines of a song for one block in processing order,
// routes each machine's output into its destinations, and hands back the
// master's buffer; and the conversion of that buffer to 16-bit PCM.
#pragma once

#include <cstdint>

namespace zeb {

struct Engine;

// Sets the first count floats of every machine buffer, then every input flag, to 0.
void ClearMachineBuffers(Engine& engine, int count);

// destination[k] += source[k] x gain, in double precision, stored as float.
void AccumulateScaled(const float* source, float* destination, float gain, int count);

// One mixer call of 1 to 88,200 frames; output receives 2 x frames floats.
void Mix(Engine& engine, float* output, int frames);

// masterVolume x x x 127, truncated toward zero and saturated to 16 bits; a
// NaN sample converts to 0.
void ConvertToPcm(uint8_t masterVolume, const float* input, int16_t* output, int count);

inline int16_t ConvertSample(uint8_t masterVolume, float x) {
  const double v = static_cast<double>(masterVolume) * static_cast<double>(x) * 127.0;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  if (v != v) return 0;
  return static_cast<int16_t>(static_cast<int32_t>(v));
}

}  // namespace zeb
