// The stream player's source for a playing session: each piece is the rest
// of the session's current tick (a whole tick but after a seek or a loop's
// jump, and before a loop's end), so the ring holds exactly what the session
// reads, and each piece's stamp says where in the song it lies. A seek is a
// jump, which cuts what the ring holds ahead of the play position; a loop's
// next pass follows the last one seamlessly.
#pragma once

#include "playback/tick_source.h"
#include "session/playing_session.h"

namespace zeb {

class SessionSource final : public TickSource {
 public:
  explicit SessionSource(PlayingSession& session) : session_(session) {}
  int Next(int16_t* pcm, TickStamp& stamp) override;

 private:
  PlayingSession& session_;
  int64_t nextFrame_ = -1;  // of the song, where the last piece ended
  int32_t pass_ = 1;        // of the loop, when the last piece was read
  int32_t jumps_ = 0;
};

}  // namespace zeb
