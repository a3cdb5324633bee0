// Audio output: what the streaming player needs of a sound device. A looping ring of
// two seconds of 16-bit stereo PCM at 44,100 Hz, locked in one or two regions
// (two when the range wraps past the ring's end), played from a position that
// the device advances and the engine reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/constants.h"

namespace zeb {

class AudioOutput {
 public:
  static constexpr uint32_t kRingFrames = zeb::kRingFrames;  // two seconds, unless SetRingFrames says otherwise
  static constexpr uint32_t kBytesPerFrame = 4;
  static constexpr uint32_t kRingBytes = kRingFrames * kBytesPerFrame;  // 352,800

  struct Region {
    int16_t* samples = nullptr;
    uint32_t bytes = 0;
  };

  virtual ~AudioOutput() = default;

  // The ring's length in frames, chosen before Open.
  void SetRingFrames(uint32_t frames) { ringFrames_ = frames; }
  uint32_t RingFrames() const { return ringFrames_; }
  uint32_t RingBytes() const { return ringFrames_ * kBytesPerFrame; }

  // Opens the device and creates the ring; on failure says why in error.
  virtual bool Open(std::string& error) = 0;
  // Starts looping playback of the ring; false when the device refuses.
  virtual bool Play(std::string& error) = 0;
  virtual void Stop() = 0;
  // Byte offset of the play position within the ring, a multiple of 4.
  virtual uint32_t PlayPositionBytes() const = 0;

  // Maps offsetBytes..offsetBytes + sizeBytes of the ring; second.samples is
  // null unless the range wraps past the end. sizeBytes <= RingBytes().
  void Lock(uint32_t offsetBytes, uint32_t sizeBytes, Region& first, Region& second);
  // Publishes what was written since the lock to a device reading the ring
  // from another thread.
  void Unlock(const Region&, const Region&) { published_.fetch_add(1, std::memory_order_release); }

  const std::vector<int16_t>& Ring() const { return ring_; }

 protected:
  // Subclasses call this from Open.
  void CreateRing() { ring_.assign(RingBytes() / 2, 0); }
  std::vector<int16_t> ring_;
  uint32_t ringFrames_ = kRingFrames;
  std::atomic<uint32_t> published_{0};
};

}  // namespace zeb
