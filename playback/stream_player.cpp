#include "playback/stream_player.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace zeb {

namespace {

// Pieces are at least 40 frames long (the shortest tick), so the ring and
// the staging buffer together never hold more than this many.
size_t PlacedCapacity(uint32_t ring) { return 2 * (ring + kMachineBufferFrames) / 40; }

}  // namespace

int64_t PerformanceCounter::Now() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t PerformanceCounter::Frequency() const { return 1000000000; }

StreamPlayer::StreamPlayer(AudioOutput& audio, TickSource& source, const PerformanceCounter* counter)
    : ring_(audio.RingFrames()),
      sampleCounter_(-static_cast<int32_t>(audio.RingFrames())),
      audio_(audio),
      source_(source),
      counter_(counter ? *counter : defaultCounter_),
      staging_(2 * static_cast<size_t>(kMachineBufferFrames)),
      placed_(PlacedCapacity(audio.RingFrames())) {}

StreamPlayer::~StreamPlayer() { StopPlayback(); }

uint32_t StreamPlayer::FramesWritable(uint32_t cursor) const {
  const uint32_t p = audio_.PlayPositionBytes() / AudioOutput::kBytesPerFrame;
  const uint32_t gap = (p + ring_ - cursor) % ring_;
  return gap <= ring_ / 2 ? gap : 0;
}

int32_t StreamPlayer::FramesHeard() const {
  int32_t s = sampleCounter_.load();
  if (writingBlock_.load() == 0) s += static_cast<int32_t>(FramesWritable(writeCursor_.load()));
  return s;
}

bool StreamPlayer::StartPlayback(std::string& error) {
  if (thread_.joinable()) return true;
  // The host clears the flag before the worker exists, so a stop request can
  // never be overwritten by the worker's start.
  state_.store(WorkerState::kRunning);
  startResult_.store(0);
  thread_ = std::thread([this] { Worker(); });
  // Time-critical priority where the platform allows it; ignored otherwise.
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &param);
  while (startResult_.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (startResult_.load() < 0) {
    error = startError_;
    thread_.join();
    return false;
  }
  lastCounter_ = counter_.Now();
  return true;
}

void StreamPlayer::StopPlayback() {
  WorkerState running = WorkerState::kRunning;
  state_.compare_exchange_strong(running, WorkerState::kStopRequested);
  if (thread_.joinable()) thread_.join();
}

bool StreamPlayer::SetPaused(bool paused, std::string& error) {
  if (paused) {
    audio_.Stop();
    return true;
  }
  return audio_.Play(error);
}

