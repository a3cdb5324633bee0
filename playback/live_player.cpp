#include "playback/live_player.h"

#include <algorithm>
#include <chrono>

namespace zeb {

namespace {

// How often the render thread looks whether the device wants more, and the
// preparer whether the snapshots want a spare.
constexpr auto kPoll = std::chrono::milliseconds(1);
constexpr auto kSparePoll = std::chrono::milliseconds(20);
// Room for the longest tick beside what is kept queued; a piece at least
// every 40 frames (the shortest tick).
constexpr uint32_t kMostLead = kSampleRate;
constexpr uint32_t kQueueFrames = 2 * kMachineBufferFrames + kMostLead;
constexpr uint32_t kQueuePieces = kQueueFrames / 40 + 64;

// The last tick of a region that sounds.
int32_t LastTick(const LiveProgram& p) { return p.to.offset > 0 ? p.to.tick : p.to.tick - 1; }

SongFacts FactsOf(const LiveProgram& program) { return {{}, program.sections}; }

}  // namespace

LivePlayer::LivePlayer(LiveProgram first, Options options)
    : options_(options),
      queue_(kQueueFrames, kQueuePieces),
      session_(options.snapshotBudget),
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

bool LivePlayer::Start(std::string& error, const std::function<bool()>& keepGoing) {
  const LiveProgram& first = *latestProgram_;
  PreparedVersion prepared;
  if (!PlayingSession::Prepare(*first.module, FactsOf(first), prepared, error)) return false;
  session_.Load(std::move(prepared));
  session_.SetRenderThreads(options_.threads);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!muted_.empty() || !solo_.empty()) session_.SetMix(muted_, solo_);
    mixChanged_ = false;
  }
  region_ = latestProgram_;
  programs_[session_.VersionPlaying()] = region_;
  versionRendering_.store(first.version);
  // The loop first: reaching the region's start keeps its snapshot, for
  // the passes after the first, and others on the way.
  session_.SetLoop(first.from, first.to, options_.passes);
  session_.BeginSeek(first.from);
  while (session_.Work(1)) {
    if (keepGoing && !keepGoing()) {
      error = "stopped before tick " + std::to_string(first.from.tick);
      return false;
    }
  }
  jumpsSeen_ = session_.Jumps();
  session_.SetPacing(PlayingSession::Pacing::kWorkPlaysOn);
  renderThread_ = std::thread([this] { Render(); });
  prepareThread_ = std::thread([this] { Prepare(); });
  return true;
}

// --- The host's side -------------------------------------------------------------

void LivePlayer::Seek(int32_t tick) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    seek_ = tick;
  }
  wake_.notify_all();
}

void LivePlayer::Switch(LiveProgram next) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    latestProgram_ = std::make_shared<const LiveProgram>(std::move(next));
    toPrepare_ = latestProgram_;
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
    TakeRequests();
    TakeOverIfLate();
    if (const int64_t underruns = queue_.Underruns(); underruns > underrunsSeen_) {
      underrunsSeen_ = underruns;
      lead_.store(std::min(2 * lead_.load(), kMostLead));
    }
    if (ended_) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_for(lock, kPoll);
      continue;
    }
    // What the device needs first; the ticks of a seek or a new version's
    // chase one at a time in between.
    if (queue_.Queued() < lead_.load() && PushPiece()) continue;
    const bool workLeft = session_.Work(1);
    NoteJumps();
    NoteVersion();
    if (!workLeft) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_for(lock, kPoll);
    }
  }
}

void LivePlayer::TakeRequests() {
  std::optional<int32_t> seek;
  std::optional<ReadyVersion> ready;
  std::vector<int> muted, solo;
  bool mixChanged = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    seek = std::exchange(seek_, std::nullopt);
    ready = std::exchange(ready_, std::nullopt);
    if (mixChanged_) {
      muted = muted_;
      solo = solo_;
      mixChanged = true;
      mixChanged_ = false;
    }
  }
  if (mixChanged) session_.SetMix(muted, solo);
  if (ready && !ended_) {
    session_.OfferVersion(std::move(ready->prepared));
    region_ = ready->program;
    programs_[session_.NewestVersion()] = region_;
    session_.MoveLoop(region_->from, region_->to);
    // Outside the new region, it starts from the region's start.
    const int32_t tick = session_.Position().tick;
    if (!seek && (tick < region_->from.tick || tick > LastTick(*region_))) session_.BeginSeek(region_->from);
  }
  if (seek && !ended_) session_.BeginSeek({*seek, 0});
}

