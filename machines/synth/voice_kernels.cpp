#include "machines/synth/voice_kernels.h"

#include "dsp/vector_width.h"

namespace zeb {

const VoiceKernels& CurrentVoiceKernels() {
  const int lanes = VectorLanes();
  if (lanes >= 8) return kVoiceKernels8;
  if (lanes >= 4) return kVoiceKernels4;
  return kVoiceKernels2;
}

}  // namespace zeb
