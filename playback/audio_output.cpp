/*
 * Splits a ring range into its part before the ring's end and, if it wraps, its part from the
 * start.
 */
#include "playback/audio_output.h"

namespace zeb {

void AudioOutput::Lock(uint32_t offsetBytes, uint32_t sizeBytes, Region& first, Region& second) {
  offsetBytes %= RingBytes();
  const uint32_t tail = RingBytes() - offsetBytes;
  // Byte offsets become int16 indices, two bytes per sample.
  first.samples = ring_.data() + offsetBytes / 2;
  if (sizeBytes <= tail) {
    first.bytes = sizeBytes;
    second = Region{};
  } else {
    first.bytes = tail;
    second.samples = ring_.data();
    second.bytes = sizeBytes - tail;
  }
}

}  // namespace zeb
