/*
 * Runs `zeb play` after the device starts: Run polls the keys and the folder watch, waking at
 * least every 40 ms, and dispatches keys to pause, quit, Seek and ToggleMute. A folder change
 * starts a quiet timer, and Recompile builds the next PlayVersion through MakeVersion and switches
 * the player to it. Versions are kept by number in versions_, so the status line reads bars and
 * sections from the version actually heard. ShowStatus redraws one carriage-return line on stderr,
 * and Say clears that line first so that messages scroll above it.
 */
#include "cli/play_session.h"

#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "cli/commands.h"
#include "files/printable_text.h"
#include "files/process.h"
#include "songs/language/compiler.h"

namespace zeb::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Editors write a file in several steps: recompile once the folder has been
// quiet this long.
constexpr auto kQuietBeforeCompile = std::chrono::milliseconds(60);
// The poll timeout, so the status line and the quiet timer are checked this often even without
// keys or saves.
constexpr int kStatusRefreshMs = 40;
constexpr auto kMeterHold = std::chrono::milliseconds(400);
constexpr auto kClipHold = std::chrono::seconds(2);

// The section a tick lies in: the one that starts last at or before it.
std::string SectionAt(const SectionTable& sections, int32_t tick) {
  std::string name;
  // Starting at -1 lets a section at tick 0 count; with the strict comparison, the first of
  // several sections at one tick wins; with none at or before the tick, the name is empty.
  int64_t start = -1;
  for (const auto& [section, at] : sections)
    if (at <= tick && at > start) {
      name = section;
      start = at;
    }
  return name;
}

std::string BarBeatText(const TempoMap& timeline, int32_t tick) {
  const BarBeat b = timeline.BarBeatOf(tick);
  return std::to_string(b.bar) + "." + std::to_string(b.beat);
}

// "1:23.4": minutes, seconds and tenths.
std::string ShortTime(int64_t frames) { return FormatTime(frames).substr(0, FormatTime(frames).size() - 2); }

}  // namespace

std::shared_ptr<const PlayVersion> MakeVersion(LoadedModule input, const PlayRequest& request, int32_t number,
                                               std::string& error, std::string* note) {
  // Only a song has a file to name in Recompile's error message.
  const std::string songFile = input.fromSong ? song::SongFilePath(request.input) : std::string();
  auto version = std::make_shared<PlayVersion>(std::move(input), songFile);
  version->number = number;
  const TempoMap& timeline = version->timeline;
  const SectionTable& sections = version->input.sections;
  // Checked here as well, because Recompile goes through this function with a freshly compiled
  // song.
  if (timeline.Ticks() == 0) {
    error = version->input.name + " has no ticks: there is nothing to play";
    return nullptr;
  }
  if (!CheckSectionNames(sections, request.from, request.to, error)) return nullptr;
  const auto region = ResolveRegion(request.from, request.to, timeline, sections, error);
  if (!region) return nullptr;
  version->from = region->from;
  version->to = region->to;
  if (note) *note = region->note;
  return version;
}

LiveProgram ProgramOf(const std::shared_ptr<const PlayVersion>& version) {
  // The aliasing constructor points at the bytes but shares ownership of the whole version, which
  // stays alive as long as the player holds the program.
  return {std::shared_ptr<const std::vector<uint8_t>>(version, &version->input.bytes), version->from, version->to,
          version->number, version->input.sections};
}

PlaySession::PlaySession(const PlayRequest& request, std::shared_ptr<const PlayVersion> first, LivePlayer& player,
                         SdlLiveDevice& device, TerminalKeys& keys, FolderWatch& watch)
    : request_(request),
      player_(player),
      device_(device),
      keys_(keys),
      watch_(watch),
      latest_(first),
      statusWanted_(isatty(STDERR_FILENO)) {
  versions_[first->number] = first;
  heard_.tick = first->from.tick;
  heard_.version = first->number;
  // Set to the starting lead, so only a later rise is reported in ShowStatus.
  leadSaid_ = player.LeadFrames();
  std::string error;
  std::vector<int> muted, solo;
  // Failures are ignored: Play has already resolved the same names against this input and stopped
  // on any error.
  if (ResolveMachines(first->input, request.mute, muted, error)) muted_.insert(muted.begin(), muted.end());
  if (ResolveMachines(first->input, request.solo, solo, error)) solo_.insert(solo.begin(), solo.end());
}

