#include "playback/session_source.h"

#include "dsp/constants.h"

namespace zeb {

int SessionSource::Next(int16_t* pcm, TickStamp& stamp) {
  SongPoint first;
  const int frames = session_.ReadPiece(pcm, kMachineBufferFrames, first);
  if (frames == 0) return 0;
  // A loop that went back, or a seek: what the ring holds ahead of the play
  // position may go.
  const int64_t start = session_.Tempo().FrameOf(first);
  const bool jump = nextFrame_ >= 0 && start != nextFrame_;
  if (jump) ++jumps_;
  nextFrame_ = start + frames;
  stamp = {first.tick, first.offset, 0, jumps_, jump};
  return frames;
}

}  // namespace zeb
