#include "playback/song_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace zeb {

namespace {

// Frames of silence the stream gives while the next pass's engine is still
// on its way; short, so that the pass starts soon after it is ready.
constexpr int kWaitFrames = 1024;

// Engines whose work was given up, kept for a request that can go on from them.
constexpr size_t kSpares = 2;

std::unique_ptr<StreamEngine> NewEngine(std::shared_ptr<const StreamProgram> program, std::string& error) {
  auto engine = std::make_unique<StreamEngine>();
  engine->program = std::move(program);
  if (!StartEngine(engine->engine, *engine->program->module, error)) return nullptr;
  SetRenderThreads(engine->engine, engine->program->threads);
  return engine;
}

// The last tick of a region that sounds.
int32_t LastTick(const StreamProgram& program) { return program.to.offset > 0 ? program.to.tick : program.to.tick - 1; }

}  // namespace

SongStream::SongStream(StreamProgram program, int32_t passes, Preparation preparation)
    : passes_(passes),
      preparation_(preparation),
      mix_(2 * static_cast<size_t>(kMachineBufferFrames)),
      latest_(std::make_shared<const StreamProgram>(std::move(program))) {}

SongStream::~SongStream() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_.store(true);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool SongStream::Start(std::string& error, const std::function<bool()>& keepGoing) {
  engine_ = NewEngine(latest_, error);
  if (!engine_) return false;
  passesBegun_ = 1;
  // The next pass's engine is made meanwhile, on another core where there is
  // one: a region may be shorter than the time it takes to reach its start.
  if (preparation_ == Preparation::kBackground) thread_ = std::thread([this] { Preparer(); });
  WantNextPass();
  if (RunTicksSilently(engine_->engine, latest_->from.tick, keepGoing) < latest_->from.tick) {
    error = "stopped before tick " + std::to_string(latest_->from.tick);
    return false;
  }
  playing_.store(latest_->from.tick);
  // Both took the same work, so the wait is short; a short region repeated
  // must not begin its second pass with a wait.
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [this] { return !passWanted_ || passFailed_ || (passReady_ && passReady_->program == passWanted_); };
  while (!wake_.wait_for(lock, std::chrono::milliseconds(20), ready))
    if (keepGoing && !keepGoing()) {
      error = "stopped before tick " + std::to_string(latest_->from.tick);
      return false;
    }
  return true;
}

// --- The worker's side ---------------------------------------------------------

int SongStream::Next(int16_t* pcm, TickStamp& stamp) {
  if (ended_) return 0;
  TakeHandOver();
  if (PassOver() && !BeginNextPass()) {
    if (ended_) return 0;
    std::fill_n(pcm, 2 * kWaitFrames, int16_t{0});
    stamp = TickStamp{-1, 0, engine_->program->version, jumps_, false};
    return kWaitFrames;
  }
  const StreamProgram& program = *engine_->program;
  const int32_t tick = engine_->engine.songPosition;
  const int frames = RenderTick(engine_->engine, mix_.data(), pcm);
  const int begin = cutStart_ && tick == program.from.tick ? program.from.offset : 0;
  const int end = tick == program.to.tick ? program.to.offset : frames;
  cutStart_ = false;
  if (begin > 0) std::memmove(pcm, pcm + 2 * begin, sizeof(int16_t) * 2 * static_cast<size_t>(end - begin));
  stamp = TickStamp{tick, begin, program.version, jumps_, jumpPending_};
  jumpPending_ = false;
  playing_.store(tick + 1);
  return end - begin;
}

bool SongStream::PassOver() const { return engine_->engine.songPosition > LastTick(*engine_->program); }

bool SongStream::BeginNextPass() {
  if (passes_ != 0 && passesBegun_ >= passes_) {
    ended_ = true;
    return false;
  }
  std::unique_ptr<StreamEngine> ready;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An engine of the version playing serves while the newest one is still
    // being prepared: its switch follows within the pass.
    if (passReady_ && passReady_->program->version >= engine_->program->version) ready = std::move(passReady_);
    ended_ = !ready && passFailed_;
  }
  if (!ready) return false;
  engine_ = std::move(ready);
  ++passesBegun_;
  cutStart_ = true;
  playing_.store(engine_->program->from.tick);
  WantNextPass();
  return true;
}

void SongStream::TakeHandOver() {
  std::unique_ptr<StreamEngine> ready;
  Job job;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ready = std::move(urgentReady_);
    job = urgentReadyJob_;
  }
  if (!ready) return;
  if (job.purpose == Purpose::kSeek) {
    cutStart_ = true;
    jumpPending_ = true;
    ++jumps_;
  } else {
    // A pass may have begun on the new version already.
    if (ready->program->version <= engine_->program->version) return;
    const int32_t tick = engine_->engine.songPosition;
    const int32_t reached = ready->engine.songPosition;
    if (reached > tick) {
      // The worker went back to a pass's start meanwhile: follow it again,
      // unless the host has asked for something newer.
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (job.serial == urgentSerial_.load() && !urgent_) urgent_ = job;
      }
      wake_.notify_all();
      if (preparation_ == Preparation::kInline) RunPending();
      return;
    }
    // The ticks played while the engine was being prepared; none past the
    // new version's end, where the pass is over anyway.
    RunTicksSilently(ready->engine, std::min(tick, LastTick(*ready->program) + 1) - reached);
  }
  engine_ = std::move(ready);
  playing_.store(engine_->engine.songPosition);
  WantNextPass();
}

