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

PlayingSession::PlayingSession(uint64_t snapshotBudget)
    : snapshotBudget_(snapshotBudget), snapshots_(std::make_unique<SnapshotStore>(snapshotBudget)) {}
PlayingSession::~PlayingSession() = default;

std::unique_ptr<Engine> PlayingSession::StartValid(const std::vector<uint8_t>& module, std::vector<NoteStart>& notes) {
  error_.clear();
  const ValidationReport report = ValidateModule(module);
  if (!report.Valid()) {
    error_ = WhyNotLoadable(module, report);
    return nullptr;
  }
  auto engine = std::make_unique<Engine>();
  if (!StartEngine(*engine, module, error_)) return nullptr;
  notes = NoteStarts(module, report.facts);
  return engine;
}

void PlayingSession::SetFacts(SongFacts facts) {
  facts_ = std::move(facts);
  sectionsByTick_.assign(facts_.sections.begin(), facts_.sections.end());
  std::stable_sort(sectionsByTick_.begin(), sectionsByTick_.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
}

bool PlayingSession::Load(std::vector<uint8_t> module, SongFacts facts) {
  std::vector<NoteStart> notes;
  auto engine = StartValid(module, notes);
  if (!engine) return false;
  next_.reset();
  nextModule_.reset();
  engine_ = std::move(engine);
  notes_ = std::move(notes);
  module_ = std::make_shared<const std::vector<uint8_t>>(std::move(module));
  SetFacts(std::move(facts));
  // Snapshots taken under a mix hold its effect tails: a new version keeps
  // only those of the module's own gains.
  if (!muted_.empty() || !solo_.empty()) snapshots_ = std::make_unique<SnapshotStore>(snapshotBudget_);
  snapshots_->Retain(module_);
  muted_.clear();
  solo_.clear();
  mix_.assign(2 * static_cast<size_t>(std::max(engine_->longestTick, 1)), 0.0f);
  pcm_.assign(mix_.size(), 0);
  tickFrames_ = pending_ = 0;
  seeking_ = false;
  loopFrom_ = loopTo_ = {-1, 0};
  pass_ = 1;
  events_.clear();
  KeepSnapshot();
  return true;
}

SongPoint PlayingSession::Position() const {
  if (seeking_) return seekTarget_;
  if (pending_ == 0) return {engine_->songPosition, 0};
  return {engine_->songPosition - 1, tickFrames_ - pending_};
}

void PlayingSession::SetLoop(SongPoint from, SongPoint to, int32_t passes) {
  loopFrom_ = from;
  loopTo_ = to;
  passes_ = std::max(passes, 0);
  pass_ = 1;
  if (from.tick >= 0 && engine_->songPosition == from.tick) KeepSnapshot();
}

void PlayingSession::ClearLoop() {
  loopFrom_ = loopTo_ = {-1, 0};
  pass_ = 1;
}

void PlayingSession::KeepSnapshot() {
  const int32_t tick = engine_->songPosition;
  if (tick == loopFrom_.tick && !snapshots_->Has(module_, tick)) {
    snapshots_->Put(SnapshotStore::Kind::kRegionStart, module_,
                    std::make_shared<const EngineSnapshot>(SaveEngine(*engine_)), engine_->tempo.BarOf(tick));
    return;
  }
  const int32_t bar = engine_->tempo.BarOf(tick);
  if (engine_->tempo.BarStart(bar) != tick || snapshots_->Has(module_, tick)) return;
  // The last few bars for a new version of the song, which mostly differs
  // from the bar being played on; every few bars for seeks.
  const auto kind =
      (bar - 1) % snapshots_->SparseBars() == 0 ? SnapshotStore::Kind::kSparse : SnapshotStore::Kind::kRecentBar;
  snapshots_->Put(kind, module_, std::make_shared<const EngineSnapshot>(SaveEngine(*engine_)), bar);
}

bool PlayingSession::OfferVersion(std::vector<uint8_t> module, SongFacts facts) {
  std::vector<NoteStart> notes;
  auto engine = StartValid(module, notes);
  if (!engine) return false;
  // Machines the new version no longer has are no longer muted.
  const auto gone = [&](int machine) { return machine >= engine->machineCount; };
  std::erase_if(muted_, gone);
  std::erase_if(solo_, gone);
  ApplyMuteAndSolo(*engine, muted_, solo_);
  nextModule_ = std::make_shared<const std::vector<uint8_t>>(std::move(module));
  nextNotes_ = std::move(notes);
  SetFacts(std::move(facts));
  // An edit at or after the tick about to be rendered (a row ahead of the
  // playhead): the playing state is the new version's too, and it takes
  // over at the next tick with nothing to run. Else from the latest
  // snapshot that serves it.
  if (FirstDifferingTick(*module_, *nextModule_) >= engine_->songPosition) {
    RestoreEngine(*engine, SaveEngine(*engine_));
  } else if (auto snapshot = snapshots_->Latest(nextModule_, engine_->songPosition)) {
    RestoreEngine(*engine, *snapshot);
  }
  next_ = std::move(engine);
  return true;
}

bool PlayingSession::Chase(int ticks) {
  for (int i = 0; next_ && i < ticks && next_->songPosition < engine_->songPosition; ++i) RunTicksSilently(*next_, 1);
  // Past the playing version (it was sought back): from a snapshot again,
  // or from the start.
  if (next_ && next_->songPosition > engine_->songPosition) {
    if (auto snapshot = snapshots_->Latest(nextModule_, engine_->songPosition)) {
      RestoreEngine(*next_, *snapshot);
    } else {
      auto fresh = std::make_unique<Engine>();
      std::string error;
      StartEngine(*fresh, *nextModule_, error);
      ApplyMuteAndSolo(*fresh, muted_, solo_);
      next_ = std::move(fresh);
    }
  }
  return next_ && next_->songPosition < engine_->songPosition;
}

void PlayingSession::TakeOver() {
  engine_ = std::move(next_);
  module_ = std::move(nextModule_);
  notes_ = std::move(nextNotes_);
  snapshots_->Retain(module_);
  mix_.assign(2 * static_cast<size_t>(std::max(engine_->longestTick, 1)), 0.0f);
  pcm_.assign(mix_.size(), 0);
}

bool PlayingSession::NextTick() {
  if (next_ && next_->songPosition == engine_->songPosition) TakeOver();
  if (engine_->songPosition >= engine_->songLength) return false;
  KeepSnapshot();
  tickFrames_ = pending_ = RenderTick(*engine_, mix_.data(), pcm_.data());
  return true;
}

void PlayingSession::Seek(SongPoint point) {
  BeginSeek(point);
  while (StepSeek(std::numeric_limits<int>::max())) {
  }
}

void PlayingSession::BeginSeek(SongPoint point) {
  // A version on its way is taken over first: the seek serves it.
  if (next_) TakeOver();
  point.tick = std::clamp(point.tick, 0, engine_->songLength);
  if (point.tick == engine_->songLength) point.offset = 0;
  const int32_t now = engine_->songPosition;
  auto snapshot = snapshots_->Latest(module_, point.tick);
  if (point.tick < now || (snapshot && snapshot->songPosition > now)) {
    if (snapshot) {
      RestoreEngine(*engine_, *snapshot);
    } else {
      // No snapshot serves this version: the engine starts afresh, under the mix it had.
      auto fresh = std::make_unique<Engine>();
      std::string error;
      StartEngine(*fresh, *module_, error);
      engine_ = std::move(fresh);
      ApplyMuteAndSolo(*engine_, muted_, solo_);
    }
  }
  pending_ = tickFrames_ = 0;
  seekTarget_ = point;
  seeking_ = true;
}

bool PlayingSession::StepSeek(int ticks) {
  for (int i = 0; seeking_ && i < ticks && engine_->songPosition < seekTarget_.tick; ++i) {
    KeepSnapshot();
    RunTicksSilently(*engine_, 1);
  }
  if (seeking_ && engine_->songPosition >= seekTarget_.tick) {
    seeking_ = false;
    if (seekTarget_.offset > 0 && NextTick()) pending_ -= std::min(seekTarget_.offset, pending_);
  }
  return seeking_;
}

int64_t PlayingSession::FramesBeforeLoopEnd() {
  if (loopFrom_.tick < 0 || loopTo_.tick < 0) return std::numeric_limits<int64_t>::max();
  const int64_t end = engine_->tempo.FrameOf(loopTo_);
  const int64_t left = end - PositionFrame();
  if (left > 0) return left;
  if (passes_ != 0 && pass_ >= passes_) {
    // The last pass is played: the song goes on past the loop.
    ClearLoop();
    return std::numeric_limits<int64_t>::max();
  }
  ++pass_;
  BeginSeek(loopFrom_);
  if (waitless_ ? StepSeek(0) : StepSeek(std::numeric_limits<int>::max())) return 0;
  return end - PositionFrame();
}

template <class Copy>
int PlayingSession::Read(int frames, bool onePiece, const Copy& copy) {
  events_.clear();
  if (seeking_ && (waitless_ ? StepSeek(0) : StepSeek(std::numeric_limits<int>::max()))) return 0;
  int given = 0;
  while (given < frames) {
    // 0 while a loop's jump back is still on its way (or for a loop whose
    // end is its start).
    const int64_t beforeLoopEnd = FramesBeforeLoopEnd();
    if (beforeLoopEnd <= 0) break;
    if (pending_ == 0) {
      if (!NextTick()) break;
      AppendTickEvents({engine_->tempo, notes_, sectionsByTick_}, engine_->songPosition - 1, given, events_);
    }
    const int n = static_cast<int>(std::min<int64_t>({pending_, frames - given, beforeLoopEnd}));
    copy(pcm_.data() + 2 * static_cast<size_t>(tickFrames_ - pending_), given, n);
    pending_ -= n;
    given += n;
    if (onePiece) break;
  }
  return given;
}

int PlayingSession::ReadPiece(int16_t* interleaved, int frames, SongPoint& first) {
  return Read(frames, true, [&](const int16_t* from, int, int n) {
    first = Position();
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
  ApplyMuteAndSolo(*engine_, muted_, solo_);
  if (next_) ApplyMuteAndSolo(*next_, muted_, solo_);
  snapshots_ = std::make_unique<SnapshotStore>(snapshotBudget_);
}

Peaks PlayingSession::DrawPeaks(int columns) const {
  Peaks peaks;
  peaks.columns = std::max(columns, 1);
  peaks.values.assign(4 * static_cast<size_t>(peaks.columns), 0.0f);
  Engine engine;
  std::string error;
  if (!StartEngine(engine, *module_, error)) return peaks;
  ApplyMuteAndSolo(engine, muted_, solo_);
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
