// The vector width the engine's kernels run at (dsp/exact_math.h, the synth
// voices' oscillator kernels): the fastest the CPU offers, unless a tool or
// a test asks for another to compare. The bytes never depend on it.
#pragma once

// The widths a build has kernels for: on x86-64 2, 4 and 8 lanes (SSE2,
// AVX2 and AVX-512, picked by CPU); elsewhere 2, one NEON or WebAssembly
// SIMD register (wider ran slower: under node the embedded song rendered in
// 11.6 s at 2 lanes, 12.0 s at 4 and 12.9 s at 8).
#if defined(__x86_64__)
#define ZEB_WIDE_KERNELS 1
#else
#define ZEB_WIDE_KERNELS 0
#endif

namespace zeb {

// Lanes of doubles the CPU can run: on x86-64 8 with AVX-512F, 4 with AVX2,
// 2 (SSE2) otherwise; elsewhere 2.
int WidestVectorLanes();
// The width in use: 1, 2, 4 or 8 (1: the exact functions' scalar forms).
int VectorLanes();
// Runs the kernels at `lanes` (rounded down to one the CPU offers; 0 or
// more than it offers: the default) from now on, in every thread.
void SetVectorLanes(int lanes);

}  // namespace zeb