int PlaySession::Run() {
  if (request_.watch) lastSave_ = "none yet";
  while (files::StopSignal() == 0 && !quit_ && !player_.Finished()) {
    pollfd waitFor[2] = {{keys_.Descriptor(), POLLIN, 0}, {watch_.Descriptor(), POLLIN, 0}};
    poll(waitFor, 2, kStatusRefreshMs);
    int digit = 0;
    // Drains every key waiting, not just one per wakeup.
    for (Key key = keys_.Read(&digit); key != Key::kNone; key = keys_.Read(&digit)) OnKey(key, digit);
    // Each change restarts the timer, so a burst of writes gives one compilation 60 ms after the
    // last.
    if (request_.watch && watch_.Changed()) changedAt_ = Clock::now();
    if (const std::string note = watch_.TakeNote(); !note.empty()) Say(note);
    if (changedAt_ && Clock::now() - *changedAt_ >= kQuietBeforeCompile) {
      changedAt_.reset();
      Recompile();
    }
    ShowStatus();
  }
  if (statusShown_) std::fprintf(stderr, "\n");
  return kSuccess;
}

void PlaySession::OnKey(Key key, int digit) {
  // Any key ends the pending solo, so s followed by something other than a digit cancels it.
  const bool solo = soloNext_;
  soloNext_ = false;
  switch (key) {
    case Key::kSpace:
      paused_ = !paused_;
      device_.SetPaused(paused_);
      break;
    case Key::kQuit: quit_ = true; break;
    case Key::kLeft: Seek(-1); break;
    case Key::kRight: Seek(1); break;
    case Key::kSolo: soloNext_ = true; break;
    case Key::kDigit: ToggleMute(digit, solo); break;
    default: break;
  }
}

// Right: the next bar after the one heard, never behind what was heard. Left:
// the start of the bar heard, or the bar before when its first beat is
// still playing.
void PlaySession::Seek(int direction) {
  const TempoMap& timeline = latest_->timeline;
  const int32_t tick = heard_.tick;
  const int32_t bar = timeline.BarOf(tick);
  int64_t target = timeline.BarStart(bar + 1);
  if (direction < 0) {
    const int64_t start = timeline.BarStart(bar);
    // With 24 ticks a beat and a bar starting at tick 96, a heard tick of 110 is within the first
    // beat and goes to the previous bar's start; tick 130 goes back to 96. Bar 1 is the lowest
    // reached.
    target = tick - start >= timeline.TicksPerBeatAt(start) ? start : timeline.BarStart(std::max(bar - 1, 1));
  }
  // Never seeks ahead of the region's start.
  target = std::max<int64_t>(target, latest_->from.tick);
  const SongPoint& end = latest_->to;
  // The end is exclusive when its offset is 0, so a target on it or past it leaves the key without
  // effect.
  if (target > end.tick || (target == end.tick && end.offset == 0)) return;
  player_.Seek(static_cast<int32_t>(target));
}

void PlaySession::ToggleMute(int machine, bool solo) {
  if (machine == 0) {
    muted_.clear();
    solo_.clear();
  } else if (machine < latest_->input.bytes[HeaderLayout::kMachineCount]) {
    std::set<int>& set = solo ? solo_ : muted_;
    // erase returns 0 when the machine was absent, so each digit toggles it.
    if (!set.erase(machine)) set.insert(machine);
  } else {
    return;
  }
  player_.SetMix({muted_.begin(), muted_.end()}, {solo_.begin(), solo_.end()});
}

void PlaySession::Recompile() {
  ClearStatus();
  LoadedModule input;
  const song::Audition* audition = request_.audition ? &*request_.audition : nullptr;
  // A song or wave that is, for the moment, a named pipe must not hold the
  // player: it is an error now, and the watch looks again at the next change.
  const size_t errors = CompileSong("play", request_.input, false, input, audition, true);
  // A stop during compilation leaves the session as it was; Run then ends.
  if (files::StopSignal() != 0) return;
  if (errors > 0) {
    lastSave_ = std::to_string(errors) + (errors == 1 ? " error" : " errors");
    Say(lastSave_ + " in " + latest_->songFile + "; the last version that compiled plays on");
    return;
  }
  // Byte-identical output makes no new version and leaves the player alone.
  if (input.bytes == latest_->input.bytes) {
    lastSave_ = "compiled, no change";
    return;
  }
  std::string error, note;
  auto version = MakeVersion(std::move(input), request_, latest_->number + 1, error, &note);
  if (!version) {
    lastSave_ = "not played";
    Say(error + "; the last version plays on");
    return;
  }
  if (!note.empty()) Say(note);
  // Stored before the switch, so ShowStatus finds the version by number as soon as it is heard.
  versions_[version->number] = version;
  latest_ = version;
  player_.Switch(ProgramOf(version));
  lastSave_ = "compiled, version " + std::to_string(version->number);
}

