#include "engine/render_threads.h"

#include <pthread.h>

#include <csignal>

#include "engine/machine.h"

namespace zeb {

RenderThreads::RenderThreads(int threads) {
  // The helpers start with every signal blocked (a thread inherits its
  // creator's mask): a signal for the process goes to a thread that asked
  // for it, never to a helper, so that a handler that cleans up cannot run
  // while the thread that holds signals off is halfway through making a file.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  for (int i = 1; i < threads; ++i) helpers_.emplace_back([this] { HelperLoop(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

RenderThreads::~RenderThreads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void RenderThreads::Reserve(int capacity) {
  if (static_cast<int>(jobs_.size()) < capacity) jobs_ = std::vector<Job>(static_cast<size_t>(capacity));
}

RenderThreads::Job& RenderThreads::Add(Machine* machine, float* buffer, int frames) {
  Job& job = jobs_[static_cast<size_t>(count_++)];
  job.machine = machine;
  job.buffer = buffer;
  job.frames = frames;
  job.result = false;
  job.state.store(0, std::memory_order_relaxed);
  return job;
}

void RenderThreads::Start() {
  next_.store(0, std::memory_order_relaxed);
  if (helpers_.empty() || count_ == 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
  }
  wake_.notify_all();
}

void RenderThreads::Run(Job& job) {
  job.result = job.machine->ProcessBlock(job.buffer, job.frames);
  job.state.store(2, std::memory_order_release);
}

bool RenderThreads::RunNext() {
  const int i = next_.fetch_add(1, std::memory_order_acq_rel);
  if (i >= count_) return false;
  Job& job = jobs_[static_cast<size_t>(i)];
  int expected = 0;
  if (job.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) Run(job);
  return true;
}

bool RenderThreads::Finish(Job& job) {
  int expected = 0;
  if (job.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    Run(job);
  } else {
    // A helper has it: meanwhile this thread takes the jobs no one has
    // taken yet, instead of leaving its core idle.
    while (job.state.load(std::memory_order_acquire) != 2)
      if (!RunNext()) std::this_thread::yield();
  }
  return job.result;
}

void RenderThreads::Drain() {
  while (busy_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

void RenderThreads::HelperLoop() {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      busy_.fetch_add(1, std::memory_order_acq_rel);
    }
    while (RunNext()) {
    }
    busy_.fetch_sub(1, std::memory_order_acq_rel);
  }
}

int DefaultRenderThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

}  // namespace zeb
