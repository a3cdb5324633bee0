#include "playback/live_player.h"

#include <algorithm>
#include <chrono>

#include "engine/tick_loop.h"

namespace zeb {

namespace {

// How often the render thread looks whether the device wants more.
constexpr auto kPoll = std::chrono::milliseconds(1);
// Room for the longest tick beside what is kept queued; a piece at least
// every 40 frames (the shortest tick).
constexpr uint32_t kMostLead = kSampleRate;
constexpr uint32_t kQueueFrames = 2 * kMachineBufferFrames + kMostLead;
constexpr uint32_t kQueuePieces = kQueueFrames / 40 + 64;

// The last tick of a region that sounds.
int32_t LastTick(const LiveProgram& p) { return p.to.offset > 0 ? p.to.tick : p.to.tick - 1; }

}  // namespace

LivePlayer::LivePlayer(LiveProgram first, Options options)
    : options_(options),
      queue_(kQueueFrames, kQueuePieces),
      snapshots_(options.snapshotBudget),
      mix_(2 * static_cast<size_t>(kMachineBufferFrames)),
      pcm_(2 * static_cast<size_t>(kMachineBufferFrames)),
      latestProgram_(std::make_shared<const LiveProgram>(std::move(first))),
      lead_(std::min(options.leadFrames, kMostLead)) {}

LivePlayer::~LivePlayer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_.store(true);
  }
  wake_.notify_all();
  if (renderThread_.joinable()) renderThread_.join();
  if (prepareThread_.joinable()) prepareThread_.join();
}

std::optional<LivePlayer::Running> LivePlayer::NewRunning(const std::shared_ptr<const LiveProgram>& program,
                                                          std::string& error) {
  Running running;
  running.engine = std::make_unique<Engine>();
  if (!StartEngine(*running.engine, *program->module, error)) return std::nullopt;
  SetRenderThreads(*running.engine, options_.threads);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ApplyMuteAndSolo(*running.engine, muted_, solo_);
  }
  running.program = program;
  running.tempo = std::make_shared<const TempoMap>(*program->module);
  return running;
}

bool LivePlayer::Start(std::string& error, const std::function<bool()>& keepGoing) {
  auto running = NewRunning(latestProgram_, error);
  if (!running) return false;
  playing_ = std::move(*running);
  playingModule_ = playing_.program->module;
  versionRendering_.store(playing_.program->version);
  // Reaching the region's start keeps snapshots on the way, for later seeks
  // and edits before it.
  Engine& engine = *playing_.engine;
  while (engine.songPosition < playing_.program->from.tick) {
    if (keepGoing && !keepGoing()) {
      error = "stopped before tick " + std::to_string(playing_.program->from.tick);
      return false;
    }
    KeepSnapshot();
    RunTicksSilently(engine, 1);
  }
  rendering_.store(engine.songPosition);
  renderThread_ = std::thread([this] { Render(); });
  prepareThread_ = std::thread([this] { Prepare(); });
  return true;
}

// --- The host's side -------------------------------------------------------------

void LivePlayer::Seek(int32_t tick) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    request_ = Request{Purpose::kSeek, latestProgram_, tick, latestSerial_.fetch_add(1) + 1};
  }
  wake_.notify_all();
}

void LivePlayer::Switch(LiveProgram next) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    latestProgram_ = std::make_shared<const LiveProgram>(std::move(next));
    request_ = Request{Purpose::kSwitch, latestProgram_, 0, latestSerial_.fetch_add(1) + 1};
  }
  wake_.notify_all();
}

void LivePlayer::SetMix(std::vector<int> muted, std::vector<int> solo) {
  std::lock_guard<std::mutex> lock(mutex_);
  muted_ = std::move(muted);
  solo_ = std::move(solo);
  mixChanged_ = true;
}

bool LivePlayer::Heard(HeardPosition& position) const {
  PieceStamp stamp;
  uint32_t into = 0;
  if (!queue_.Playing(stamp, into)) return false;
  position = {stamp.tick, stamp.offset + static_cast<int32_t>(into), stamp.version, stamp.pass, stamp.jumps};
  return true;
}

// --- The render thread ------------------------------------------------------------

