/*
 * Keeps one loaded module playing tick by tick: NextTick renders a tick into pcm_, and the reads
 * hand its frames out until pending_ reaches zero. Snapshots are kept at the region start and at
 * bar starts as the engine passes them. Seeks restore the latest snapshot for the target and run
 * the rest silently. An offered version gets its own engine, which Chase runs silently up to the
 * playing engine's tick; NextTick takes it over there, before rendering. Mute and solo are applied
 * to each engine made, and changing them drops every snapshot.
 */
#include "web/song_session.h"

#include <algorithm>
#include <limits>

#include "engine/engine_snapshot.h"
#include "engine/tick_loop.h"
#include "engine/validate.h"
#include "files/file_kind.h"

namespace zeb::web {

namespace {

// Room for a dozen snapshots of the embedded song: seeks back land within
// a few bars of their target.
constexpr uint64_t kSnapshotBudget = uint64_t{96} << 20;

// What `zeb render` says of bytes that are no valid module: the kind of
// file they are, when they are another kind, else the first problem.
std::string WhyNotLoadable(const std::vector<uint8_t>& bytes, const ValidationReport& report) {
  // Text and the other known kinds are told by kind; module and unknown kinds fall through to the
  // report's first problem.
  const files::FileKind kind = files::KindOfFile(bytes);
  if (kind == files::FileKind::kText)
    return "not a module: it holds text (a song file ends in .song, or build it with zeb build)";
  if (kind != files::FileKind::kModule && kind != files::FileKind::kUnknown)
    return "this is " + files::DescribeFileKind(kind) + ", not a module or a song; " + files::UseOfFileKind(kind);
  return report.problems.front().Describe(bytes);
}

}  // namespace

// The store exists from construction on, so Start can call Retain on it unchecked.
SongSession::SongSession() : snapshots_(std::make_unique<SnapshotStore>(kSnapshotBudget)) {}
SongSession::~SongSession() = default;

bool SongSession::LoadModule(std::span<const uint8_t> bytes) {
  // Bare module bytes have no compile result, so names and sections from an earlier song are
  // cleared.
  compiled_ = {};
  return Start(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

bool SongSession::CompileSong(std::string_view text, const std::string& file, const std::string& folder) {
  compiled_ = song::CompileSong(text, file, folder);
  // On errors only error_ changes; a module already playing goes on.
  if (!compiled_.Ok()) {
    error_ = compiled_.errors.front().Describe();
    return false;
  }
  return Start(compiled_.module);
}

// error_ is cleared first, so a success leaves it empty.
std::unique_ptr<Engine> SongSession::StartValid(const std::vector<uint8_t>& module) {
  error_.clear();
  const ValidationReport report = ValidateModule(module);
  if (!report.Valid()) {
    error_ = WhyNotLoadable(module, report);
    return nullptr;
  }
  auto engine = std::make_unique<Engine>();
  if (!StartEngine(*engine, module, error_)) return nullptr;
  return engine;
}

bool SongSession::Start(std::vector<uint8_t> module) {
  auto engine = StartValid(module);
  if (!engine) return false;
  // An offered version chases the module being replaced, so it is dropped.
  next_.reset();
  nextModule_.reset();
  engine_ = std::move(engine);
  module_ = std::make_shared<const std::vector<uint8_t>>(std::move(module));
  // Snapshots taken under a mix hold its effect tails: a new version keeps
  // only those of the module's own gains.
  if (!muted_.empty() || !solo_.empty()) snapshots_ = std::make_unique<SnapshotStore>(kSnapshotBudget);
  snapshots_->Retain(module_);
  // The new engine had no ApplyMuteAndSolo, so the mix lists are emptied to match it.
  muted_.clear();
  solo_.clear();
  // Two interleaved samples per frame of the longest tick, at least one frame: a longestTick of
  // 882 gives 1764 floats and 1764 samples.
  mix_.assign(2 * static_cast<size_t>(std::max(engine_->longestTick, 1)), 0.0f);
  pcm_.assign(mix_.size(), 0);
  // Nothing pending, so the first read calls NextTick.
  tickFrames_ = pending_ = 0;
  // Keeps the starting tick's snapshot when it is the region start or a bar start.
  KeepSnapshot();
  return true;
}

SongPoint SongSession::Position() const {
  // During a seek the target is reported, not the engine's tick.
  if (seeking_) return seekTarget_;
  if (pending_ == 0) return {engine_->songPosition, 0};
  // NextTick has already advanced songPosition, so a partly read tick is one back: songPosition
  // 10, tickFrames_ 900, pending_ 300 gives {9, 600}.
  return {engine_->songPosition - 1, tickFrames_ - pending_};
}

void SongSession::SetRegionStart(int32_t tick) {
  regionStart_ = tick;
  // KeepSnapshot otherwise runs only as ticks pass, so an engine already standing on the tick is
  // saved now.
  if (tick >= 0 && engine_->songPosition == tick) KeepSnapshot();
}

void SongSession::KeepSnapshot() {
  const int32_t tick = engine_->songPosition;
  // A region start is kept even off a bar start, filed under its bar.
  if (tick == regionStart_ && !snapshots_->Has(module_, tick)) {
    snapshots_->Put(SnapshotStore::Kind::kRegionStart, module_,
                    std::make_shared<const EngineSnapshot>(SaveEngine(*engine_)), engine_->tempo.BarOf(tick));
    return;
  }
  const int32_t bar = engine_->tempo.BarOf(tick);
  // Only ticks that begin a bar, and only once per module and tick.
  if (engine_->tempo.BarStart(bar) != tick || snapshots_->Has(module_, tick)) return;
  // The last few bars for a new version of the song, which mostly differs
  // from the bar being played on; every few bars for seeks.
  const auto kind =
      (bar - 1) % snapshots_->SparseBars() == 0 ? SnapshotStore::Kind::kSparse : SnapshotStore::Kind::kRecentBar;
  // With a SparseBars() of 4, bars 1, 5 and 9 go in as sparse and the others as recent.
  snapshots_->Put(kind, module_, std::make_shared<const EngineSnapshot>(SaveEngine(*engine_)), bar);
}

bool SongSession::OfferVersion(std::span<const uint8_t> bytes) {
  // On failure next_ and the playing engine stay as they were.
  std::vector<uint8_t> module(bytes.begin(), bytes.end());
  auto engine = StartValid(module);
  if (!engine) return false;
  // Machines the new version no longer has are no longer muted.
  const auto gone = [&](int machine) { return machine >= engine->machineCount; };
  std::erase_if(muted_, gone);
  std::erase_if(solo_, gone);
  // The new engine gets the mix the playing one has.
  ApplyMuteAndSolo(*engine, muted_, solo_);
  nextModule_ = std::make_shared<const std::vector<uint8_t>>(std::move(module));
  // Without a snapshot the engine stays at its start and Chase runs it from there.
  if (auto snapshot = snapshots_->Latest(nextModule_, engine_->songPosition)) RestoreEngine(*engine, *snapshot);
  next_ = std::move(engine);
  return true;
}

bool SongSession::Chase(int ticks) {
  // One tick per step, so the offered engine stops on the playing engine's tick and never passes
  // it by running.
  for (int i = 0; next_ && i < ticks && next_->songPosition < engine_->songPosition; ++i) RunTicksSilently(*next_, 1);
  // Past the playing version (it was sought back): from a snapshot again.
  if (next_ && next_->songPosition > engine_->songPosition) {
    if (auto snapshot = snapshots_->Latest(nextModule_, engine_->songPosition)) {
      RestoreEngine(*next_, *snapshot);
    } else {
      // A copy: OfferVersion replaces nextModule_ while reading the bytes, and applies the mix
      // again.
      std::vector<uint8_t> module = *nextModule_;
      OfferVersion(module);
    }
  }
  // False also when no version is offered.
  return next_ && next_->songPosition < engine_->songPosition;
}

void SongSession::TakeOver() {
  // Its callers are NextTick when both engines stand on the same tick and BeginSeek, each only
  // with next_ set.
  engine_ = std::move(next_);
  module_ = std::move(nextModule_);
  snapshots_->Retain(module_);
  // The new version's longest tick may differ, so the buffers are sized again.
  mix_.assign(2 * static_cast<size_t>(std::max(engine_->longestTick, 1)), 0.0f);
  pcm_.assign(mix_.size(), 0);
}

bool SongSession::NextTick() {
  // Taken over before rendering, so the tick both engines reached is the new version's.
  if (next_ && next_->songPosition == engine_->songPosition) TakeOver();
  if (engine_->songPosition >= engine_->songLength) return false;
  // Before rendering, so the snapshot holds the state at the start of this tick.
  KeepSnapshot();
  // RenderTick gives the tick's frame count; all of them start out unread.
  tickFrames_ = pending_ = RenderTick(*engine_, mix_.data(), pcm_.data());
  return true;
}

void SongSession::Seek(SongPoint point) {
  BeginSeek(point);
  // Steps without limit until the target is reached.
  while (StepSeek(std::numeric_limits<int>::max())) {
  }
}

void SongSession::BeginSeek(SongPoint point) {
  // A version on its way is taken over first: the seek serves it.
  if (next_) TakeOver();
  // A tick past the end is clamped to songLength, where reads give nothing.
  point.tick = std::clamp(point.tick, 0, engine_->songLength);
  const int32_t now = engine_->songPosition;
  auto snapshot = snapshots_->Latest(module_, point.tick);
  // Restores when going back, or going ahead when a snapshot beyond the current tick saves silent
  // ticks; otherwise the engine just runs forward from where it is.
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
  // A partly read tick is dropped; the offset is applied once the target is reached.
  pending_ = tickFrames_ = 0;
  seekTarget_ = point;
  seeking_ = true;
}

bool SongSession::StepSeek(int ticks) {
  // KeepSnapshot before each silent tick, so seeking forward also lays down bar snapshots for
  // later seeks.
  for (int i = 0; seeking_ && i < ticks && engine_->songPosition < seekTarget_.tick; ++i) {
    KeepSnapshot();
    RunTicksSilently(*engine_, 1);
  }
  if (seeking_ && engine_->songPosition >= seekTarget_.tick) {
    seeking_ = false;
    // An offset renders the target tick and skips that many of its frames, at most all: offset 300
    // of a 900-frame tick leaves 600 pending. With offset 0 the next read renders it.
    if (seekTarget_.offset > 0 && NextTick()) pending_ -= std::min(seekTarget_.offset, pending_);
  }
  return seeking_;
}

int SongSession::ReadPcm(int16_t* interleaved, int frames) {
  // An unfinished seek is run to its end, so frames never come from short of the target.
  if (seeking_) Seek(seekTarget_);
  int given = 0;
  // Stops early only when NextTick reaches the song's end.
  while (given < frames && (pending_ > 0 || NextTick())) {
    const int n = std::min(pending_, frames - given);
    // The first unread frame of the tick, two samples per frame.
    const int16_t* from = pcm_.data() + 2 * static_cast<size_t>(tickFrames_ - pending_);
    std::copy(from, from + 2 * n, interleaved + 2 * static_cast<size_t>(given));
    pending_ -= n;
    given += n;
  }
  return given;
}

int SongSession::ReadFloat(float* left, float* right, int frames) {
  if (seeking_) Seek(seekTarget_);
  int given = 0;
  while (given < frames && (pending_ > 0 || NextTick())) {
    const int n = std::min(pending_, frames - given);
    const int16_t* from = pcm_.data() + 2 * static_cast<size_t>(tickFrames_ - pending_);
    // Exact: every 16-bit sample over a power of two is a float.
    for (int i = 0; i < n; ++i) {
      left[given + i] = static_cast<float>(from[2 * i]) / 32768.0f;
      right[given + i] = static_cast<float>(from[2 * i + 1]) / 32768.0f;
    }
    pending_ -= n;
    given += n;
  }
  return given;
}

void SongSession::SetMix(std::span<const int> muted, std::span<const int> solo) {
  // Replaces the whole mix rather than adding to it.
  muted_.assign(muted.begin(), muted.end());
  solo_.assign(solo.begin(), solo.end());
  ApplyMuteAndSolo(*engine_, muted_, solo_);
  if (next_) ApplyMuteAndSolo(*next_, muted_, solo_);
  // Dropped for every module, so a seek back starts afresh from the song's start until new
  // snapshots are kept.
  snapshots_ = std::make_unique<SnapshotStore>(kSnapshotBudget);
}

Peaks SongSession::DrawPeaks(int columns) const {
  Peaks peaks;
  // At least one column; all values start at zero, so a silent column reads 0 to 0.
  peaks.columns = std::max(columns, 1);
  peaks.values.assign(4 * static_cast<size_t>(peaks.columns), 0.0f);
  Engine engine;
  std::string error;
  // On a failed start the zeroed peaks are returned.
  if (!StartEngine(engine, *module_, error)) return peaks;
  ApplyMuteAndSolo(engine, muted_, solo_);
  // At least 1, so the division below never divides by zero.
  const double total = static_cast<double>(std::max<int64_t>(engine.tempo.TotalFrames(), 1));
  int64_t frame = 0;
  RenderTicks(engine, engine.songLength, [&](const TickBlock& block) {
    for (int i = 0; i < block.frames; ++i, ++frame) {
      // Frames go to columns by their share of the song: with 1000 frames and 10 columns, frame
      // 250 lands in column 2.
      const auto column = static_cast<size_t>(static_cast<double>(frame) / total * peaks.columns);
      // Clamped to the last column should more frames be rendered than TotalFrames.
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

}  // namespace zeb::web