void StreamPlayer::Worker() {
  if (!audio_.Play(startError_)) {
    state_.store(WorkerState::kFinished);
    startResult_.store(-1);
    return;
  }
  startResult_.store(1);
  while (state_.load() == WorkerState::kRunning) {
    WorkerPass();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  audio_.Stop();
  state_.store(WorkerState::kFinished);
}

void StreamPlayer::WorkerPass() {
  uint32_t writable = FramesWritable(writeCursor_.load());
  while (writable > 0) {
    if (stagedDone_ == stagedFrames_) writable = Stage(writable);
    const uint32_t n = std::min(writable, stagedFrames_ - stagedDone_);
    WriteStaged(n);
    writable -= n;
  }
}

uint32_t StreamPlayer::Stage(uint32_t writable) {
  stagedDone_ = 0;
  TickStamp stamp;
  const int frames = sourceEnded_ ? 0 : source_.Next(staging_.data(), stamp);
  if (frames > 0) {
    stagedFrames_ = static_cast<uint32_t>(frames);
    if (stamp.jump)
      if (const uint32_t freed = CutRing()) writable = freed;
    Record(stamp);
    return writable;
  }
  // After the end the ring is kept silent: the device goes on playing it in
  // a loop until the host stops, and must not hear the old sound again.
  if (!sourceEnded_) {
    sourceEnded_ = true;
    Record(TickStamp{});
    endFrame_.store(sampleCounter_.load() + static_cast<int32_t>(ring_));
  }
  stagedFrames_ = std::min<uint32_t>(writable, kMachineBufferFrames);
  std::fill_n(staging_.begin(), 2 * stagedFrames_, int16_t{0});
  return writable;
}

uint32_t StreamPlayer::CutRing() {
  const uint32_t cursor = writeCursor_.load();
  const uint32_t p = audio_.PlayPositionBytes() / AudioOutput::kBytesPerFrame;
  // Cursor and play position together mean a full ring still to play.
  const uint32_t unplayed = (cursor + ring_ - p) % ring_;
  const uint32_t ahead = unplayed == 0 ? ring_ : unplayed;
  if (ahead <= kJumpMarginFrames) return 0;
  const uint32_t dropped = ahead - kJumpMarginFrames;
  writingBlock_.store(1);
  writeCursor_.store((cursor + ring_ - dropped) % ring_);
  const int32_t counter = sampleCounter_.load() - static_cast<int32_t>(dropped);
  sampleCounter_.store(counter);
  writingBlock_.store(0);
  {
    std::lock_guard<std::mutex> lock(placedMutex_);
    const int32_t written = counter + static_cast<int32_t>(ring_);
    while (placedCount_ > 0 && placed_[(placedFirst_ + placedCount_ - 1) % placed_.size()].firstFrame >= written)
      --placedCount_;
  }
  // Everything from the new cursor round to the play position may be
  // written now, more than the half ring that a worker who merely fell
  // behind would be allowed.
  return ring_ - kJumpMarginFrames;
}

void StreamPlayer::WriteStaged(uint32_t frames) {
  if (frames == 0) return;
  writingBlock_.store(1);
  AudioOutput::Region first, second;
  const uint32_t cursor = writeCursor_.load();
  audio_.Lock(cursor * AudioOutput::kBytesPerFrame, frames * AudioOutput::kBytesPerFrame, first, second);
  const int16_t* from = staging_.data() + 2 * static_cast<size_t>(stagedDone_);
  std::memcpy(first.samples, from, first.bytes);
  // The second region takes the samples that follow the first region's.
  if (second.samples) std::memcpy(second.samples, from + first.bytes / 2, second.bytes);
  audio_.Unlock(first, second);
  writeCursor_.store((cursor + frames) % ring_);
  sampleCounter_.store(sampleCounter_.load() + static_cast<int32_t>(frames));
  writingBlock_.store(0);
  stagedDone_ += frames;
}

void StreamPlayer::Record(const TickStamp& stamp) {
  std::lock_guard<std::mutex> lock(placedMutex_);
  if (placedCount_ == placed_.size()) {
    placedFirst_ = (placedFirst_ + 1) % placed_.size();
    --placedCount_;
  }
  placed_[(placedFirst_ + placedCount_) % placed_.size()] = {sampleCounter_.load() + static_cast<int32_t>(ring_),
                                                             stamp};
  ++placedCount_;
}

bool StreamPlayer::Heard(TickStamp& stamp, int32_t& framesInto) {
  const int32_t s = FramesHeard();
  std::lock_guard<std::mutex> lock(placedMutex_);
  auto at = [this](size_t i) -> Placed& { return placed_[(placedFirst_ + i) % placed_.size()]; };
  // Records behind the one being heard are never needed again.
  while (placedCount_ > 1 && at(1).firstFrame <= s) {
    placedFirst_ = (placedFirst_ + 1) % placed_.size();
    --placedCount_;
  }
  if (placedCount_ == 0 || at(0).firstFrame > s || at(0).stamp.tick < 0) return false;
  stamp = at(0).stamp;
  framesInto = s - at(0).firstFrame;
  return true;
}

bool StreamPlayer::Finished() const { return FramesHeard() >= endFrame_.load(); }

int32_t StreamPlayer::PlaybackTimeMs() {
  const int32_t s = FramesHeard();
  // Frames per millisecond as a float (44.09999847), as the clock has always divided.
  int32_t audioMs = static_cast<int32_t>(s / static_cast<double>(static_cast<float>(kFramesPerMs)));
  if (audioMs < 0) audioMs = 0;
  if (audioMs == 0) return 0;
  const int64_t now = counter_.Now();
  elapsedSeconds_ += static_cast<double>(now - lastCounter_) / static_cast<double>(counter_.Frequency());
  lastCounter_ = now;
  // Less the time the ring takes to play through once: 2,000 ms for two seconds.
  const double ringMs = static_cast<double>(ring_) * 1000.0 / kSampleRate;
  int32_t timerMs = static_cast<int32_t>(elapsedSeconds_ * 1000.0 - ringMs + clockOffsetMs_);
  if (timerMs < 0) timerMs = 0;
  if (timerMs - audioMs > 500 || audioMs - timerMs > 500) clockOffsetMs_ += audioMs - timerMs;
  return timerMs;
}

}  // namespace zeb
