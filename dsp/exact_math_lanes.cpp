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

typedef double Vector __attribute__((vector_size(8 * ZEB_LANES)));

// Blocks of this many arguments: the lanes the fast path leaves open are
// noted and done after the block, so no call interrupts the vector loop.
constexpr int kBlock = 256;

enum class Want { kSine, kCosine, kBoth };

// The vectors of one block with one reduction; returns how many lanes it
// left open, noted in open (index) and openArgument.
template <Want kWant>
ZEB_KERNEL_INLINE int FastBlock(const double* in, double* sines, double* cosines, int start, int end, int* open,
                                double* openArgument) {
  using sine_kernel::LaneTraits;
  int openCount = 0;
  for (int i = start; i + ZEB_LANES <= end; i += ZEB_LANES) {
    Vector x;
    std::memcpy(&x, in + i, sizeof x);
    const sine_kernel::Reduced<Vector> r = sine_kernel::CodyWaite<true>(x);
    const Vector magnitude = sine_kernel::Abs(x);
    LaneTraits<Vector>::Int done = (magnitude >= sine_kernel::kTinyLimit) & (magnitude <= sine_kernel::kCodyWaiteLimit);
    const sine_kernel::TablePoint<Vector> point = sine_kernel::LoadPoint<Vector>(r.index, 0);
    Vector high, low, bound;
    if constexpr (kWant != Want::kCosine) {
      sine_kernel::Evaluate<true>(point, r.high, r.low, r.error, high, low, bound);
      done &= sine_kernel::Decided(high, low, bound);
      std::memcpy(sines + i, &high, sizeof high);
    }
    if constexpr (kWant != Want::kSine) {
      sine_kernel::Evaluate<true>(sine_kernel::QuarterTurnOn(point), r.high, r.low, r.error, high, low, bound);
      done &= sine_kernel::Decided(high, low, bound);
      std::memcpy(cosines + i, &high, sizeof high);
    }
    int64_t allDone = -1;
    for (int lane = 0; lane < ZEB_LANES; ++lane) allDone &= done[lane];
    if (allDone != 0) continue;
    for (int lane = 0; lane < ZEB_LANES; ++lane) {
      if (done[lane]) continue;
      open[openCount] = i + lane;
      openArgument[openCount++] = x[lane];
    }
  }
  return openCount;
}

template <Want kWant>
void RunLanes(const double* in, double* sines, double* cosines, int count) {
  for (int start = 0; start < count; start += kBlock) {
    const int end = count - start < kBlock ? count : start + kBlock;
    const int vectorEnd = start + (end - start) / ZEB_LANES * ZEB_LANES;
    int open[kBlock];
    double openArgument[kBlock];  // in may be sines or cosines
    const int openCount = FastBlock<kWant>(in, sines, cosines, start, vectorEnd, open, openArgument);
    for (int i = vectorEnd; i < end; ++i) {
      const double x = in[i];
      if (kWant != Want::kCosine) sines[i] = ExactSin(x);
      if (kWant != Want::kSine) cosines[i] = ExactCos(x);
    }
    for (int k = 0; k < openCount; ++k) {
      if (kWant != Want::kCosine) sines[open[k]] = ExactSin(openArgument[k]);
      if (kWant != Want::kSine) cosines[open[k]] = ExactCos(openArgument[k]);
    }
  }
}

}  // namespace

void ZEB_KERNEL(SinLanes, ZEB_LANES)(const double* in, double* out, int count) {
  RunLanes<Want::kSine>(in, out, nullptr, count);
}

void ZEB_KERNEL(CosLanes, ZEB_LANES)(const double* in, double* out, int count) {
  RunLanes<Want::kCosine>(in, nullptr, out, count);
}

void ZEB_KERNEL(SinCosLanes, ZEB_LANES)(const double* in, double* sines, double* cosines, int count) {
  RunLanes<Want::kBoth>(in, sines, cosines, count);
}

double ZEB_KERNEL(UnfusedProbeLanes, ZEB_LANES)(double a, double c) {
  Vector x = a - Vector{}, y = c - Vector{};
  const Vector z = x * x - y;
  double sum = 0.0;
  for (int lane = 0; lane < ZEB_LANES; ++lane) sum += z[lane] < 0 ? -z[lane] : z[lane];
  return sum;
}

}  // namespace zeb
