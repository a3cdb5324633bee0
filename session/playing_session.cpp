#include "session/playing_session.h"

#include <algorithm>
#include <limits>

#include "engine/engine_snapshot.h"
#include "engine/tick_loop.h"
#include "engine/validate.h"
#include "files/file_kind.h"

namespace zeb {

namespace {

// What `zeb render` says of bytes that are no valid module: the kind of
// file they are, when they are another kind, else the first problem.
std::string WhyNotLoadable(const std::vector<uint8_t>& bytes, const ValidationReport& report) {
  const files::FileKind kind = files::KindOfFile(bytes);
  if (kind == files::FileKind::kText)
    return "not a module: it holds text (a song file ends in .song, or build it with zeb build)";
  if (kind != files::FileKind::kModule && kind != files::FileKind::kUnknown)
    return "this is " + files::DescribeFileKind(kind) + ", not a module or a song; " + files::UseOfFileKind(kind);
  return report.problems.front().Describe(bytes);
}

}  // namespace

PlayingSession::PlayingSession(uint64_t snapshotBudget) : snapshots_(snapshotBudget) {}
PlayingSession::~PlayingSession() = default;

bool PlayingSession::Prepare(std::vector<uint8_t> module, SongFacts facts, PreparedVersion& version,
                             std::string& error) {
  error.clear();
  const ValidationReport report = ValidateModule(module);
  if (!report.Valid()) {
    error = WhyNotLoadable(module, report);
    return false;
  }
  auto engine = std::make_unique<Engine>();
  if (!StartEngine(*engine, module, error)) return false;
  version.notes = std::make_shared<const std::vector<NoteStart>>(NoteStarts(module, report.facts));
  version.module = std::make_shared<const std::vector<uint8_t>>(std::move(module));
  version.engine = std::move(engine);
  version.facts = std::move(facts);
  return true;
}

void PlayingSession::SetFacts(SongFacts facts) {
  facts_ = std::move(facts);
  sectionsByTick_.assign(facts_.sections.begin(), facts_.sections.end());
  std::stable_sort(sectionsByTick_.begin(), sectionsByTick_.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
}

void PlayingSession::ApplyMix(Engine& engine) const {
  zeb::SetRenderThreads(engine, threads_);
  ApplyMuteAndSolo(engine, muted_, solo_);
}

bool PlayingSession::Load(std::vector<uint8_t> module, SongFacts facts) {
  PreparedVersion version;
  if (!Prepare(std::move(module), std::move(facts), version, error_)) return false;
  Load(std::move(version));
  return true;
}

void PlayingSession::Load(PreparedVersion version) {
  error_.clear();
  pending_ = {};
  inexact_ = false;
  spare_.reset();
  spareModule_.reset();
  // A new song plays under no mix, and snapshots taken under one hold its
  // effect tails: only those of the module's own gains are kept.
  if (!muted_.empty() || !solo_.empty()) snapshots_.Clear();
  muted_.clear();
  solo_.clear();
  engine_ = std::move(version.engine);
  ApplyMix(*engine_);
  module_ = std::move(version.module);
  notes_ = std::move(version.notes);
  versionPlaying_ = ++versionsMade_;
  SetFacts(std::move(version.facts));
  snapshots_.Retain(module_);
  mix_.assign(2 * static_cast<size_t>(std::max(engine_->longestTick, 1)), 0.0f);
  pcm_.assign(mix_.size(), 0);
  tickFrames_ = unread_ = 0;
  loopFrom_ = loopTo_ = {-1, 0};
  pass_ = 1;
  events_.clear();
  KeepSnapshot(*engine_, module_);
}

SongPoint PlayingSession::PlayingPoint() const {
  if (unread_ == 0) return {engine_->songPosition, 0};
  return {engine_->songPosition - 1, tickFrames_ - unread_};
}

void PlayingSession::SetRenderThreads(int threads) {
  threads_ = std::max(threads, 1);
  for (Engine* engine : {engine_.get(), pending_.engine.get(), spare_.get()})
    if (engine) zeb::SetRenderThreads(*engine, threads_);
}

void PlayingSession::SetLoop(SongPoint from, SongPoint to, int32_t passes) {
  loopFrom_ = from;
  loopTo_ = to;
  passes_ = std::max(passes, 0);
  pass_ = 1;
  if (from.tick >= 0 && engine_->songPosition == from.tick) KeepSnapshot(*engine_, module_);
}

void PlayingSession::MoveLoop(SongPoint from, SongPoint to) {
  loopFrom_ = from;
  loopTo_ = to;
}

void PlayingSession::ClearLoop() {
  loopFrom_ = loopTo_ = {-1, 0};
  pass_ = 1;
}

void PlayingSession::KeepSnapshot(const Engine& engine, const ModuleBytes& module) {
  // A state taken over by a tracker's way is no state of its version.
  if (inexact_ && &engine == engine_.get()) return;
  const int32_t tick = engine.songPosition;
  if (tick == loopFrom_.tick && !snapshots_.Has(module, tick)) {
    snapshots_.Put(SnapshotStore::Kind::kRegionStart, module,
                   std::make_shared<const EngineSnapshot>(SaveEngine(engine, snapshots_.TakeSpare())),
                   engine.tempo.BarOf(tick));
    return;
  }
  // A new engine is the state at tick 0, and costs less than a copy.
  if (tick == 0) return;
  const int32_t bar = engine.tempo.BarOf(tick);
  const bool sectionStart = std::any_of(sectionsByTick_.begin(), sectionsByTick_.end(),
                                        [tick](const auto& section) { return section.second == tick; });
  if ((engine.tempo.BarStart(bar) != tick && !sectionStart) || snapshots_.Has(module, tick)) return;
  // The last few bars for a new version of the song, which mostly differs
  // from the bar being played on; every few bars and at sections for seeks.
  const auto kind = sectionStart || (bar - 1) % snapshots_.SparseBars() == 0 ? SnapshotStore::Kind::kSparse
                                                                              : SnapshotStore::Kind::kRecentBar;
  snapshots_.Put(kind, module, std::make_shared<const EngineSnapshot>(SaveEngine(engine, snapshots_.TakeSpare())),
                 bar);
}

std::unique_ptr<Engine> PlayingSession::FreshEngine(const ModuleBytes& module) {
  auto engine = std::make_unique<Engine>();
  std::string error;
  StartEngine(*engine, *module, error);  // a module that started once starts again
  return engine;
}

std::unique_ptr<Engine> PlayingSession::EngineAt(const ModuleBytes& module, int64_t tick,
                                                 std::unique_ptr<Engine> reuse) {
  if (!reuse) reuse = FreshEngine(module);
  ApplyMix(*reuse);
  auto snapshot = snapshots_.Latest(module, tick);
  const int64_t snapshotTick = snapshot ? snapshot->songPosition : 0;
  const bool fromPlaying = !inexact_ && engine_->songPosition <= tick && engine_->songPosition > snapshotTick &&
                           (module == module_ || FirstDifferingTick(*module_, *module) >= engine_->songPosition);
  if (fromPlaying) {
    // Through a spare, which goes back for the next one.
    EngineSnapshot carried = SaveEngine(*engine_, snapshots_.TakeSpare());
    RestoreEngine(*reuse, carried);
    snapshots_.AddSpare(std::move(carried));
  } else if (snapshot) {
    RestoreEngine(*reuse, *snapshot);
  } else if (reuse->songPosition != 0) {
    reuse = FreshEngine(module);
    ApplyMix(*reuse);
  }
  return reuse;
}

bool PlayingSession::OfferVersion(std::vector<uint8_t> module, SongFacts facts) {
  PreparedVersion version;
  if (!Prepare(std::move(module), std::move(facts), version, error_)) return false;
  OfferVersion(std::move(version));
  return true;
}

void PlayingSession::OfferVersion(PreparedVersion version) {
  error_.clear();
  // Machines the new version no longer has are no longer muted.
  const int machines = version.engine->machineCount;
  const auto gone = [machines](int machine) { return machine >= machines; };
  std::erase_if(muted_, gone);
  std::erase_if(solo_, gone);
  SetFacts(std::move(version.facts));
  Pending next;
  next.module = std::move(version.module);
  next.notes = std::move(version.notes);
  next.version = ++versionsMade_;
  if (Seeking()) {
    // A seek on its way lands in the new version.
    next.seek = true;
    next.loopJump = pending_.loopJump;
    next.target = pending_.target;
  }
  // At or after the tick about to be rendered for an edit ahead of the
  // playhead: the playing state is the new version's too.
  const int64_t goal = next.seek ? next.target.tick : engine_->songPosition;
  next.engine = EngineAt(next.module, goal, std::move(version.engine));
  next.spare = std::move(version.spare);
  pending_ = std::move(next);
}

bool PlayingSession::Work(int ticks) {
  if (!pending_.engine) return false;
  Engine& engine = *pending_.engine;
  const int64_t goal = pending_.seek ? pending_.target.tick : engine_->songPosition;
  // Past what plays (a new pass of a loop began meanwhile): from a state
  // that serves it again.
  if (engine.songPosition > goal) pending_.engine = EngineAt(pending_.module, goal, std::move(pending_.engine));
  Engine& chasing = *pending_.engine;
  for (int i = 0; i < ticks && chasing.songPosition < goal; ++i) {
    if (pending_.seek) KeepSnapshot(chasing, pending_.module);
    RunTicksSilently(chasing, 1);
  }
  if (chasing.songPosition < goal) return true;
  // Landed, or taken over at once between ticks (within one, the next
  // tick's read takes it over).
  if (pending_.seek) Land();
  else if (unread_ == 0) TakeOver();
  return false;
}

void PlayingSession::TakeOver() {
  ModuleBytes left = module_;
  if (pending_.module != module_) {
    module_ = pending_.module;
    notes_ = pending_.notes;
    snapshots_.Retain(module_);
    mix_.assign(2 * static_cast<size_t>(std::max(pending_.engine->longestTick, 1)), 0.0f);
    pcm_.assign(mix_.size(), 0);
  }
  versionPlaying_ = std::max(versionPlaying_, pending_.version);
  spare_ = std::move(engine_);
  spareModule_ = std::move(left);
  engine_ = std::move(pending_.engine);
  pending_ = {};
  inexact_ = false;
}

bool PlayingSession::TakeOverNow() {
  // Within a tick, the rest of it is the old version's: at its end.
  if (!Chasing() || unread_ > 0 || !SameStructure(*module_, *pending_.module)) return false;
  // An engine of the new version with the playing state, through a spare.
  auto now = pending_.spare ? std::move(pending_.spare) : FreshEngine(pending_.module);
  ApplyMix(*now);
  EngineSnapshot carried = SaveEngine(*engine_, snapshots_.TakeSpare());
  RestoreEngine(*now, carried);
  snapshots_.AddSpare(std::move(carried));
  module_ = pending_.module;
  notes_ = pending_.notes;
  snapshots_.Retain(module_);
  versionPlaying_ = std::max(versionPlaying_, pending_.version);
  mix_.assign(2 * static_cast<size_t>(std::max(now->longestTick, 1)), 0.0f);
  pcm_.assign(mix_.size(), 0);
  spare_.reset();
  engine_ = std::move(now);
  inexact_ = true;
  return true;
}

void PlayingSession::Land() {
  const SongPoint target = pending_.target;
  if (!pending_.loopJump) ++jumps_;
  TakeOver();
  tickFrames_ = unread_ = 0;
  if (target.offset > 0 && NextTick()) unread_ -= std::min(target.offset, unread_);
}

bool PlayingSession::NextTick() {
  if (pending_.engine && !pending_.seek && pending_.engine->songPosition == engine_->songPosition) TakeOver();
  if (engine_->songPosition >= engine_->songLength) return false;
  KeepSnapshot(*engine_, module_);
  tickFrames_ = unread_ = RenderTick(*engine_, mix_.data(), pcm_.data());
  return true;
}

void PlayingSession::Seek(SongPoint point) {
  BeginSeek(point);
  while (Work(std::numeric_limits<int>::max())) {
  }
}

void PlayingSession::BeginSeek(SongPoint point) { StartSeek(point, false); }

void PlayingSession::StartSeek(SongPoint point, bool loopJump) {
  // The newest version: a seek serves one on its way.
  const ModuleBytes module = pending_.engine ? pending_.module : module_;
  const TempoMap& tempo = NewestTempo();
  point.tick = std::clamp(point.tick, 0, tempo.Ticks());
  if (point.tick == tempo.Ticks()) point.offset = 0;
  Pending next;
  next.module = module;
  next.notes = pending_.engine ? pending_.notes : notes_;
  next.version = pending_.engine ? pending_.version : versionPlaying_;
  next.seek = true;
  next.loopJump = loopJump;
  next.target = point;
  std::unique_ptr<Engine> reuse = std::move(pending_.engine);
  if (!reuse && spare_ && spareModule_ == module) reuse = std::move(spare_);
  // An engine on its way that lies before the point and after every
  // snapshot that serves it runs on from where it is.
  if (reuse && reuse->songPosition <= point.tick) {
    auto snapshot = snapshots_.Latest(module, point.tick);
    const bool playingLater = !inexact_ && module == module_ && engine_->songPosition <= point.tick &&
                              engine_->songPosition > reuse->songPosition;
    if ((!snapshot || snapshot->songPosition <= reuse->songPosition) && !playingLater) {
      next.engine = std::move(reuse);
      ApplyMix(*next.engine);
    }
  }
  if (!next.engine) next.engine = EngineAt(module, point.tick, std::move(reuse));
  pending_ = std::move(next);
}

int64_t PlayingSession::FramesBeforeLoopEnd() {
  if (loopFrom_.tick < 0 || loopTo_.tick < 0) return std::numeric_limits<int64_t>::max();
  const TempoMap& tempo = engine_->tempo;
  const int64_t end = tempo.FrameOf(loopTo_);
  const int64_t left = end - tempo.FrameOf(PlayingPoint());
  if (left > 0) return left;
  // A seek on its way goes elsewhere anyway.
  if (Seeking()) return 0;
  if (passes_ != 0 && pass_ >= passes_) {
    // The last pass is played: the song goes on past the loop.
    ClearLoop();
    return std::numeric_limits<int64_t>::max();
  }
  ++pass_;
  StartSeek(loopFrom_, true);
  Work(pacing_ == Pacing::kReads ? std::numeric_limits<int>::max() : 0);
  if (Seeking()) return 0;
  return engine_->tempo.FrameOf(loopTo_) - engine_->tempo.FrameOf(PlayingPoint());
}

template <class Copy>
int PlayingSession::Read(int frames, bool onePiece, const Copy& copy) {
  events_.clear();
  // A seek lands before anything is read, or, when Work runs it, once it
  // has.
  if (Seeking()) {
    Work(pacing_ == Pacing::kReads ? std::numeric_limits<int>::max() : 0);
    if (Seeking() && pacing_ == Pacing::kWorkStops) return 0;
  }
  int given = 0;
  while (given < frames) {
    // 0 while a loop's jump back is still on its way (or for a loop whose
    // end is its start).
    const int64_t beforeLoopEnd = FramesBeforeLoopEnd();
    if (beforeLoopEnd <= 0) break;
    if (unread_ == 0) {
      if (!NextTick()) break;
      AppendTickEvents({engine_->tempo, *notes_, sectionsByTick_}, engine_->songPosition - 1, given, events_);
    }
    const int n = static_cast<int>(std::min<int64_t>({unread_, frames - given, beforeLoopEnd}));
    copy(pcm_.data() + 2 * static_cast<size_t>(tickFrames_ - unread_), given, n);
    unread_ -= n;
    given += n;
    if (onePiece) break;
  }
  return given;
}

int PlayingSession::ReadPiece(int16_t* interleaved, int frames, SongPoint& first) {
  return Read(frames, true, [&](const int16_t* from, int, int n) {
    first = PlayingPoint();
    std::copy(from, from + 2 * static_cast<size_t>(n), interleaved);
  });
}

int PlayingSession::ReadPcm(int16_t* interleaved, int frames) {
  return Read(frames, false, [&](const int16_t* from, int at, int n) {
    std::copy(from, from + 2 * static_cast<size_t>(n), interleaved + 2 * static_cast<size_t>(at));
  });
}

// Exact: every 16-bit sample over a power of two is a float.
int PlayingSession::ReadFloat(float* interleaved, int frames) {
  return Read(frames, false, [&](const int16_t* from, int at, int n) {
    float* to = interleaved + 2 * static_cast<size_t>(at);
    for (int i = 0; i < 2 * n; ++i) to[i] = static_cast<float>(from[i]) / 32768.0f;
  });
}

int PlayingSession::ReadFloat(float* left, float* right, int frames) {
  return Read(frames, false, [&](const int16_t* from, int at, int n) {
    for (int i = 0; i < n; ++i) {
      left[at + i] = static_cast<float>(from[2 * i]) / 32768.0f;
      right[at + i] = static_cast<float>(from[2 * i + 1]) / 32768.0f;
    }
  });
}

void PlayingSession::SetMix(std::span<const int> muted, std::span<const int> solo) {
  muted_.assign(muted.begin(), muted.end());
  solo_.assign(solo.begin(), solo.end());
  for (Engine* engine : {engine_.get(), pending_.engine.get(), spare_.get()})
    if (engine) ApplyMuteAndSolo(*engine, muted_, solo_);
  snapshots_.Clear();
}

Peaks PlayingSession::DrawPeaks(int columns) const { return zeb::DrawPeaks(*module_, columns, muted_, solo_); }

Peaks DrawPeaks(std::span<const uint8_t> module, int columns, std::span<const int> muted, std::span<const int> solo) {
  Peaks peaks;
  peaks.columns = std::max(columns, 1);
  peaks.values.assign(4 * static_cast<size_t>(peaks.columns), 0.0f);
  Engine engine;
  std::string error;
  if (!StartEngine(engine, module, error)) return peaks;
  ApplyMuteAndSolo(engine, muted, solo);
  const double total = static_cast<double>(std::max<int64_t>(engine.tempo.TotalFrames(), 1));
  int64_t frame = 0;
  RenderTicks(engine, engine.songLength, [&](const TickBlock& block) {
    for (int i = 0; i < block.frames; ++i, ++frame) {
      const auto column = static_cast<size_t>(static_cast<double>(frame) / total * peaks.columns);
      float* v = &peaks.values[4 * std::min<size_t>(column, peaks.columns - 1)];
      for (int channel = 0; channel < 2; ++channel) {
        const float s = static_cast<float>(block.pcm[2 * i + channel]) / 32768.0f;
        v[2 * channel] = std::min(v[2 * channel], s);
        v[2 * channel + 1] = std::max(v[2 * channel + 1], s);
      }
    }
    return true;
  });
  return peaks;
}

}  // namespace zeb
