/*
 * Queues interleaved stereo 16-bit frames in a ring between a pushing producer and a popping
 * consumer, indexed by ever-growing 64-bit frame counts taken modulo the capacity. Each Push also
 * records a piece (first frame, length, stamp) so that Playing can tell which piece the consumer
 * is in and how far. Pop zero-fills any shortfall, counts underruns before the End mark, and
 * gathers peak and clipping; DropQueued makes readers skip everything pushed so far.
 */
#include "playback/frame_queue.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace zeb {

FrameQueue::FrameQueue(uint32_t capacityFrames, uint32_t capacityPieces)
    : frames_(2 * static_cast<size_t>(capacityFrames), 0), pieces_(capacityPieces), capacity_(capacityFrames) {}

uint32_t FrameQueue::Queued() const {
  const uint64_t w = write_.load(std::memory_order_relaxed);
  // After DropQueued, skipTo_ lies past read_, so the skipped frames no longer count as queued.
  const uint64_t r = std::max(read_.load(std::memory_order_acquire), skipTo_.load(std::memory_order_relaxed));
  return static_cast<uint32_t>(w > r ? w - r : 0);
}

bool FrameQueue::Push(const int16_t* pcm, uint32_t frames, const PieceStamp& stamp) {
  const uint64_t w = write_.load(std::memory_order_relaxed);
  const uint64_t r = read_.load(std::memory_order_acquire);
  const uint64_t pieces = piecesWritten_.load(std::memory_order_relaxed);
  const uint64_t playing = playingPiece_.load(std::memory_order_acquire);
  // The piece being played must stay readable: its record is what Playing reads.
  const uint64_t oldestKept = playing == std::numeric_limits<uint64_t>::max() ? 0 : playing;
  // All or nothing: nothing is written if the frames don't fit or the piece records would reach
  // the playing one's; with 8 records, piece 3 playing and 10 written, 10 - 3 + 1 = 8 rejects.
  if (w - r + frames > capacity_ || pieces - oldestKept + 1 >= pieces_.size()) return false;
  for (uint32_t f = 0; f < frames; ++f) {
    const size_t at = 2 * static_cast<size_t>((w + f) % capacity_);
    frames_[at] = pcm[2 * f];
    frames_[at + 1] = pcm[2 * f + 1];
  }
  pieces_[pieces % pieces_.size()] = {w, frames, stamp};
  // The piece goes out before write_, so a consumer that sees these frames also finds their piece.
  piecesWritten_.store(pieces + 1, std::memory_order_release);
  write_.store(w + frames, std::memory_order_release);
  return true;
}

void FrameQueue::DropQueued() { skipTo_.store(write_.load(std::memory_order_relaxed), std::memory_order_release); }

void FrameQueue::End() { end_.store(write_.load(std::memory_order_relaxed), std::memory_order_release); }

void FrameQueue::Pop(int16_t* out, uint32_t frames) {
  const uint64_t w = write_.load(std::memory_order_acquire);
  const uint64_t r = std::max(read_.load(std::memory_order_relaxed), skipTo_.load(std::memory_order_acquire));
  // w - min(w, r) stays zero instead of wrapping when r is ahead of w.
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, w - std::min(w, r)));
  int peak = 0;
  int64_t clipped = 0;
  for (uint32_t f = 0; f < n; ++f) {
    const size_t at = 2 * static_cast<size_t>((r + f) % capacity_);
    for (int c = 0; c < 2; ++c) {
      const int16_t s = frames_[at + c];
      out[2 * f + c] = s;
      peak = std::max(peak, std::abs(static_cast<int>(s)));
      clipped += s == 32767 || s == -32768;
    }
  }
  // The rest of out is zeroed, so the caller always gets `frames` frames.
  std::memset(out + 2 * static_cast<size_t>(n), 0, sizeof(int16_t) * 2 * (frames - n));
  // Dry before the end, once anything was pushed: the producer was late.
  if (n < frames && w > 0 && r + n < end_.load(std::memory_order_acquire))
    underruns_.fetch_add(1, std::memory_order_relaxed);
  if (n == 0) return;
  const uint64_t last = r + n - 1;
  const uint64_t pieces = piecesWritten_.load(std::memory_order_acquire);
  while (pieceRead_ + 1 < pieces && pieces_[(pieceRead_ + 1) % pieces_.size()].start <= last) ++pieceRead_;
  playingInto_.store(static_cast<uint32_t>(last - pieces_[pieceRead_ % pieces_.size()].start + 1),
                     std::memory_order_relaxed);
  // Stored after playingInto_, which Playing reads between two loads of this.
  playingPiece_.store(pieceRead_, std::memory_order_release);
  read_.store(r + n, std::memory_order_release);
  const float level = peak / 32768.0f;
  uint32_t previous = peakBits_.load(std::memory_order_relaxed);
  // Raises the shared peak only to a higher level; a failed exchange reloads previous and tries
  // again.
  while (std::bit_cast<float>(previous) < level &&
         !peakBits_.compare_exchange_weak(previous, std::bit_cast<uint32_t>(level), std::memory_order_relaxed)) {
  }
  if (clipped) clipped_.fetch_add(clipped, std::memory_order_relaxed);
}

bool FrameQueue::Playing(PieceStamp& stamp, uint32_t& framesInto) const {
  for (;;) {
    const uint64_t piece = playingPiece_.load(std::memory_order_acquire);
    if (piece == std::numeric_limits<uint64_t>::max()) return false;
    stamp = pieces_[piece % pieces_.size()].stamp;
    framesInto = playingInto_.load(std::memory_order_relaxed);
    // Read again: the consumer may have moved on meanwhile.
    if (playingPiece_.load(std::memory_order_acquire) == piece) return true;
  }
}

bool FrameQueue::Finished() const {
  const uint64_t r = std::max(read_.load(std::memory_order_acquire), skipTo_.load(std::memory_order_acquire));
  return r >= end_.load(std::memory_order_acquire);
}

// The highest level since the previous call; the peak starts again from zero.
float FrameQueue::TakePeak() { return std::bit_cast<float>(peakBits_.exchange(0, std::memory_order_relaxed)); }

}  // namespace zeb