void LivePlayer::TakeOverIfLate() {
  if (!session_.Chasing()) {
    chasedSince_.reset();
  } else if (!chasedSince_) {
    chasedSince_ = std::chrono::steady_clock::now();
  } else if (!options_.exact && !session_.Inexact()) {
    int64_t waitMs = options_.waitForExactMs;
    if (waitMs < 0) {
      const TempoMap& tempo = session_.Tempo();
      const int32_t tick = session_.PlayingPoint().tick;
      waitMs = (tempo.FrameOf(tick + tempo.TicksPerBeatAt(tick)) - tempo.FrameOf(tick)) * 1000 / kSampleRate;
    }
    if (std::chrono::steady_clock::now() - *chasedSince_ >= std::chrono::milliseconds(waitMs) &&
        session_.TakeOverNow())
      NoteVersion();
  }
  inexact_.store(session_.Inexact());
}

void LivePlayer::NoteJumps() {
  if (session_.Jumps() == jumpsSeen_) return;
  // What was queued of the old place is not heard.
  jumpsSeen_ = session_.Jumps();
  queue_.DropQueued();
  jumps_.fetch_add(1);
}

int32_t LivePlayer::NoteVersion() {
  const auto program = programs_.find(session_.VersionPlaying());
  const int32_t version = program != programs_.end() ? program->second->version : 0;
  // Older versions are played no more.
  programs_.erase(programs_.begin(), program);
  versionRendering_.store(version);
  return version;
}

bool LivePlayer::PushPiece() {
  int most = kMachineBufferFrames;
  // The last pass ends at the region's end.
  if (options_.passes != 0 && session_.Pass() >= options_.passes) {
    const TempoMap& tempo = session_.Tempo();
    const int64_t left = tempo.FrameOf(region_->to) - tempo.FrameOf(session_.PlayingPoint());
    if (left <= 0) {
      if (!session_.Seeking()) {
        ended_ = true;
        queue_.End();
      }
      return false;
    }
    most = static_cast<int>(std::min<int64_t>(most, left));
  }
  SongPoint first;
  const int frames = session_.ReadPiece(pcm_.data(), most, first);
  NoteJumps();
  if (frames == 0) {
    if (!session_.Seeking()) {  // the song's end
      ended_ = true;
      queue_.End();
    }
    return false;
  }
  const PieceStamp stamp{first.tick, first.offset, NoteVersion(), session_.Pass(), jumps_.load()};
  queue_.Push(pcm_.data(), static_cast<uint32_t>(frames), stamp);
  return true;
}

// --- The preparer -----------------------------------------------------------------

void LivePlayer::Prepare() {
  for (;;) {
    std::shared_ptr<const LiveProgram> program;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_for(lock, kSparePoll, [this] { return quit_.load() || toPrepare_ != nullptr; });
      if (quit_.load()) return;
      program = std::exchange(toPrepare_, nullptr);
    }
    if (!program) {
      if (session_.Snapshots().WantsSpare()) MakeSpare();
      continue;
    }
    ReadyVersion ready{program, {}};
    std::string error;
    if (!PlayingSession::Prepare(*program->module, FactsOf(*program), ready.prepared, error)) continue;
    // The engine a tracker's take-over needs, started here rather than on
    // the render thread.
    if (!options_.exact) {
      ready.prepared.spare = std::make_unique<Engine>();
      StartEngine(*ready.prepared.spare, *program->module, error);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A newer one on its way replaces this one.
      if (toPrepare_ == nullptr) ready_ = std::move(ready);
    }
    wake_.notify_all();
  }
}

// Memory for the render thread's next snapshots, faulted in here rather
// than there.
void LivePlayer::MakeSpare() {
  std::shared_ptr<const LiveProgram> program;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    program = latestProgram_;
  }
  PreparedVersion model;
  std::string error;
  if (PlayingSession::Prepare(*program->module, {}, model, error))
    session_.Snapshots().AddSpare(SaveEngine(*model.engine));
  else
    session_.Snapshots().AddSpare({});  // no engine to model one on: stop asking
}

}  // namespace zeb
