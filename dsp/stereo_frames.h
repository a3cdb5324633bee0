// Interleaved stereo: a block of frames, left then right.
#pragma once

namespace zeb {

// Replaces every sample of a block by what a per-channel process makes of
// it, frame by frame: left(x) for the left sample, then right(x) for the
// right one. Each process keeps its own state, so a channel never sees the
// other's samples.
template <class Left, class Right>
inline void ProcessStereoFrames(float* buffer, int frames, Left&& left, Right&& right) {
  for (int n = 0; n < frames; ++n) {
    float* frame = buffer + 2 * n;
    frame[0] = left(frame[0]);
    frame[1] = right(frame[1]);
  }
}

}  // namespace zeb
