#include "playback/stream_player.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>

#include "engine/mixer.h"

namespace zeb {

int64_t PerformanceCounter::Now() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t PerformanceCounter::Frequency() const { return 1000000000; }

StreamPlayer::StreamPlayer(Song& song, const PerformanceCounter* counter)
    : song_(song), audio_(*song.audio), counter_(counter ? *counter : defaultCounter_) {
  ticksStarted_.store(song.songPosition);
}

StreamPlayer::~StreamPlayer() { StopPlayback(); }

uint32_t StreamPlayer::FramesWritable(uint32_t cursor) const {
  const uint32_t p = audio_.PlayPositionBytes() / AudioOutput::kBytesPerFrame;
  const uint32_t gap = (p + kRingFrames - cursor) % kRingFrames;
  return gap <= static_cast<uint32_t>(kMaxBlockFrames) ? gap : 0;
}

bool StreamPlayer::StartPlayback(std::string& error) {
  if (thread_.joinable()) return true;
  // The host clears the flag before the worker exists, so a stop request can
  // never be overwritten by the worker's start.
  stopFlag.store(0);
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
  lastCounter = counter_.Now();
  return true;
}

void StreamPlayer::StopPlayback() {
  int32_t running = 0;
  stopFlag.compare_exchange_strong(running, 1);
  if (thread_.joinable()) thread_.join();
}

void StreamPlayer::Worker() {
  if (!audio_.Play(startError_)) {
    stopFlag.store(-1);
    startResult_.store(-1);
    return;
  }
  startResult_.store(1);
  while (stopFlag.load() == 0) {
    WorkerPass();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  audio_.Stop();
  stopFlag.store(-1);
}

void StreamPlayer::WorkerPass() {
  int32_t n = static_cast<int32_t>(FramesWritable(writeCursor.load()));
  if (framesLeftInTick < n) n = framesLeftInTick;
  if (n > 0) {
    Mix(song_, song_.streamBuffer.data(), n);
    writingBlock.store(1);
    AudioOutput::Region first, second;
    const uint32_t cursor = writeCursor.load();
    audio_.Lock(cursor * AudioOutput::kBytesPerFrame, static_cast<uint32_t>(n) * AudioOutput::kBytesPerFrame, first,
                second);
    ConvertToPcm(song_.masterVolume, song_.streamBuffer.data(), first.samples, static_cast<int>(first.bytes / 2));
    // The second region takes the floats that follow the first region's.
    if (second.samples)
      ConvertToPcm(song_.masterVolume, song_.streamBuffer.data() + first.bytes / 2, second.samples,
                   static_cast<int>(second.bytes / 2));
    audio_.Unlock(first, second);
    writeCursor.store((cursor + static_cast<uint32_t>(n)) % kRingFrames);
    sampleCounter.store(sampleCounter.load() + n);
    writingBlock.store(0);
  }
  framesLeftInTick -= n;
  if (framesLeftInTick == 0) BeginStreamTick();
}

void StreamPlayer::BeginStreamTick() {
  // Validation leaves the master in slot 0 and a machine in every other
  // slot, so the renderer's tick steps the same machines.
  BeginTick(song_);
  ticksStarted_.store(song_.songPosition, std::memory_order_relaxed);
  framesLeftInTick = song_.samplesPerTick;
}

int32_t StreamPlayer::PlaybackTimeMs() {
  int32_t s = sampleCounter.load();
  if (writingBlock.load() == 0) s += static_cast<int32_t>(FramesWritable(writeCursor.load()));
  int32_t audioMs = static_cast<int32_t>(s / static_cast<double>(44.1f));
  if (audioMs < 0) audioMs = 0;
  if (audioMs == 0) return 0;
  const int64_t now = counter_.Now();
  elapsedSeconds += static_cast<double>(now - lastCounter) / static_cast<double>(counter_.Frequency());
  lastCounter = now;
  int32_t timerMs = static_cast<int32_t>(elapsedSeconds * 1000.0 - 2000.0 + clockOffsetMs);
  if (timerMs < 0) timerMs = 0;
  if (timerMs - audioMs > 500 || audioMs - timerMs > 500) clockOffsetMs += audioMs - timerMs;
  return timerMs;
}

}  // namespace zeb
