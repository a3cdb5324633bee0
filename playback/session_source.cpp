/*
 * Hands the player each piece the session reads, stamped with where in the song it starts.
 */
#include "playback/session_source.h"

#include "dsp/constants.h"

namespace zeb {

int SessionSource::Next(int16_t* pcm, TickStamp& stamp) {
  SongPoint first;
  const int frames = session_.ReadPiece(pcm, kMachineBufferFrames, first);
  if (frames == 0) return 0;
  const int64_t start = session_.Tempo().FrameOf(first);
  const int32_t pass = session_.Pass();
  // A gap within one loop pass counts as a jump; a new pass's restart does not.
  const bool jump = nextFrame_ >= 0 && start != nextFrame_ && pass == pass_;
  pass_ = pass;
  if (jump) ++jumps_;
  nextFrame_ = start + frames;
  stamp = {first.tick, first.offset, 0, jumps_, jump};
  return frames;
}

}  // namespace zeb
