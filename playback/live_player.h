// LivePlayer: plays a song for someone who is editing it. Only tens of
// milliseconds are queued for the device; whole ticks are rendered just in
// time (the engine is far faster than real time), exactly as `zeb render`
// renders them, so what is heard is the render to the bit.
//
// A new version of the song (a save) is heard from the next tick after it
// is ready: the player keeps engine snapshots (the region's start, the last
// few bars, sparse ones further back), finds the first tick at which the
// new version's rows differ, resumes the new version from the latest
// snapshot at or before it and runs it silently, on a second thread, up to
// the tick being played, while the old version plays on. An edit ahead of
// what is playing takes over the running state at once. Seeks start from
// the snapshot nearest their target. Nothing is approximated: after a
// switch, what is heard is the new version's render from that tick.
//
// Threads: the device's callback (Fill), the render thread that owns the
// playing engine, the preparer that builds engines for switches and seeks,
// and the host, which asks for them and reads what is heard.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/tempo_map.h"
#include "playback/frame_queue.h"
#include "session/snapshot_store.h"

namespace zeb {

// A version of the song: the module and the stretch of its render to play.
struct LiveProgram {
  ModuleBytes module;  // valid
  SongPoint from, to;  // to no later than the song's end, from before it
  int32_t version = 0;
  std::vector<int32_t> sectionStarts;  // ticks worth a snapshot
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
  };

  LivePlayer(LiveProgram first, Options options);
  ~LivePlayer();
  LivePlayer(const LivePlayer&) = delete;
  LivePlayer& operator=(const LivePlayer&) = delete;

  // Starts the first engine and runs it to the region's start on this
  // thread, then starts rendering; false with the reason when the module
  // cannot start or keepGoing (asked before each tick) gave up.
  bool Start(std::string& error, const std::function<bool()>& keepGoing = {});

  // The host's requests; each takes effect at a tick boundary, the newest
  // replacing one not yet taken. Seek: a tick of the region. Switch: a new
  // version (greater than any before), from the tick being rendered, or
  // from its region's start when that tick lies outside the new region.
  // SetMix: the machines muted and soloed (as render's --mute and --solo),
  // from the next tick, like faders; engines made later start with them.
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
  // The version the render thread plays, and what the snapshots hold.
  int32_t VersionRendering() const { return versionRendering_.load(); }
  // Seeks the render thread has taken (what is queued from then on is the new place).
  int32_t SeeksTaken() const { return jumps_.load(); }
  uint64_t SnapshotBytes() const { return snapshots_.Bytes(); }

 private:
  struct Running {
    std::unique_ptr<Engine> engine;
    std::shared_ptr<const LiveProgram> program;
    std::shared_ptr<const TempoMap> tempo;
  };
  enum class Purpose { kSwitch, kSeek };
  struct Request {
    Purpose purpose = Purpose::kSwitch;
    std::shared_ptr<const LiveProgram> program;
    int32_t tick = 0;  // a seek's target
    uint64_t serial = 0;
  };
  // An engine the preparer made, ready for the render thread.
  struct Prepared {
    Running running;
    Purpose purpose = Purpose::kSwitch;
    // A switch whose rows agree with the playing version up to `agreeUntil`:
    // taken over with the playing engine's state when that lies at or
    // before it, else (engine at a tick behind) run on to the tick.
    bool adoptPlayingState = false;
    int64_t agreeUntil = 0;
    bool newPass = false;  // starts the region again
    uint64_t serial = 0;
  };

  // The render thread.
  void Render();
  bool RenderNextPiece();
  void TakePrepared();
  bool BeginNextPass();
  void KeepSnapshot();
  // The preparer.
  void Prepare();
  std::optional<Prepared> Build(const Request& request);
  bool StillWanted(uint64_t serial) const { return latestSerial_.load() == serial; }
  std::optional<Running> Resumed(const std::shared_ptr<const LiveProgram>& program, int64_t tick, uint64_t serial,
                                 const std::function<int64_t()>& goal);
  std::optional<Running> NewRunning(const std::shared_ptr<const LiveProgram>& program, std::string& error);
  void EnsureRegionStart(const std::shared_ptr<const LiveProgram>& program, uint64_t serial);

  const Options options_;
  FrameQueue queue_;
  SnapshotStore snapshots_;

  // The render thread's own.
  Running playing_;
  std::vector<float> mix_;
  std::vector<int16_t> pcm_;
  int32_t pass_ = 1;
  std::atomic<int32_t> jumps_{0};
  bool cutStart_ = true;  // the next tick is a region's first
  bool ended_ = false;

  // Shared, under mutex_.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Request> request_;
  std::optional<Prepared> prepared_;
  std::vector<int> muted_, solo_;
  bool mixChanged_ = false;
  std::shared_ptr<const LiveProgram> latestProgram_;
  ModuleBytes playingModule_;  // the render thread's version
  std::atomic<uint64_t> latestSerial_{0};
  std::atomic<int32_t> rendering_{0};  // the tick the render thread renders next
  std::atomic<int32_t> versionRendering_{0};
  std::atomic<bool> quit_{false};
  std::atomic<uint32_t> lead_{0};
  int64_t underrunsSeen_ = 0;
  std::thread renderThread_, prepareThread_;
};

}  // namespace zeb
