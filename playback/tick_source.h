// What the streaming player plays: pieces of 16-bit stereo frames, each a
// whole tick of a song exactly as the offline renderer makes it (or the part
// of one that a region's edge leaves), or silence while nothing is ready.
#pragma once

#include <cstdint>

namespace zeb {

// Which stretch of which song a piece holds; the player keeps them in order
// so that a host can tell what is being heard.
struct TickStamp {
  int32_t tick = -1;    // the song's tick; -1 for silence
  int32_t offset = 0;   // frames of the tick left out before the piece's first frame
  int32_t version = 0;  // which module: a watched song counts its compilations
  int32_t jumps = 0;    // seeks taken so far, this piece's included
  // The piece begins a seek: what the ring still holds of the old position
  // may be dropped, so that the jump is heard at once.
  bool jump = false;
};

class TickSource {
 public:
  virtual ~TickSource() = default;
  // Writes the next piece into pcm, which has room for kMachineBufferFrames
  // frames, and returns its frames; 0 once the stream has ended.
  virtual int Next(int16_t* pcm, TickStamp& stamp) = 0;
};

}  // namespace zeb