void LivePlayer::Render() {
  while (!quit_.load()) {
    TakePrepared();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (mixChanged_) ApplyMuteAndSolo(*playing_.engine, muted_, solo_);
      mixChanged_ = false;
    }
    if (const int64_t underruns = queue_.Underruns(); underruns > underrunsSeen_) {
      underrunsSeen_ = underruns;
      lead_.store(std::min(2 * lead_.load(), kMostLead));
    }
    if (ended_ || queue_.Queued() >= lead_.load() || !RenderNextPiece()) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_for(lock, kPoll);
    }
  }
}

bool LivePlayer::RenderNextPiece() {
  if (playing_.engine->songPosition > LastTick(*playing_.program) && !BeginNextPass()) return false;
  // Only now: a new pass may have started a fresh engine in place of the last.
  Engine& engine = *playing_.engine;
  const LiveProgram& program = *playing_.program;
  KeepSnapshot();
  const int32_t tick = engine.songPosition;
  const int frames = RenderTick(engine, mix_.data(), pcm_.data());
  const int begin = cutStart_ && tick == program.from.tick ? program.from.offset : 0;
  const int end = tick == program.to.tick ? program.to.offset : frames;
  cutStart_ = false;
  const PieceStamp stamp{tick, begin, program.version, pass_, jumps_.load()};
  queue_.Push(pcm_.data() + 2 * begin, static_cast<uint32_t>(end - begin), stamp);
  rendering_.store(tick + 1);
  return true;
}

bool LivePlayer::BeginNextPass() {
  if (options_.passes != 0 && pass_ >= options_.passes) {
    ended_ = true;
    queue_.End();
    return false;
  }
  // The region's start as the first pass had it; without a snapshot that
  // serves (a new version changed what comes before it), run there again.
  const std::shared_ptr<const LiveProgram> program = playing_.program;
  if (auto start = snapshots_.Latest(program->module, program->from.tick)) {
    RestoreEngine(*playing_.engine, *start);
  } else {
    std::string error;
    auto fresh = NewRunning(program, error);
    if (!fresh) return false;
    playing_ = std::move(*fresh);
  }
  Engine& engine = *playing_.engine;
  RunTicksSilently(engine, program->from.tick - engine.songPosition);
  ++pass_;
  cutStart_ = true;
  return true;
}

void LivePlayer::KeepSnapshot() {
  const Engine& engine = *playing_.engine;
  const LiveProgram& program = *playing_.program;
  const int32_t tick = engine.songPosition;
  const TempoMap& tempo = *playing_.tempo;
  const int32_t bar = tempo.BarOf(tick);
  const bool regionStart = tick == program.from.tick;
  const bool barStart = tempo.BarStart(bar) == tick;
  const bool sectionStart =
      std::find(program.sectionStarts.begin(), program.sectionStarts.end(), tick) != program.sectionStarts.end();
  if (!regionStart && !barStart && !sectionStart) return;
  if (snapshots_.Has(program.module, tick)) return;
  using Kind = SnapshotStore::Kind;
  const Kind kind = regionStart                                                ? Kind::kRegionStart
                    : sectionStart || (bar - 1) % snapshots_.SparseBars() == 0 ? Kind::kSparse
                                                                               : Kind::kRecentBar;
  snapshots_.Put(kind, program.module, std::make_shared<const EngineSnapshot>(SaveEngine(engine)), bar);
}

void LivePlayer::TakePrepared() {
  std::optional<Prepared> ready;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!prepared_) return;
    ready = std::move(prepared_);
    prepared_.reset();
    if (ready->serial != latestSerial_.load()) return;  // something newer is on its way
  }
  Engine& engine = *ready->running.engine;
  const int32_t tick = playing_.engine->songPosition;
  if (ready->purpose == Purpose::kSwitch && !ready->newPass) {
    if (ready->adoptPlayingState) {
      if (tick > ready->agreeUntil) {
        // The playing version went past the edit meanwhile: resume instead.
        Switch(*ready->running.program);
        return;
      }
      RestoreEngine(engine, SaveEngine(*playing_.engine));
    } else if (engine.songPosition > tick) {
      Switch(*ready->running.program);  // a new pass began meanwhile: follow it again
      return;
    } else {
      RunTicksSilently(engine, tick - engine.songPosition);
    }
  }
  if (ready->purpose == Purpose::kSeek) {
    queue_.DropQueued();
    ++jumps_;
  }
  cutStart_ = ready->purpose == Purpose::kSeek || ready->newPass;
  const bool newVersion = ready->running.program->module != playing_.program->module;
  playing_ = std::move(ready->running);
  if (newVersion) snapshots_.Retain(playing_.program->module);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ApplyMuteAndSolo(*playing_.engine, muted_, solo_);
    mixChanged_ = false;
    playingModule_ = playing_.program->module;
  }
  versionRendering_.store(playing_.program->version);
  rendering_.store(playing_.engine->songPosition);
}

