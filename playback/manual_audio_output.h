// An audio output whose play position is moved by hand: lets tests drive the
// streaming player deterministically, pass by pass.
#pragma once

#include "playback/audio_output.h"

namespace zeb {

class ManualAudioOutput final : public AudioOutput {
 public:
  bool Open(std::string&) override {
    CreateRing();
    return true;
  }
  bool Play(std::string& error) override {
    if (refusePlay) error = "the device refused to play";
    playing = !refusePlay;
    return !refusePlay;
  }
  void Stop() override { playing = false; }
  uint32_t PlayPositionBytes() const override { return positionFrames % RingFrames() * kBytesPerFrame; }

  // Moves the play position forward, wrapping at the ring's end.
  void Advance(uint32_t frames) { positionFrames = (positionFrames + frames) % RingFrames(); }

  uint32_t positionFrames = 0;
  bool playing = false;
  bool refusePlay = false;
};

}  // namespace zeb
