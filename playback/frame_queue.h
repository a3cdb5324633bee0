// FrameQueue: 16-bit stereo frames on their way to the device. One producer
// (the live player's render thread) pushes pieces, each a run of frames
// with the place in the song it came from; one consumer (the device's
// callback) pops frames and publishes which piece it is playing, how loud
// it was and whether it clipped. Neither side ever waits for the other: the
// consumer plays silence when the queue runs dry, the producer asks how
// much is queued before it pushes.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

namespace zeb {

// Which stretch of which version of the song a piece holds.
struct PieceStamp {
  int32_t tick = -1;    // the song's tick
  int32_t offset = 0;   // frames of the tick before the piece's first frame
  int32_t version = 0;  // which module: a watched song counts its compilations
  int32_t pass = 1;     // which pass of the region, from 1
  int32_t jumps = 0;    // seeks taken so far, this piece's included
};

class FrameQueue {
 public:
  FrameQueue(uint32_t capacityFrames, uint32_t capacityPieces);

  // --- The producer's side ---
  // Frames pushed and not yet played (or skipped).
  uint32_t Queued() const;
  // Appends a piece; false when there is no room for it.
  bool Push(const int16_t* pcm, uint32_t frames, const PieceStamp& stamp);
  // What is queued and not yet played is skipped: a seek is heard at once.
  void DropQueued();
  // Nothing more comes: Finished once all pushed has been played.
  void End();

  // --- The consumer's side ---
  // Fills `frames` frames of out, with silence where the queue runs dry.
  void Pop(int16_t* out, uint32_t frames);

  // --- Anyone's ---
  // The piece of the last frame played and how many of its frames were
  // played; false before any was.
  bool Playing(PieceStamp& stamp, uint32_t& framesInto) const;
  bool Finished() const;
  // Whether End was called: all there is has been pushed.
  bool Ended() const { return end_.load(std::memory_order_acquire) != std::numeric_limits<uint64_t>::max(); }
  // The loudest sample played since the last call (0..1 of full scale) and
  // how many samples reached full scale.
  float TakePeak();
  int64_t Clipped() const { return clipped_.load(std::memory_order_relaxed); }
  // Times the device found the queue empty before its end: the player was late.
  int64_t Underruns() const { return underruns_.load(std::memory_order_relaxed); }
  uint64_t FramesPlayed() const { return read_.load(std::memory_order_acquire); }

 private:
  struct Piece {
    uint64_t start = 0;  // frame index in the stream
    uint32_t frames = 0;
    PieceStamp stamp;
  };

  std::vector<int16_t> frames_;  // ring of capacity x 2 samples
  std::vector<Piece> pieces_;    // ring
  const uint64_t capacity_;
  // Absolute frame and piece indices, each written by one side.
  std::atomic<uint64_t> write_{0};
  std::atomic<uint64_t> read_{0};
  std::atomic<uint64_t> skipTo_{0};
  std::atomic<uint64_t> piecesWritten_{0};
  std::atomic<uint64_t> end_{std::numeric_limits<uint64_t>::max()};
  // The consumer's own.
  uint64_t pieceRead_ = 0;
  std::atomic<uint64_t> playingPiece_{std::numeric_limits<uint64_t>::max()};
  std::atomic<uint32_t> playingInto_{0};
  std::atomic<uint32_t> peakBits_{0};
  std::atomic<int64_t> clipped_{0};
  std::atomic<int64_t> underruns_{0};
};

}  // namespace zeb
