// LivePlayer: plays a song for someone who is editing it, around a playing
// session. Only tens of milliseconds are queued for the device; whole ticks
// are rendered just in time (the engine is far faster than real time),
// exactly as `zeb render` renders them, so what is heard is the render to
// the bit.
//
// A new version of the song (a save) is heard from the next tick after it
// is ready, and a seek lands as soon as it is prepared; the session resumes
// either from the best state it kept and runs it silently, in steps between
// the pieces it renders, while what played plays on (session/playing_session.h).
//
// Threads: the device's callback (Fill), which only takes what is queued;
// the render thread, which owns the session; the preparer, which validates
// and starts each new version's engine and makes the memory of the next
// snapshots, off the render thread; and the host, which asks for seeks,
// versions and mixes and reads what is heard.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/tempo_map.h"
#include "playback/frame_queue.h"
#include "session/playing_session.h"

namespace zeb {

// A version of the song: the module and the stretch of its render to play.
struct LiveProgram {
  ModuleBytes module;  // valid
  SongPoint from, to;  // to no later than the song's end, from before it
  int32_t version = 0;
  std::map<std::string, int64_t> sections;  // worth a snapshot each
};

// What the device is playing.
struct HeardPosition {
  int32_t tick = 0;
  int32_t frame = 0;  // frames of the tick played
  int32_t version = 0;
  int32_t pass = 1;
  int32_t jumps = 0;
};

class LivePlayer {
 public:
  struct Options {
    int32_t passes = 1;  // of the region; 0 for ever
    int threads = 1;     // each engine's render threads
    // Frames kept queued ahead of the device (beyond the tick being pushed);
    // doubled, up to a second, whenever the device runs dry.
    uint32_t leadFrames = 2048;
    uint64_t snapshotBudget = uint64_t{256} << 20;
    // A new version whose exact state is not ready after this long (-1: a
    // beat of the song where it plays) takes over the playing state at
    // once, a tracker's way, and is exact again once its chase catches up
    // (session/playing_session.h, TakeOverNow); `exact` waits instead.
    bool exact = false;
    int32_t waitForExactMs = -1;
  };

  LivePlayer(LiveProgram first, Options options);
  ~LivePlayer();
  LivePlayer(const LivePlayer&) = delete;
  LivePlayer& operator=(const LivePlayer&) = delete;

  // Starts the first version and runs it to the region's start on this
  // thread, then starts rendering; false with the reason when the module
  // cannot start or keepGoing (asked before each tick) gave up.
  bool Start(std::string& error, const std::function<bool()>& keepGoing = {});

  // The host's requests, each taken at a tick boundary. Seek: a tick of the
  // region. Switch: a new version (greater than any before), from the tick
  // being rendered, or from its region's start when that tick lies outside
  // the new region. SetMix: the machines muted and soloed (as render's
  // --mute and --solo), from the next tick, like faders.
  void Seek(int32_t tick);
  void Switch(LiveProgram next);
  void SetMix(std::vector<int> muted, std::vector<int> solo);

  // The device's side: `frames` frames of what comes next; never waits.
  void Fill(int16_t* out, int frames) { queue_.Pop(out, static_cast<uint32_t>(frames)); }

  // What is being heard; false before anything was.
  bool Heard(HeardPosition& position) const;
  // Loudest sample since the last call (0..1) and samples at full scale so far.
  float TakePeak() { return queue_.TakePeak(); }
  int64_t Clipped() const { return queue_.Clipped(); }
  // True once the last pass has been heard to its end.
  bool Finished() const { return queue_.Finished(); }
  // Frames queued for the device, and whether the last of them is.
  uint32_t Queued() const { return queue_.Queued(); }
  bool AllQueued() const { return queue_.Ended(); }
  // Frames kept queued now, and times the device ran dry.
  uint32_t LeadFrames() const { return lead_.load(); }
  int64_t Underruns() const { return queue_.Underruns(); }
  // The version the render thread plays.
  int32_t VersionRendering() const { return versionRendering_.load(); }
  // Seeks the render thread has taken (what is queued from then on is the new place).
  int32_t SeeksTaken() const { return jumps_.load(); }
  uint64_t SnapshotBytes() { return session_.Snapshots().Bytes(); }
  // While a version taken over at once plays its inexact state.
  bool Inexact() const { return inexact_.load(); }

 private:
  struct ReadyVersion {
    std::shared_ptr<const LiveProgram> program;
    PreparedVersion prepared;
  };

  // The render thread.
  void Render();
  void TakeRequests();
  bool PushPiece();
  void NoteJumps();
  // A tracker's way for a chase that takes too long.
  void TakeOverIfLate();
  // The playing version's number, now also VersionRendering().
  int32_t NoteVersion();
  // The preparer.
  void Prepare();
  void MakeSpare();

  const Options options_;
  FrameQueue queue_;
  PlayingSession session_;

  // The render thread's own.
  std::shared_ptr<const LiveProgram> region_;          // the newest version's
  std::map<int32_t, std::shared_ptr<const LiveProgram>> programs_;  // by the session's version number
  std::vector<int16_t> pcm_;
  int32_t jumpsSeen_ = 0;
  bool ended_ = false;
  std::optional<std::chrono::steady_clock::time_point> chasedSince_;
  int64_t underrunsSeen_ = 0;

  // Shared, under mutex_.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<int32_t> seek_;
  std::shared_ptr<const LiveProgram> toPrepare_, latestProgram_;
  std::optional<ReadyVersion> ready_;
  std::vector<int> muted_, solo_;
  bool mixChanged_ = false;

  std::atomic<int32_t> jumps_{0};
  std::atomic<int32_t> versionRendering_{0};
  std::atomic<bool> inexact_{false};
  std::atomic<bool> quit_{false};
  std::atomic<uint32_t> lead_{0};
  std::thread renderThread_, prepareThread_;
};

}  // namespace zeb
