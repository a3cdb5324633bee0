// The array kernels behind dsp/exact_math.h, one set per vector width, each
// compiled for its own instruction set (the widths above SSE2 run only where
// the CPU has them). The last count % lanes elements go through the scalar
// function, which gives the same bits.
#pragma once

#include "dsp/vector_width.h"

namespace zeb {

void SinLanes1(const double* in, double* out, int count);
void CosLanes1(const double* in, double* out, int count);
void SinCosLanes1(const double* in, double* sines, double* cosines, int count);
void SinLanes2(const double* in, double* out, int count);
void CosLanes2(const double* in, double* out, int count);
void SinCosLanes2(const double* in, double* sines, double* cosines, int count);
#if ZEB_WIDE_KERNELS
void SinLanes4(const double* in, double* out, int count);
void CosLanes4(const double* in, double* out, int count);
void SinCosLanes4(const double* in, double* sines, double* cosines, int count);
void SinLanes8(const double* in, double* out, int count);
void CosLanes8(const double* in, double* out, int count);
void SinCosLanes8(const double* in, double* sines, double* cosines, int count);
#endif

// a a - c in every lane, as each width's file is compiled: 0 for a = 1 +
// 2^-30 and c = 1 + 2^-29 unless the compiler fused the multiply and the
// subtraction, which would break the double-double products.
double UnfusedProbeLanes1(double a, double c);
double UnfusedProbeLanes2(double a, double c);
#if ZEB_WIDE_KERNELS
double UnfusedProbeLanes4(double a, double c);
double UnfusedProbeLanes8(double a, double c);
#endif

}  // namespace zeb
