// SongStream: the tick source that plays a module. It plays a region of the
// song (from one point to another, each a tick and frames into it), once, a
// number of times or for ever, and every pass starts from a fresh engine so
// that it sounds exactly as the first. Asked by the host, it seeks to another
// tick, or switches to a new version of the module at the tick it is
// playing.
//
// Every engine it plays from has reached its tick by running all the ticks
// before it silently (RunTicksSilently): an engine cannot be copied, and
// nothing short of that gives the same state. That work is done ahead, by a
// preparer thread, while the worker goes on playing: the next pass's engine
// while the current pass plays, a seek's or a new version's when asked.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/tick_loop.h"
#include "playback/tick_source.h"

namespace zeb {

// What to play: a validated module and the frames [from, to) of its render.
struct StreamProgram {
  std::shared_ptr<const std::vector<uint8_t>> module;
  SongPoint from, to;  // to no later than {songLength, 0}, from before to
  int32_t version = 0;
  int threads = 1;  // each engine's render threads (SetRenderThreads)
};

// An engine with the program it plays.
struct StreamEngine {
  Engine engine;
  std::shared_ptr<const StreamProgram> program;
  ~StreamEngine() { ShutdownEngine(engine); }
};

class SongStream final : public TickSource {
 public:
  // kInline prepares engines at once, on the thread that asks, for tests
  // that drive the stream by hand.
  enum class Preparation { kBackground, kInline };

  // passes: how often the region plays; 0 for ever.
  SongStream(StreamProgram program, int32_t passes, Preparation preparation = Preparation::kBackground);
  ~SongStream() override;
  SongStream(const SongStream&) = delete;
  SongStream& operator=(const SongStream&) = delete;

  // Runs the first pass's engine to the region's start, on this thread, and
  // waits for the second pass's, made meanwhile; false with the reason when
  // the module cannot be started, or when keepGoing (asked before each tick
  // and while waiting) gave up.
  bool Start(std::string& error, const std::function<bool()>& keepGoing = {});

  // The worker's side.
  int Next(int16_t* pcm, TickStamp& stamp) override;

  // The host's side. Seek moves to a tick of the region once an engine has
  // reached it; Switch continues with another version of the module from the
  // tick being played, at a tick boundary, without a gap; its version must
  // be greater than any before. The newest request replaces one not yet
  // taken.
  void Seek(int32_t tick);
  void Switch(StreamProgram program);
  // The tick the worker plays next.
  int32_t TickPlaying() const { return playing_.load(); }

 private:
  enum class Purpose { kPass, kSeek, kSwitch };
  struct Job {
    Purpose purpose = Purpose::kPass;
    std::shared_ptr<const StreamProgram> program;
    int32_t tick = 0;  // the engine's goal; a switch follows the worker instead
    uint64_t serial = 0;
  };

  // The worker's steps.
  void TakeHandOver();
  bool PassOver() const;
  bool BeginNextPass();
  void WantNextPass();

  // The preparer's: the jobs, newest seek or switch first.
  void Request(Job job);
  std::optional<Job> TakeJob();  // under mutex_
  void RunPending();
  void Preparer();
  void Run(const Job& job);
  // Null when the job was given up for a newer one, or (failed) when the
  // engine would not start.
  std::unique_ptr<StreamEngine> Prepare(const Job& job, bool& failed);
  bool StillWanted(const Job& job);

  const int32_t passes_;
  const Preparation preparation_;

  // Worker only.
  std::unique_ptr<StreamEngine> engine_;
  std::vector<float> mix_;
  int32_t passesBegun_ = 0;
  int32_t jumps_ = 0;
  bool cutStart_ = true;  // the next tick is a pass's (or a seek's) first
  bool jumpPending_ = false;
  bool ended_ = false;

  // Shared with the preparer and the host, under mutex_.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::shared_ptr<const StreamProgram> latest_;  // the newest program asked for
  std::optional<Job> urgent_;                    // a seek or a switch not yet begun
  std::atomic<uint64_t> urgentSerial_{0};        // of the newest seek or switch
  std::unique_ptr<StreamEngine> urgentReady_;
  Job urgentReadyJob_;
  std::shared_ptr<const StreamProgram> passWanted_;  // a next pass's engine is wanted for this
  std::unique_ptr<StreamEngine> passReady_;
  bool passFailed_ = false;                            // the engine would not start: the stream ends with the pass
  std::vector<std::unique_ptr<StreamEngine>> spares_;  // the preparer's only
  std::atomic<bool> quit_{false};
  std::atomic<int32_t> playing_{0};
  std::thread thread_;
};

}  // namespace zeb
