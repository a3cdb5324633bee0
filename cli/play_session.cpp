#include "cli/play_session.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "cli/commands.h"
#include "files/process.h"
#include "songs/language/compiler.h"

namespace zeb::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Editors write a file in several steps: recompile once the folder has been
// quiet this long.
constexpr auto kQuietBeforeCompile = std::chrono::milliseconds(150);
constexpr int kStatusRefreshMs = 40;

// The section a tick lies in: the one that starts last at or before it.
std::string SectionAt(const SectionTable& sections, int32_t tick) {
  std::string name;
  int64_t start = -1;
  for (const auto& [section, at] : sections)
    if (at <= tick && at > start) {
      name = section;
      start = at;
    }
  return name;
}

}  // namespace

std::shared_ptr<const PlayVersion> MakeVersion(LoadedModule input, const PlayRequest& request, int32_t number,
                                               std::string& error) {
  const std::string songFile = input.fromSong ? song::SongFilePath(request.input) : std::string();
  auto version = std::make_shared<PlayVersion>(std::move(input), songFile);
  version->number = number;
  const TempoMap& timeline = version->timeline;
  const SectionTable& sections = version->input.sections;
  if (timeline.Ticks() == 0) {
    error = version->input.name + " has no ticks: there is nothing to play";
    return nullptr;
  }
  const auto region = ResolveRegion(request.from, request.to, timeline, sections, error);
  if (!region) return nullptr;
  version->from = region->from;
  version->to = region->to;
  return version;
}

StreamProgram ProgramOf(const std::shared_ptr<const PlayVersion>& version, int threads) {
  return {std::shared_ptr<const std::vector<uint8_t>>(version, &version->input.bytes), version->from, version->to,
          version->number, threads};
}

PlaySession::PlaySession(const PlayRequest& request, std::shared_ptr<const PlayVersion> first, SongStream& stream,
                         StreamPlayer& player, TerminalKeys& keys, FolderWatch& watch)
    : request_(request),
      stream_(stream),
      player_(player),
      keys_(keys),
      watch_(watch),
      latest_(first),
      statusWanted_(isatty(STDERR_FILENO)) {
  versions_[first->number] = first;
  heard_.tick = first->from.tick;
  heard_.version = first->number;
}

int PlaySession::Run() {
  if (request_.watch) lastSave_ = "none yet";
  while (files::StopSignal() == 0 && !quit_ && !player_.Finished()) {
    pollfd waitFor[2] = {{keys_.Descriptor(), POLLIN, 0}, {watch_.Descriptor(), POLLIN, 0}};
    poll(waitFor, 2, kStatusRefreshMs);
    for (Key key = keys_.Read(); key != Key::kNone; key = keys_.Read()) OnKey(key);
    if (request_.watch && watch_.Changed()) changedAt_ = Clock::now();
    if (changedAt_ && Clock::now() - *changedAt_ >= kQuietBeforeCompile) {
      changedAt_.reset();
      Recompile();
    }
    ShowStatus();
  }
  if (statusShown_) std::fprintf(stderr, "\n");
  return kSuccess;
}

void PlaySession::OnKey(Key key) {
  switch (key) {
    case Key::kSpace: {
      std::string error;
      if (player_.SetPaused(!paused_, error)) paused_ = !paused_;
      else Say("cannot resume: " + error);
      break;
    }
    case Key::kQuit: quit_ = true; break;
    case Key::kLeft: Seek(-1); break;
    case Key::kRight: Seek(1); break;
    default: break;
  }
}

void PlaySession::Seek(int bars) {
  const TempoMap& timeline = latest_->timeline;
  const int32_t from = seekTarget_ ? *seekTarget_ : heard_.tick;
  const int32_t target = static_cast<int32_t>(timeline.BarStart(std::max(timeline.BarOf(from) + bars, 1)));
  const SongPoint& end = latest_->to;
  if (target > end.tick || (target == end.tick && end.offset == 0)) return;
  seekTarget_ = std::max(target, latest_->from.tick);
  jumpsWhenAsked_ = heard_.jumps;
  stream_.Seek(*seekTarget_);
}

void PlaySession::Recompile() {
  ClearStatus();
  LoadedModule input;
  const size_t errors = CompileSong("play", request_.input, false, input);
  if (files::StopSignal() != 0) return;
  if (errors > 0) {
    lastSave_ = std::to_string(errors) + (errors == 1 ? " error" : " errors");
    Say(lastSave_ + " in " + latest_->songFile + "; the last version that compiled plays on");
    return;
  }
  if (input.bytes == latest_->input.bytes) {
    lastSave_ = "compiled, no change";
    return;
  }
  std::string error;
  auto version = MakeVersion(std::move(input), request_, latest_->number + 1, error);
  if (!version) {
    lastSave_ = "not played";
    Say(error + "; the last version plays on");
    return;
  }
  versions_[version->number] = version;
  latest_ = version;
  stream_.Switch(ProgramOf(version, request_.threads));
  lastSave_ = "compiled";
  Say(latest_->songFile + " compiled: version " + std::to_string(version->number) + " plays from the next tick");
}

void PlaySession::ShowStatus() {
  TickStamp stamp;
  int32_t into = 0;
  if (player_.Heard(stamp, into)) {
    heard_ = stamp;
    heardInto_ = into;
  }
  if (seekTarget_ && heard_.jumps > jumpsWhenAsked_) seekTarget_.reset();
  // Versions no longer heard or played are of no more use.
  while (versions_.size() > 1 && versions_.begin()->first < heard_.version && versions_.begin()->second != latest_)
    versions_.erase(versions_.begin());
  if (!statusWanted_ || heardInto_ < 0) return;
  const auto found = versions_.find(heard_.version);
  const PlayVersion& version = found != versions_.end() ? *found->second : *latest_;
  const TempoMap& timeline = version.timeline;
  const int64_t frame = timeline.FrameOf(heard_.tick) + heard_.offset + heardInto_;
  std::string line = " " + FormatTime(frame) + "  tick " + std::to_string(heard_.tick) + " / " +
                     std::to_string(timeline.Ticks()) + "  bar " + std::to_string(timeline.BarOf(heard_.tick)) + " / " +
                     std::to_string(timeline.Bars());
  const std::string section = SectionAt(version.input.sections, heard_.tick);
  if (!section.empty()) line += "  " + section;
  if (seekTarget_) line += "  seeking to bar " + std::to_string(latest_->timeline.BarOf(*seekTarget_)) + "...";
  if (paused_) line += "  (paused)";
  if (!lastSave_.empty()) line += "  last save: " + lastSave_;
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  statusShown_ = true;
}

void PlaySession::Say(const std::string& message) {
  ClearStatus();
  std::fprintf(stderr, "zeb play: %s\n", message.c_str());
}

void PlaySession::ClearStatus() {
  if (!statusShown_) return;
  std::fprintf(stderr, "\r\033[K");
  statusShown_ = false;
}

}  // namespace zeb::cli
