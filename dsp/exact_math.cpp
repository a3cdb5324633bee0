/*
 * Routes sine and cosine by magnitude. The usual range takes the double-double Cody-Waite kernel,
 * which falls back to the fixed-point Ziv loop when rounding stays open. Tiny arguments return at
 * once, infinities and NaN give NaN, and large ones take Payne-Hanek. The array forms pick a
 * kernel set through KernelsFor by lane count and CPU width; the one-lane set loops over the
 * scalar functions.
 */
#include "dsp/exact_math.h"

#include "dsp/accurate_sine.h"
#include "dsp/exact_math_kernels.h"
#include "dsp/sine_kernel.h"
#include "dsp/vector_width.h"

namespace zeb {

namespace {

double SineOrCosine(double x, bool cosine) {
  const double magnitude = sine_kernel::Abs(x);
  if (magnitude >= sine_kernel::kTinyLimit && magnitude <= sine_kernel::kCodyWaiteLimit) {
    double high, low, bound;
    // 128 is a quarter of the 512-entry table, so cosine reads the sine table a quarter turn on.
    sine_kernel::SineOrCosine<false>(x, cosine ? 128 : 0, high, low, bound);
    // When the bound leaves two neighbouring doubles possible, AccurateSineOrCosine redoes the
    // work with rising precision.
    return sine_kernel::Decided(high, low, bound) ? high : AccurateSineOrCosine(x, cosine);
  }
  if (magnitude < sine_kernel::kTinyLimit) return cosine ? 1.0 : x;  // keeps -0 and subnormals
  if (!(magnitude <= 0x1.fffffffffffffp1023)) return x - x;          // NaN for infinities and NaN
  return LargeSineOrCosine(x, cosine);
}

using Kernel = void (*)(const double*, double*, int);

struct Kernels {
  Kernel sin;
  Kernel cos;
  void (*sinCos)(const double*, double*, double*, int);
};

// Takes the widest set that both the requested lanes and WidestVectorLanes allow: for example, 8
// requested on a CPU with 4 gives the 4-lane set. Without ZEB_WIDE_KERNELS the widest is 2, and
// anything below 2 gives the scalar loop.
Kernels KernelsFor(int lanes) {
#if ZEB_WIDE_KERNELS
  if (lanes >= 8 && WidestVectorLanes() >= 8) return {SinLanes8, CosLanes8, SinCosLanes8};
  if (lanes >= 4 && WidestVectorLanes() >= 4) return {SinLanes4, CosLanes4, SinCosLanes4};
#endif
  if (lanes >= 2) return {SinLanes2, CosLanes2, SinCosLanes2};
  return {SinLanes1, CosLanes1, SinCosLanes1};
}

}  // namespace

double ExactSin(double x) { return SineOrCosine(x, false); }
double ExactCos(double x) { return SineOrCosine(x, true); }

double UnfusedProbeLanes1(double a, double c) { return a * a - c; }

void SinLanes1(const double* in, double* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = ExactSin(in[i]);
}

void CosLanes1(const double* in, double* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = ExactCos(in[i]);
}

void SinCosLanes1(const double* in, double* sines, double* cosines, int count) {
  for (int i = 0; i < count; ++i) {
    const double x = in[i];
    sines[i] = ExactSin(x);
    cosines[i] = ExactCos(x);
  }
}

void ExactSin(const double* in, double* out, int count) { KernelsFor(VectorLanes()).sin(in, out, count); }
void ExactCos(const double* in, double* out, int count) { KernelsFor(VectorLanes()).cos(in, out, count); }
void ExactSin(const double* in, double* out, int count, int lanes) { KernelsFor(lanes).sin(in, out, count); }
void ExactCos(const double* in, double* out, int count, int lanes) { KernelsFor(lanes).cos(in, out, count); }

void ExactSinCos(const double* in, double* sines, double* cosines, int count) {
  KernelsFor(VectorLanes()).sinCos(in, sines, cosines, count);
}
void ExactSinCos(const double* in, double* sines, double* cosines, int count, int lanes) {
  KernelsFor(lanes).sinCos(in, sines, cosines, count);
}

}  // namespace zeb
