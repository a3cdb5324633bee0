// The array kernels of one vector width, chosen by ZEB_LANES (2, 4 or 8).
// The build compiles this file once per width, each with its instruction
// set; the dispatcher calls a width only where the CPU has it. The fast path
// runs on GCC/clang vectors (no intrinsics, so the same source builds for
// aarch64 and WebAssembly); a lane it cannot decide takes the scalar
// function, whose correctly rounded result is the same bits.
#include <cstring>

#include "dsp/exact_math.h"
#include "dsp/exact_math_kernels.h"
#include "dsp/sine_kernel.h"

#if ZEB_LANES != 2 && ZEB_LANES != 4 && ZEB_LANES != 8
#error "ZEB_LANES must be 2, 4 or 8"
#endif

#define ZEB_PASTE(a, b) a##b
#define ZEB_KERNEL(name, lanes) ZEB_PASTE(name, lanes)

namespace zeb {

namespace {

typedef double Lanes __attribute__((vector_size(8 * ZEB_LANES)));

template <bool kCosine>
void SineOrCosineLanes(const double* in, double* out, int count) {
  using sine_kernel::LaneTraits;
  int i = 0;
  for (; i + ZEB_LANES <= count; i += ZEB_LANES) {
    Lanes x;
    std::memcpy(&x, in + i, sizeof x);
    Lanes high, low, bound;
    sine_kernel::SineOrCosine(x, kCosine ? 128 : 0, high, low, bound);
    const Lanes magnitude = sine_kernel::Abs(x);
    const LaneTraits<Lanes>::Int done = sine_kernel::Decided(high, low, bound) &
                                        (magnitude >= sine_kernel::kTinyLimit) &
                                        (magnitude <= sine_kernel::kCodyWaiteLimit);
    std::memcpy(out + i, &high, sizeof high);
    for (int lane = 0; lane < ZEB_LANES; ++lane)
      if (!done[lane]) out[i + lane] = kCosine ? ExactCos(x[lane]) : ExactSin(x[lane]);
  }
  for (; i < count; ++i) out[i] = kCosine ? ExactCos(in[i]) : ExactSin(in[i]);
}

}  // namespace

void ZEB_KERNEL(SinLanes, ZEB_LANES)(const double* in, double* out, int count) {
  SineOrCosineLanes<false>(in, out, count);
}

void ZEB_KERNEL(CosLanes, ZEB_LANES)(const double* in, double* out, int count) {
  SineOrCosineLanes<true>(in, out, count);
}

}  // namespace zeb
