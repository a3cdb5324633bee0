// The synth voices' oscillator kernels: plain loops over whole blocks, built
// once per vector width (voice_kernels_lanes.cpp) and picked by
// dsp/vector_width.h. Each is element by element, or in a fixed order where
// order matters, with the voice's roundings, so every width gives the bits
// of a frame-by-frame loop.
#pragma once

#include "dsp/vector_width.h"

namespace zeb {

struct VoiceKernels {
  // For each of the three oscillators k: out[k][f x copies + j] = phase of
  // copy j at frame f; then phase[k][j] = increments[k][f] + offsets[j] +
  // phase[k][j], every frame.
  void (*runPhases)(double* const* phase, const double* offsets, int copies, const float* const* increments, int frames,
                    double* const* out);
  // The waveforms of `count` phases, times volume, stored as floats.
  void (*sine)(const double* phases, int count, double volume, double* scratch, float* out);
  void (*saw)(const double* phases, int count, double volume, float* out);
  void (*square)(const double* phases, int count, double volume, float* out);
  void (*triangle)(const double* phases, int count, double volume, float* out);
  // Frame by frame: each copy's mix of the three oscillators (into `mix`),
  // then the pan sums copy by copy in order, divided by the count, times
  // the amplitude envelope. values and mix: frames x copies, frame-major.
  void (*panSums)(const float* const* values, int frames, int copies, const float* weightLeft, const float* weightRight,
                  const float* ampLevel, float* mix, float* left, float* right);
  // The biquad coefficients of `count` cutoffs (type 1..6, one q), as the
  // filter computes them, into b0..a2; sines and cosines are scratch.
  void (*coefficients)(int type, float q, const float* cutoffs, int count, double* sines, double* cosines, float* b0,
                       float* b1, float* b2, float* a1, float* a2);
};

// The kernels of the width in use.
const VoiceKernels& CurrentVoiceKernels();

// One set per width, each compiled for its instruction set on x86-64.
extern const VoiceKernels kVoiceKernels2;
#if ZEB_WIDE_KERNELS
extern const VoiceKernels kVoiceKernels4;
extern const VoiceKernels kVoiceKernels8;
#endif

}  // namespace zeb
