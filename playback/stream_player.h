// StreamPlayer: plays a tick source in real time. A worker thread keeps the
// audio output's two-second ring full. It takes whole ticks from the source,
// each mixed in one piece as the offline renderer mixes it (a device that
// asks for odd block sizes must not change what is heard), stages them, and
// copies them into the ring as the play position frees space. A clock
// reports the position of what is being heard, in milliseconds, and a record
// of where each piece lies in the stream tells which tick that is.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsp/constants.h"
#include "playback/audio_output.h"
#include "playback/tick_source.h"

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
  static constexpr int kMaxBlockFrames = kStreamBlockFrames;
  // Old sound left in the ring ahead of the play position when a seek cuts
  // the rest: more than SDL's callback may be copying at that moment.
  static constexpr uint32_t kJumpMarginFrames = 4410;

  // audio must be open, its ring cleared (of any length from
  // 2 x kJumpMarginFrames up); source supplies what is played.
  StreamPlayer(AudioOutput& audio, TickSource& source, const PerformanceCounter* counter = nullptr);
  ~StreamPlayer();
  StreamPlayer(const StreamPlayer&) = delete;
  StreamPlayer& operator=(const StreamPlayer&) = delete;

  // Starts the worker; false (with the reason) when the ring cannot be played.
  bool StartPlayback(std::string& error);
  // Stops the worker and waits for it; completes on every path.
  void StopPlayback();
  // Holds or resumes the device where it is; the worker keeps its place.
  bool SetPaused(bool paused, std::string& error);
  // Milliseconds of the stream heard so far; never negative.
  int32_t PlaybackTimeMs();
  // Frames that may be written at cursor now: 0 to half the ring (44,100
  // for two seconds).
  uint32_t FramesWritable(uint32_t cursor) const;
  // Frames of the stream played so far, the ring's start-up silence not
  // counted: the frame under the play position.
  int32_t FramesHeard() const;

  // One pass of the worker loop without its sleep: fill what the play
  // position has freed, taking pieces from the source as they are needed.
  // Only the worker (or a test driving the player by hand) calls it.
  void WorkerPass();

  // The piece being heard and how many of its frames have played; false
  // during the start-up silence and once the stream has ended.
  bool Heard(TickStamp& stamp, int32_t& framesInto);
  // True once the source has ended and all it gave has been heard.
  bool Finished() const;

  // The worker's state, as the host sees it.
  enum class WorkerState : int32_t { kRunning = 0, kStopRequested = 1, kFinished = -1 };
  WorkerState State() const { return state_.load(); }
  // Ring frame where the next block goes, and frames written minus one ring
  // length (the start-up silence).
  uint32_t WriteCursor() const { return writeCursor_.load(); }
  int32_t FramesWritten() const { return sampleCounter_.load(); }
  // The clock's own state: seconds counted since playback began, and the
  // correction it applied to keep to the audio position.
  double ClockSeconds() const { return elapsedSeconds_; }
  int32_t ClockOffsetMs() const { return clockOffsetMs_; }

 private:
  // Shared between the worker and the host, each a single 32-bit value.
  std::atomic<uint32_t> writeCursor_{0};
  const uint32_t ring_;  // frames, the audio output's
  std::atomic<int32_t> sampleCounter_;
  std::atomic<int32_t> writingBlock_{0};  // 1 while the counters lag the ring
  std::atomic<WorkerState> state_{WorkerState::kRunning};
  static_assert(std::atomic<WorkerState>::is_always_lock_free);
  // The clock's own state, owned by the thread that reads it.
  int64_t lastCounter_ = 0;
  double elapsedSeconds_ = 0.0;
  int32_t clockOffsetMs_ = 0;

  struct Placed {
    int32_t firstFrame;  // in the stream, as FramesHeard counts
    TickStamp stamp;
  };

  void Worker();
  // Takes the next piece from the source into the staging buffer; after the
  // end, stages silence. Returns the frames that may now be written, which a
  // seek's cut of the ring raises.
  uint32_t Stage(uint32_t writable);
  // Drops what the ring holds beyond a margin ahead of the play position;
  // returns the frames that frees.
  uint32_t CutRing();
  void WriteStaged(uint32_t frames);
  void Record(const TickStamp& stamp);

  AudioOutput& audio_;
  TickSource& source_;
  PerformanceCounter defaultCounter_;
  const PerformanceCounter& counter_;
  std::thread thread_;
  std::atomic<int32_t> startResult_{0};  // 0 pending, 1 playing, -1 failed
  std::string startError_;

  // Worker only: the staged piece and how much of it is in the ring.
  std::vector<int16_t> staging_;
  uint32_t stagedFrames_ = 0;
  uint32_t stagedDone_ = 0;
  bool sourceEnded_ = false;
  std::atomic<int32_t> endFrame_{INT32_MAX};  // stream frame where the source ended

  // Where each piece starts in the stream, oldest first: a ring of records
  // large enough for every piece the ring and the staging buffer can hold.
  std::mutex placedMutex_;
  std::vector<Placed> placed_;
  size_t placedFirst_ = 0, placedCount_ = 0;
};

}  // namespace zeb
