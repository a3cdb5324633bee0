// StreamPlayer: plays a started song in real time. A worker thread keeps the
// audio output's two-second ring full: it mixes the song in pieces as the
// play position frees space, converts them straight into the ring, and runs
// the tick sequence at every tick boundary. A clock reports the position of
// what is being heard, in milliseconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "engine/song.h"

namespace zeb {

// The high-resolution counter the clock reads; tests substitute their own.
class PerformanceCounter {
 public:
  virtual ~PerformanceCounter() = default;
  virtual int64_t Now() const;        // counts
  virtual int64_t Frequency() const;  // counts per second
};

class StreamPlayer {
 public:
  static constexpr uint32_t kRingFrames = AudioOutput::kRingFrames;
  static constexpr int kMaxBlockFrames = 44100;

  // song must have been started on an audio output.
  explicit StreamPlayer(Song& song, const PerformanceCounter* counter = nullptr);
  ~StreamPlayer();

  // Starts the worker; false (with the reason) when the ring cannot be played.
  bool StartPlayback(std::string& error);
  // Stops the worker and waits for it; completes on every path.
  void StopPlayback();
  // Milliseconds of the song heard so far; never negative.
  int32_t PlaybackTimeMs();
  // Frames that may be written at cursor now: 0 to 44,100.
  uint32_t FramesWritable(uint32_t cursor) const;

  // One pass of the worker loop without its sleep: write what the play
  // position allows, then begin a tick if the current one is fully mixed.
  // Only the worker (or a test driving the player by hand) calls it.
  void WorkerPass();

  // Ticks started so far, readable from any thread.
  int32_t TicksStarted() const { return ticksStarted_.load(std::memory_order_relaxed); }

  // The shared fields, each a single 32-bit value.
  std::atomic<uint32_t> writeCursor{0};      // ring frame of the next block
  int32_t framesLeftInTick = 0;              // worker only
  std::atomic<int32_t> sampleCounter{-88200};  // frames written minus one ring length
  std::atomic<int32_t> writingBlock{0};      // 1 while the counters lag the ring
  std::atomic<int32_t> stopFlag{0};          // 0 running, 1 stop requested, -1 worker finished
  // The clock's own state, owned by the thread that reads it.
  int64_t lastCounter = 0;
  double elapsedSeconds = 0.0;
  int32_t clockOffsetMs = 0;

 private:
  void Worker();
  void BeginStreamTick();

  Song& song_;
  AudioOutput& audio_;
  PerformanceCounter defaultCounter_;
  const PerformanceCounter& counter_;
  std::thread thread_;
  std::atomic<int32_t> ticksStarted_{0};
  std::atomic<int32_t> startResult_{0};  // 0 pending, 1 playing, -1 failed
  std::string startError_;
};

}  // namespace zeb
