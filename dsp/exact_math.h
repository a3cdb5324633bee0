// Sine, cosine and power with the same bits on every CPU, with every
// compiler and at every vector width: SLEEF's consistent functions built
// without fused multiply-adds (within 1.0 ULP). The C library's pick a code
// path by CPU feature, and its vector forms differ from its scalar ones, so
// the engine calls nothing else. sqrt and fmod are exact in IEEE arithmetic
// and need no such care.
#pragma once

#include <sleef.h>

namespace zeb {

inline double ExactSin(double x) { return Sleef_cinz_sind1_u10purec(x); }
inline double ExactCos(double x) { return Sleef_cinz_cosd1_u10purec(x); }
inline double ExactPow(double x, double y) { return Sleef_cinz_powd1_u10purec(x, y); }

// out[i] = ExactSin(in[i]) for i < count, bit for bit, on the vectors of
// dsp/vector_width.h. in and out may be the same array.
void ExactSin(const double* in, double* out, int count);
void ExactCos(const double* in, double* out, int count);

// The array forms at a given number of lanes (1, 2, 4 or 8); a width the CPU
// cannot run falls back to the widest it can. For tests and benchmarks.
void ExactSin(const double* in, double* out, int count, int lanes);
void ExactCos(const double* in, double* out, int count, int lanes);

}  // namespace zeb
