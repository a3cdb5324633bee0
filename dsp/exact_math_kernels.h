// The array kernels behind dsp/exact_math.h, one set per vector width, each
// compiled for its own instruction set (the widths above SSE2 run only where
// the CPU has them). The last count % lanes elements go through the scalar
// function, which gives the same bits.
#pragma once

namespace zeb {

void SinLanes1(const double* in, double* out, int count);
void CosLanes1(const double* in, double* out, int count);
void SinLanes2(const double* in, double* out, int count);
void CosLanes2(const double* in, double* out, int count);
void SinLanes4(const double* in, double* out, int count);
void CosLanes4(const double* in, double* out, int count);
void SinLanes8(const double* in, double* out, int count);
void CosLanes8(const double* in, double* out, int count);

}  // namespace zeb
