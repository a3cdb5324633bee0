// The array kernels of one vector width, chosen by ZEB_LANES (2, 4 or 8).
// The build compiles this file once per width, each with its instruction
// set; the dispatcher calls a width only where the CPU has it.
#include <sleef.h>

#include "dsp/exact_math_kernels.h"

#if ZEB_LANES == 2
#define ZEB_VECTOR __m128d
#define ZEB_LOAD _mm_loadu_pd
#define ZEB_STORE _mm_storeu_pd
#define ZEB_SLEEF(f) Sleef_cinz_##f##d2_u10sse2
#elif ZEB_LANES == 4
#define ZEB_VECTOR __m256d
#define ZEB_LOAD _mm256_loadu_pd
#define ZEB_STORE _mm256_storeu_pd
#define ZEB_SLEEF(f) Sleef_cinz_##f##d4_u10avx
#elif ZEB_LANES == 8
#define ZEB_VECTOR __m512d
#define ZEB_LOAD _mm512_loadu_pd
#define ZEB_STORE _mm512_storeu_pd
#define ZEB_SLEEF(f) Sleef_cinz_##f##d8_u10avx512fnofma
#else
#error "ZEB_LANES must be 2, 4 or 8"
#endif

#define ZEB_PASTE(a, b) a##b
#define ZEB_KERNEL(name, lanes) ZEB_PASTE(name, lanes)

namespace zeb {

void ZEB_KERNEL(SinLanes, ZEB_LANES)(const double* in, double* out, int count) {
  int i = 0;
  for (; i + ZEB_LANES <= count; i += ZEB_LANES) ZEB_STORE(out + i, ZEB_SLEEF(sin)(ZEB_LOAD(in + i)));
  for (; i < count; ++i) out[i] = Sleef_cinz_sind1_u10purec(in[i]);
}

void ZEB_KERNEL(CosLanes, ZEB_LANES)(const double* in, double* out, int count) {
  int i = 0;
  for (; i + ZEB_LANES <= count; i += ZEB_LANES) ZEB_STORE(out + i, ZEB_SLEEF(cos)(ZEB_LOAD(in + i)));
  for (; i < count; ++i) out[i] = Sleef_cinz_cosd1_u10purec(in[i]);
}

}  // namespace zeb