// --- The preparer -----------------------------------------------------------------

void LivePlayer::Prepare() {
  for (;;) {
    Request request;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return quit_.load() || request_.has_value(); });
      if (quit_.load()) return;
      request = *request_;
      request_.reset();
    }
    std::optional<Prepared> prepared = Build(request);
    if (!prepared) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (StillWanted(request.serial)) prepared_ = std::move(prepared);
    }
    wake_.notify_all();
    if (request.purpose == Purpose::kSwitch) EnsureRegionStart(request.program, request.serial);
  }
}

std::optional<LivePlayer::Running> LivePlayer::Resumed(const std::shared_ptr<const LiveProgram>& program, int64_t tick,
                                                       uint64_t serial, const std::function<int64_t()>& goal) {
  std::string error;
  auto running = NewRunning(program, error);
  if (!running) return std::nullopt;
  Engine& engine = *running->engine;
  if (auto snapshot = snapshots_.Latest(program->module, tick)) RestoreEngine(engine, *snapshot);
  while (engine.songPosition < goal()) {
    if (!StillWanted(serial) || quit_.load()) return std::nullopt;
    RunTicksSilently(engine, 1);
  }
  return running;
}

std::optional<LivePlayer::Prepared> LivePlayer::Build(const Request& request) {
  const std::shared_ptr<const LiveProgram>& program = request.program;
  Prepared prepared;
  prepared.purpose = request.purpose;
  prepared.serial = request.serial;
  if (request.purpose == Purpose::kSeek) {
    const int64_t target = request.tick;
    auto running = Resumed(program, target, request.serial, [target] { return target; });
    if (!running) return std::nullopt;
    prepared.running = std::move(*running);
    return prepared;
  }
  ModuleBytes playingModule;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    playingModule = playingModule_;
  }
  const int32_t tick = rendering_.load();
  if (tick < program->from.tick || tick > LastTick(*program)) {
    // The tick being played lies outside the new version's region: it
    // starts from its region's start, after what is queued.
    const int64_t start = program->from.tick;
    auto running = Resumed(program, start, request.serial, [start] { return start; });
    if (!running) return std::nullopt;
    prepared.running = std::move(*running);
    prepared.newPass = true;
    return prepared;
  }
  const int64_t agree = playingModule ? FirstDifferingTick(*playingModule, *program->module) : -1;
  if (agree > tick) {
    std::string error;
    auto running = NewRunning(program, error);
    if (!running) return std::nullopt;
    prepared.running = std::move(*running);
    prepared.adoptPlayingState = true;
    prepared.agreeUntil = agree;
    return prepared;
  }
  // Follow the render thread, which plays on meanwhile, to within a tick;
  // it runs the last ones itself when it takes the engine.
  auto running = Resumed(program, tick, request.serial, [this] { return rendering_.load() - 1; });
  if (!running) return std::nullopt;
  prepared.running = std::move(*running);
  return prepared;
}

void LivePlayer::EnsureRegionStart(const std::shared_ptr<const LiveProgram>& program, uint64_t serial) {
  const int64_t start = program->from.tick;
  if (start == 0 || snapshots_.Has(program->module, start)) return;
  auto running = Resumed(program, start, serial, [start] { return start; });
  if (!running) return;
  snapshots_.Put(SnapshotStore::Kind::kRegionStart, program->module,
                 std::make_shared<const EngineSnapshot>(SaveEngine(*running->engine)), running->tempo->BarOf(start));
}

}  // namespace zeb
