#include "dsp/exact_math.h"

#include "dsp/exact_math_kernels.h"

namespace zeb {

namespace {

using Kernel = void (*)(const double*, double*, int);

struct Kernels {
  Kernel sin;
  Kernel cos;
};

Kernels KernelsFor(int lanes) {
#if defined(__x86_64__)
  if (lanes >= 8 && __builtin_cpu_supports("avx512f")) return {SinLanes8, CosLanes8};
  if (lanes >= 4 && __builtin_cpu_supports("avx")) return {SinLanes4, CosLanes4};
  if (lanes >= 2) return {SinLanes2, CosLanes2};
#endif
  return {SinLanes1, CosLanes1};
}

const Kernels& Widest() {
  static const Kernels kernels = KernelsFor(8);
  return kernels;
}

}  // namespace

void SinLanes1(const double* in, double* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = ExactSin(in[i]);
}

void CosLanes1(const double* in, double* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = ExactCos(in[i]);
}

void ExactSin(const double* in, double* out, int count) { Widest().sin(in, out, count); }
void ExactCos(const double* in, double* out, int count) { Widest().cos(in, out, count); }
void ExactSin(const double* in, double* out, int count, int lanes) { KernelsFor(lanes).sin(in, out, count); }
void ExactCos(const double* in, double* out, int count, int lanes) { KernelsFor(lanes).cos(in, out, count); }

int WidestExactLanes() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx512f")) return 8;
  if (__builtin_cpu_supports("avx")) return 4;
  return 2;
#else
  return 1;
#endif
}

}  // namespace zeb
