#include "dsp/vector_width.h"

#include <atomic>

namespace zeb {

namespace {

// The one setting of the process: which kernels run, never what they compute.
std::atomic<int> chosenLanes{0};

}  // namespace

int WidestVectorLanes() {
#if defined(__x86_64__)
  static const int widest = __builtin_cpu_supports("avx512f") ? 8 : __builtin_cpu_supports("avx2") ? 4 : 2;
  return widest;
#else
  return 1;
#endif
}

int VectorLanes() {
  const int chosen = chosenLanes.load(std::memory_order_relaxed);
  return chosen == 0 ? WidestVectorLanes() : chosen;
}

void SetVectorLanes(int lanes) {
  const int widest = WidestVectorLanes();
  int use = lanes <= 0 || lanes >= widest ? widest : 1;
  while (use * 2 <= lanes) use *= 2;
  chosenLanes.store(lanes <= 0 ? 0 : use, std::memory_order_relaxed);
}

}  // namespace zeb
