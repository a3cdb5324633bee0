// The vector width the engine's kernels run at (dsp/exact_math.h, the synth
// voices' oscillator kernels): the fastest the CPU offers, unless a tool or
// a test asks for another to compare. The bytes never depend on it.
#pragma once

namespace zeb {

// Lanes of doubles the CPU can run: on x86-64 8 with AVX-512F, 4 with AVX2,
// 2 (SSE2) otherwise; elsewhere 8, as every width is plain vector code the
// compiler maps onto the target's registers (NEON, WebAssembly SIMD).
int WidestVectorLanes();
// The width in use: 1, 2, 4 or 8 (1: the exact functions' scalar forms).
int VectorLanes();
// Runs the kernels at `lanes` (rounded down to one the CPU offers; 0 or
// more than it offers: the default) from now on, in every thread.
void SetVectorLanes(int lanes);

}  // namespace zeb