std::string PlaySession::Meter() {
  const auto now = Clock::now();
  const float peak = player_.TakePeak();
  // A louder peak replaces the held level at once; a quieter one only once the held level is older
  // than 400 ms.
  if (peak >= meterPeak_ || now - meterSince_ > kMeterHold) {
    meterPeak_ = peak;
    meterSince_ = now;
  }
  // Clipped is a running count, so a rise means new clipped samples since the last redraw.
  if (const int64_t clipped = player_.Clipped(); clipped > clippedSeen_) {
    clippedSeen_ = clipped;
    clipSince_ = now;
  }
  // Ten steps of 6 dB: -60 dBFS to full scale.
  const double db = meterPeak_ > 0 ? 20 * std::log10(meterPeak_) : -120.0;
  // A peak of 0.5 is -6.02 dB: (53.98) / 6 rounds up to 9 lit steps; full scale lights 10, silence
  // at -120 dB lights none.
  const int lit = std::clamp(static_cast<int>(std::ceil((db + 60) / 6)), 0, 10);
  char level[16];
  // Held at -99 so the figure keeps within four characters.
  std::snprintf(level, sizeof level, "%4.0f dB", std::max(db, -99.0));
  std::string meter = "[" + std::string(lit, '#') + std::string(10 - lit, '-') + "] " + level;
  if (clippedSeen_ > 0 && now - clipSince_ < kClipHold) meter += " CLIP";
  return meter;
}

std::string PlaySession::MixText() const {
  std::string text;
  auto names = [this](const std::set<int>& machines) {
    std::string list;
    for (int m : machines) list += (list.empty() ? "" : ", ") + MachineName(latest_->input, m);
    return list;
  };
  if (!muted_.empty()) text += "  muted: " + names(muted_);
  if (!solo_.empty()) text += "  solo: " + names(solo_);
  if (soloNext_) text += "  solo which? (1-9)";
  return text;
}

void PlaySession::ShowStatus() {
  // Nothing is shown until the player reports a heard position.
  if (player_.Heard(heard_)) heardAny_ = true;
  // A version is said once it is heard, not when it is asked for.
  if (heardAny_ && heard_.version > versionSaid_) {
    versionSaid_ = heard_.version;
    const auto found = versions_.find(heard_.version);
    // Version 0 is the one that started playing and is not announced.
    if (found != versions_.end() && heard_.version > 0)
      Say("version " + std::to_string(heard_.version) + " heard from bar " +
          BarBeatText(found->second->timeline, heard_.tick) + " (tick " + std::to_string(heard_.tick) + ")");
  }
  // Versions no longer heard or played are of no more use.
  while (versions_.size() > 1 && versions_.begin()->first < heard_.version && versions_.begin()->second != latest_)
    versions_.erase(versions_.begin());
  // The render thread keeps more queued after the device ran dry: said
  // once it has, with what it keeps now.
  if (const uint32_t lead = player_.LeadFrames(); lead > leadSaid_) {
    leadSaid_ = lead;
    // The lead is in frames and is said in milliseconds.
    Say("the sound ran dry (the machine is busy); keeping " + std::to_string(lead * 1000 / kSampleRate) +
        " ms queued from now on (--latency)");
  }
  if (!statusWanted_ || !heardAny_) return;
  const auto found = versions_.find(heard_.version);
  // Falls back to the latest version when the heard number is not in the map.
  const PlayVersion& version = found != versions_.end() ? *found->second : *latest_;
  const TempoMap& timeline = version.timeline;
  // The heard frame is the tick's start plus the frames played into it.
  const int64_t frame = timeline.FrameOf(heard_.tick) + heard_.frame;
  std::string line = " " + ShortTime(frame) + " / " + ShortTime(timeline.TotalFrames()) + "  bar " +
                     BarBeatText(timeline, heard_.tick) + " / " + std::to_string(timeline.Bars());
  const std::string section = SectionAt(version.input.sections, heard_.tick);
  if (!section.empty()) line += "  " + section;
  const bool region = version.from.tick > 0 || version.from.offset > 0 || version.to.tick < timeline.Ticks();
  if (region)
    line += "  loop " + BarBeatText(timeline, version.from.tick) + "-" + BarBeatText(timeline, version.to.tick);
  // A pass count shows when playing for ever (0) or more than once; the total only in the second
  // case.
  if (request_.passes != 1)
    line += "  pass " + std::to_string(heard_.pass) +
            (request_.passes > 1 ? "/" + std::to_string(request_.passes) : std::string());
  line += "  " + Meter() + MixText();
  // A version taken over a tracker's way: exact again once its chase has
  // caught up, at the latest from the next pass or seek.
  if (player_.Inexact()) line += "  exact from the next pass";
  if (paused_) line += "  (paused)";
  if (!lastSave_.empty()) line += "  save: " + lastSave_;
  // The carriage return starts the line again, and the erase removes what remains of a longer
  // previous line.
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  statusShown_ = true;
}

void PlaySession::Say(const std::string& message) {
  ClearStatus();
  std::fprintf(stderr, "zeb play: %s\n", files::Printable(message).c_str());
}

void PlaySession::ClearStatus() {
  // Clearing only a line that was drawn keeps non-terminal output free of control codes.
  if (!statusShown_) return;
  std::fprintf(stderr, "\r\033[K");
  statusShown_ = false;
}

}  // namespace zeb::cli
