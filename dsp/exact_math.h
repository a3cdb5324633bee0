// Sine, cosine and power correctly rounded (round to nearest, binary64):
// the one result IEEE-754 allows, so every machine, compiler and vector
// width gives the same bits. zeb's own, from + - x / and integer operations
// only (dsp/sine_kernel.h, dsp/accurate_sine.h, dsp/exact_pow.cpp). The C
// library's functions pick a code path by CPU feature and are not correctly
// rounded, so the engine calls none of them. sqrt and fmod are exact in IEEE
// arithmetic and need no such care.
#pragma once

namespace zeb {

double ExactSin(double x);
double ExactCos(double x);
double ExactPow(double x, double y);

// out[i] = ExactSin(in[i]) for i < count, bit for bit, on the vectors of
// dsp/vector_width.h. in and out may be the same array.
void ExactSin(const double* in, double* out, int count);
void ExactCos(const double* in, double* out, int count);
// Both of every element, for half the work of the two calls (the filters
// need both). in may be sines or cosines.
void ExactSinCos(const double* in, double* sines, double* cosines, int count);

// The array forms at a given number of lanes (1, 2, 4 or 8); a width the CPU
// cannot run falls back to the widest it can. For tests and benchmarks.
void ExactSin(const double* in, double* out, int count, int lanes);
void ExactCos(const double* in, double* out, int count, int lanes);
void ExactSinCos(const double* in, double* sines, double* cosines, int count, int lanes);

}  // namespace zeb
