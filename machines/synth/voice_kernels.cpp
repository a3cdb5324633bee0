/*
 * Returns the widest kernel set the running machine's vector lanes allow, else the two-lane set.
 */
#include "machines/synth/voice_kernels.h"

#include "dsp/vector_width.h"

namespace zeb {

const VoiceKernels& CurrentVoiceKernels() {
#if ZEB_WIDE_KERNELS
  const int lanes = VectorLanes();
  if (lanes >= 8) return kVoiceKernels8;
  if (lanes >= 4) return kVoiceKernels4;
#endif
  return kVoiceKernels2;
}

}  // namespace zeb