void SongStream::WantNextPass() {
  std::unique_ptr<StreamEngine> stale;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool more = passes_ == 0 || passesBegun_ < passes_;
    const std::shared_ptr<const StreamProgram> wanted = more ? latest_ : nullptr;
    if (wanted != passWanted_) passFailed_ = false;
    passWanted_ = wanted;
    if (passReady_ && (!more || passReady_->program->version < engine_->program->version))
      stale = std::move(passReady_);
  }
  wake_.notify_all();
  if (preparation_ == Preparation::kInline) RunPending();
}

// --- The host's side -------------------------------------------------------------

void SongStream::Seek(int32_t tick) {
  std::shared_ptr<const StreamProgram> program;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    program = latest_;
  }
  Request(Job{Purpose::kSeek, program, std::clamp(tick, program->from.tick, LastTick(*program)), 0});
}

void SongStream::Switch(StreamProgram program) {
  Request(Job{Purpose::kSwitch, std::make_shared<const StreamProgram>(std::move(program)), 0, 0});
}

void SongStream::Request(Job job) {
  std::unique_ptr<StreamEngine> stale;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job.serial = urgentSerial_.load() + 1;
    urgentSerial_.store(job.serial);
    if (passWanted_ && passWanted_ != job.program) {
      passWanted_ = job.program;
      passFailed_ = false;
    }
    latest_ = job.program;
    stale = std::move(urgentReady_);
    urgent_ = std::move(job);
  }
  wake_.notify_all();
  if (preparation_ == Preparation::kInline) RunPending();
}

// --- The preparer ----------------------------------------------------------------

std::optional<SongStream::Job> SongStream::TakeJob() {
  if (urgent_) {
    std::optional<Job> job = std::move(urgent_);
    urgent_.reset();
    return job;
  }
  const bool passReady = passReady_ && passReady_->program == passWanted_;
  if (passWanted_ && !passReady && !passFailed_) return Job{Purpose::kPass, passWanted_, passWanted_->from.tick, 0};
  return std::nullopt;
}

void SongStream::RunPending() {
  while (true) {
    std::optional<Job> job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job = TakeJob();
    }
    if (!job) return;
    Run(*job);
  }
}

void SongStream::Preparer() {
  while (true) {
    std::optional<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] {
        const bool passReady = passReady_ && passReady_->program == passWanted_;
        return quit_.load() || urgent_ || (passWanted_ && !passReady && !passFailed_);
      });
      if (quit_.load()) return;
      job = TakeJob();
    }
    if (job) Run(*job);
  }
}

void SongStream::Run(const Job& job) {
  if (job.purpose == Purpose::kSwitch) {
    // The new version's next pass first: the switch may come near a pass's
    // end, and the pass after it must not wait.
    std::optional<Job> pass;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const bool passReady = passReady_ && passReady_->program == job.program;
      if (passWanted_ == job.program && !passReady) pass = Job{Purpose::kPass, job.program, job.program->from.tick, 0};
    }
    if (pass) Run(*pass);
  }
  bool failed = false;
  std::unique_ptr<StreamEngine> engine = Prepare(job, failed);
  std::unique_ptr<StreamEngine> replaced;
  // Declared after the engines, the lock is released before an engine that
  // nobody wants any more is freed.
  std::lock_guard<std::mutex> lock(mutex_);
  if (job.purpose == Purpose::kPass) {
    passFailed_ = failed && passWanted_ == job.program;
    if (engine && passWanted_ == job.program) {
      replaced = std::move(passReady_);
      passReady_ = std::move(engine);
    }
    wake_.notify_all();
  } else if (engine && job.serial == urgentSerial_.load()) {
    urgentReady_ = std::move(engine);
    urgentReadyJob_ = job;
  }
}

bool SongStream::StillWanted(const Job& job) {
  if (quit_.load()) return false;
  if (job.purpose != Purpose::kPass) return job.serial == urgentSerial_.load();
  std::lock_guard<std::mutex> lock(mutex_);
  // A seek or a switch goes first; the pass is prepared again after it.
  return !urgent_ && passWanted_ == job.program;
}

std::unique_ptr<StreamEngine> SongStream::Prepare(const Job& job, bool& failed) {
  failed = false;
  const int32_t goal = job.purpose == Purpose::kSwitch ? LastTick(*job.program) : job.tick;
  // Work given up for a newer request is taken up again where it stopped:
  // seeks a bar at a time, or a pass interrupted by a seek, cost no more
  // than the furthest of them.
  std::unique_ptr<StreamEngine> engine;
  for (auto it = spares_.begin(); it != spares_.end(); ++it)
    if ((*it)->program == job.program && (*it)->engine.songPosition <= goal) {
      engine = std::move(*it);
      spares_.erase(it);
      break;
    }
  if (!engine) {
    std::string error;
    engine = NewEngine(job.program, error);
    failed = !engine;
    if (!engine) return nullptr;
  }
  Engine& running = engine->engine;
  if (job.purpose == Purpose::kSwitch) {
    // Follow the worker, which goes on playing meanwhile; it runs the last
    // few ticks itself when it takes the engine.
    RunTicksSilently(running, INT32_MAX,
                     [&] { return StillWanted(job) && running.songPosition < std::min(playing_.load(), goal); });
  } else {
    RunTicksSilently(running, goal - running.songPosition, [&] { return StillWanted(job); });
  }
  if (!StillWanted(job)) {
    if (spares_.size() == kSpares) spares_.erase(spares_.begin());
    spares_.push_back(std::move(engine));
    return nullptr;
  }
  return engine;
}

}  // namespace zeb
