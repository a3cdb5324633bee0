// The vector width the engine's kernels run at (dsp/exact_math.h, the synth
// voices' oscillator kernels): the widest the CPU offers, unless a tool or a
// test asks for a narrower one to compare. The bytes never depend on it.
#pragma once

namespace zeb {

// Lanes of doubles: 8 with AVX-512F, 4 with AVX2, 2 (SSE2) otherwise.
int WidestVectorLanes();
// The width in use: 1, 2, 4 or 8 (1: the exact functions' scalar forms).
int VectorLanes();
// Runs the kernels at `lanes` (rounded down to one the CPU offers; 0 or
// more than it offers: the widest) from now on, in every thread.
void SetVectorLanes(int lanes);

}  // namespace zeb
