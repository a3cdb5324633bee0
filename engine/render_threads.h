// RenderThreads: the helper threads a song renders its generators on.
//
// In a mixer call, every generator that is inside its activity window, is
// fed by nothing that runs before it, and renders without touching shared
// state (the registry says which kinds do) becomes a job. The random draws a
// job takes are known before it starts, so each is handed a copy of the
// shared sequence placed where the one-after-another order would have its
// draws begin. The helpers take jobs in processing order while the mixer's
// own thread walks the order as always, rendering a job itself when no
// helper has taken it yet and otherwise taking later jobs until it is
// done. The mixer still
// routes and accumulates in its fixed order, so the bytes are the same for
// every number of threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zeb {

class Machine;

class RenderThreads {
 public:
  // Starts helpers - 1 threads (none for 1), waiting for work.
  explicit RenderThreads(int threads);
  ~RenderThreads();
  RenderThreads(const RenderThreads&) = delete;
  RenderThreads& operator=(const RenderThreads&) = delete;

  struct Job {
    Machine* machine = nullptr;
    float* buffer = nullptr;
    int frames = 0;
    std::atomic<int> state{0};  // 0 waiting, 1 taken, 2 done
    bool result = false;        // what ProcessBlock returned
  };

  // Jobs of the coming mixer call: at most `capacity` (reserved up front).
  void Reserve(int capacity);
  void Clear() { count_ = 0; }
  Job& Add(Machine* machine, float* buffer, int frames);
  // Lets the helpers start on the jobs added.
  void Start();
  // The job's result, rendering it on this thread unless a helper took it.
  bool Finish(Job& job);
  // Waits until no helper works on this call's jobs any more.
  void Drain();

 private:
  void HelperLoop();
  bool RunNext();
  static void Run(Job& job);

  std::vector<Job> jobs_;
  int count_ = 0;
  std::atomic<int> next_{0};
  std::atomic<int> busy_{0};
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  uint64_t generation_ = 0;  // guarded by mutex_
  bool stopping_ = false;    // guarded by mutex_
};

// Threads a render uses when nothing says otherwise: every core there is.
int DefaultRenderThreads();

}  // namespace zeb
