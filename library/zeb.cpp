// The C API of include/zeb/zeb.h: a handle around one PlayingSession, with
// the song language, file reading and the positions of the command line.
// Nothing here prints or exits; every failure is a result and a sentence.
#include "zeb/zeb.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <vector>

#include "engine/limits.h"
#include "engine/machine_kind.h"
#include "files/input_file.h"
#include "library/song_handle.h"
#include "session/playing_session.h"
#include "session/positions.h"
#include "songs/language/compiler.h"
#include "songs/language/machine_names.h"

using zeb::SongPoint;

// The C API over one PlayingSession held in a zeb_song handle. Loading and offering go through
// Take, which hands bytes to the session and then copies the newest version's tempo, notes and
// machines into the handle, so every getter reads those copies rather than the engine the audio
// thread may swap. Calls that change the session pass Usable first and are refused while the
// device plays. Reads chase pending work until the host calls zeb_work. The events list is shared
// by the last read and zeb_find_events. Fail sets the handle's sentence and returns the given
// result, so it needs a non-null handle and callers check that first.
zeb_result Fail(zeb_song* song, zeb_result result, std::string message) {
  song->error = std::move(message);
  return result;
}

// Clearing here means that after any success zeb_error no longer shows an older failure's
// sentence.
zeb_result Ok(zeb_song* song) {
  song->error.clear();
  return ZEB_OK;
}

// Null-safe, so the getters below call it first and return their zero answer when there is no
// handle or no song.
bool HasSong(const zeb_song* song) { return song && song->session.Loaded(); }

namespace {

// Whether a call that touches the session may go on: a song is loaded and
// the device is not playing it. Else says why.
zeb_result Usable(zeb_song* song) {
  // The checks run in order: a null handle gets no sentence, then a missing song, then a playing
  // device, whose audio thread owns the session until zeb_play_stop.
  if (!song) return ZEB_INVALID_ARGUMENT;
  if (!HasSong(song)) return Fail(song, ZEB_NO_SONG, "no song is loaded");
  if (song->device)
    return Fail(song, ZEB_BUSY, "the song is playing through the sound device; stop it first (zeb_play_stop)");
  return ZEB_OK;
}

zeb::SyncFacts Moments(const zeb_song* song) {
  // Timeline and notes come from the handle's copies, sections from the session; zeb_find_events
  // searches these.
  return {song->tempo, song->notes, song->session.SectionsByTick()};
}

void KeepDiagnostics(zeb_song* song, const zeb::song::CompileResult& result) {
  // Errors are stored before warnings, and isError records which list each came from; the
  // described text is kept so zeb_diagnostic_text can hand out a pointer into the handle.
  song->diagnostics.clear();
  for (const auto* list : {&result.errors, &result.warnings})
    for (const zeb::song::Diagnostic& d : *list)
      song->diagnostics.push_back({list == &result.errors, d, d.Describe()});
}

// The newest version's timeline, notes and machines, for the host's thread.
void CopyNewest(zeb_song* song) {
  // Runs after every successful load or offer, so the handle's copies always match the newest
  // version.
  const zeb::PlayingSession& s = song->session;
  song->tempo = s.NewestTempo();
  song->notes = s.NewestNotes();
  const zeb::Engine& engine = s.NewestEngine();
  const auto& names = s.Facts().machineNames;
  song->machineLabels.clear();
  song->machineKinds.clear();
  song->generators.clear();
  // One entry per engine machine in each of the three lists, so one index serves labels, kinds and
  // generators alike.
  for (int m = 0; m < engine.machineCount; ++m) {
    // A name from the facts when there is one; otherwise machine 0 is "master" and any other is
    // its number, so a module without names labels machine 3 "3".
    song->machineLabels.push_back(static_cast<size_t>(m) < names.size() ? names[m]
                                  : m == 0                             ? "master"
                                                                       : std::to_string(m));
    const zeb::MachineKind* kind = engine.kinds[static_cast<size_t>(m)];
    // Machine 0 is always "master" and never a generator; a machine without a kind gets an empty
    // kind and counts as no generator.
    song->machineKinds.push_back(m == 0 ? "master" : kind ? kind->name : "");
    song->generators.push_back(m > 0 && kind && kind->generator ? 1 : 0);
  }
  // Events found for the old version no longer apply to the new one.
  song->events.clear();
}

// Loads or offers a compiled or read version, as `offer` says.
zeb_result Take(zeb_song* song, std::vector<uint8_t> module, zeb::SongFacts facts, bool offer) {
  // While the device plays, Usable returns its refusal and nothing is loaded.
  if (song->device) return Usable(song);
  // Offering with nothing loaded becomes a plain load, so the first offer opens the song.
  if (offer && !song->session.Loaded()) offer = false;
  const bool taken = offer ? song->session.OfferVersion(std::move(module), std::move(facts))
                           : song->session.Load(std::move(module), std::move(facts));
  // On refusal the handle's copies still describe the previous version, since CopyNewest is
  // skipped.
  if (!taken) return Fail(song, ZEB_BAD_MODULE, song->session.Error());
  CopyNewest(song);
  return Ok(song);
}

zeb_result TakeCompiled(zeb_song* song, zeb::song::CompileResult result, bool offer) {
  // Diagnostics are kept before the verdict, so a failed compile still lists all of its errors and
  // warnings.
  KeepDiagnostics(song, result);
  if (!result.Ok())
    return Fail(song, ZEB_BAD_SONG,
                result.errors.front().Describe() +
                    (result.errors.size() > 1 ? " (and " + std::to_string(result.errors.size() - 1) + " more)" : ""));
  return Take(song, std::move(result.module), {std::move(result.machineNames), std::move(result.sections)}, offer);
}

zeb_result CompileText(zeb_song* song, const char* text, size_t size, const char* name, const char* folder,
                       bool offer) {
  if (!song) return ZEB_INVALID_ARGUMENT;
  // A null text with size 0 is accepted and compiled as an empty song.
  if (!text && size > 0) return Fail(song, ZEB_INVALID_ARGUMENT, "no song text given");
  // The size is checked before compiling, so text above the limit is never handed to the compiler.
  if (size > zeb::song::kMaxSongFileBytes)
    return Fail(song, ZEB_INVALID_ARGUMENT,
                "the song text is larger than the " + std::to_string(zeb::song::kMaxSongFileBytes) +
                    " bytes a song may have");
  return TakeCompiled(
      song, zeb::song::CompileSong({text ? text : "", size}, name ? name : "song.song", folder ? folder : "."), offer);
}

// A position as the command line reads it.
bool ReadPosition(zeb_song* song, const char* text, SongPoint& point) {
  std::string error;
  // Positions are read against the handle's tempo copy and the session's section names; on failure
  // the parser's sentence goes straight into the handle, and the callers return without calling
  // Fail so it stays.
  const auto parsed = zeb::ParsePosition(text, song->tempo, song->session.Facts().sections, error);
  if (!parsed) {
    song->error = error;
    return false;
  }
  point = *parsed;
  return true;
}

// "lead,bass" into the machines' numbers.
bool ReadMachines(zeb_song* song, const char* list, std::vector<int>& machines) {
  std::vector<std::string> words;
  std::string text = list ? list : "";
  // The loop runs while start <= size so the word after the last comma, or a whole list without
  // commas, is read too.
  for (size_t start = 0; start <= text.size();) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string word = text.substr(start, comma - start);
    // Only spaces are trimmed; a word of spaces becomes empty and is dropped, so " lead , ,bass"
    // gives lead and bass, and a null list gives no words.
    word.erase(0, word.find_first_not_of(' '));
    word.erase(word.find_last_not_of(' ') + 1);
    if (!word.empty()) words.push_back(word);
    start = comma + 1;
  }
  // Names are resolved against the handle's machine count and the session's names, and a failure's
  // sentence is written into the handle.
  return zeb::song::FindMachines(words, static_cast<int>(song->machineLabels.size()),
                                 song->session.Facts().machineNames, machines, song->error);
}

template <class Sample>
int32_t ReadFrames(zeb_song* song, Sample* interleaved, int32_t frames) {
  // A refusal returns -1 rather than a result code, with the reason in zeb_error (none for a null
  // handle).
  if (Usable(song) != ZEB_OK) return -1;
  // A count of 0 with a null buffer is allowed and reads nothing.
  if (frames < 0 || (!interleaved && frames > 0)) {
    Fail(song, ZEB_INVALID_ARGUMENT, "frames to read: a buffer and a count of 0 or more");
    return -1;
  }
  // Until the host steps the work itself, a pending seek or new version is finished here before
  // any frame is read.
  if (!song->stepped)
    while (song->session.Work(INT_MAX)) {
    }
  int32_t given;
  // The sample type picks the session's 16-bit or float read at compile time.
  if constexpr (std::is_same_v<Sample, int16_t>) {
    given = song->session.ReadPcm(interleaved, frames);
  } else {
    given = song->session.ReadFloat(interleaved, frames);
  }
  // The events are copied after the read, so zeb_event_count and zeb_event describe exactly the
  // frames just returned.
  song->events.assign(song->session.Events().begin(), song->session.Events().end());
  return given;
}

// The pointer lives as long as the string it points into, which lasts until the list holding it is
// rebuilt.
const char* Text(const std::string& s) { return s.c_str(); }

}  // namespace

zeb_result TakeModule(zeb_song* song, const void* bytes, size_t size, bool offer) {
  if (!song) return ZEB_INVALID_ARGUMENT;
  // A null pointer with size 0 is an empty module, which the session then accepts or refuses.
  if (!bytes && size > 0) return Fail(song, ZEB_INVALID_ARGUMENT, "no module bytes given");
  const auto* first = static_cast<const uint8_t*>(bytes);
  // A module brings no compile, so an earlier song's diagnostics are dropped; its empty facts give
  // it numbered machine labels.
  song->diagnostics.clear();
  return Take(song, std::vector<uint8_t>(first, first + size), {}, offer);
}

extern "C" {

int32_t zeb_version_number(void) { return ZEB_VERSION_NUMBER; }
const char* zeb_version(void) { return ZEB_VERSION_STRING; }

// Any value outside the listed results falls through to "unknown result".
const char* zeb_result_name(zeb_result result) {
  switch (result) {
    case ZEB_OK: return "ok";
    case ZEB_INVALID_ARGUMENT: return "invalid argument";
    case ZEB_BAD_MODULE: return "bad module";
    case ZEB_BAD_SONG: return "bad song";
    case ZEB_IO: return "cannot read";
    case ZEB_NO_SONG: return "no song loaded";
    case ZEB_NOT_FOUND: return "not found";
    case ZEB_BUSY: return "busy playing";
    case ZEB_DEVICE: return "sound device failed";
    case ZEB_NO_MEMORY: return "out of memory";
  }
  return "unknown result";
}

// On allocation failure this returns null instead of throwing across the C boundary; freeing null
// deletes nothing.
zeb_song* zeb_song_new(void) { return new (std::nothrow) zeb_song(); }
void zeb_song_free(zeb_song* song) { delete song; }

// A null handle has no error string of its own, so a fixed sentence is returned.
const char* zeb_error(const zeb_song* song) { return song ? song->error.c_str() : "no song handle (null)"; }

zeb_result zeb_open_module(zeb_song* song, const void* bytes, size_t size) {
  return TakeModule(song, bytes, size, false);
}

zeb_result zeb_open_file(zeb_song* song, const char* path) {
  if (!song) return ZEB_INVALID_ARGUMENT;
  if (!path || !*path) return Fail(song, ZEB_INVALID_ARGUMENT, "no file named");
  const std::string name = path;
  struct stat info {};
  // A directory or a path ending in ".song" is compiled as a song; anything else is read as module
  // bytes.
  const bool folder = stat(path, &info) == 0 && S_ISDIR(info.st_mode);
  if (folder || name.ends_with(".song")) {
    zeb::song::CompileResult result = zeb::song::CompileSongFile(name);
    // A song that cannot be read is no song with errors in it.
    if (!result.Ok() && result.errors.front().line == 0 && result.module.empty() && result.inputs.empty()) {
      // The read failure's diagnostics are still kept before the call reports ZEB_IO.
      KeepDiagnostics(song, result);
      return Fail(song, ZEB_IO, result.errors.front().Describe());
    }
    return TakeCompiled(song, std::move(result), false);
  }
  zeb::files::InputFile input;
  // The read is bounded by the module size limit; its failure sentence already names the file.
  if (!input.Read(name, zeb::kMaxModuleFileBytes, "a module")) return Fail(song, ZEB_IO, input.Error(name));
  song->diagnostics.clear();
  const zeb_result result = Take(song, std::move(input.Bytes()), {}, false);
  // A module that is read but refused gets the file name in front of the session's sentence.
  if (result != ZEB_OK) song->error = name + ": " + song->error;
  return result;
}

zeb_result zeb_open_song_text(zeb_song* song, const char* text, size_t size, const char* name, const char* folder) {
  return CompileText(song, text, size, name, folder, false);
}


int32_t zeb_diagnostic_count(const zeb_song* song) {
  return song ? static_cast<int32_t>(song->diagnostics.size()) : 0;
}

namespace {
const zeb_song::Diagnostic* DiagnosticAt(const zeb_song* song, int32_t index) {
  // Any out-of-range index, negative or past the end, yields null, so each getter below answers 0
  // or an empty text.
  if (!song || index < 0 || static_cast<size_t>(index) >= song->diagnostics.size()) return nullptr;
  return &song->diagnostics[static_cast<size_t>(index)];
}
}  // namespace

int32_t zeb_diagnostic_is_error(const zeb_song* song, int32_t index) {
  const auto* d = DiagnosticAt(song, index);
  return d && d->isError ? 1 : 0;
}
int32_t zeb_diagnostic_line(const zeb_song* song, int32_t index) {
  const auto* d = DiagnosticAt(song, index);
  return d ? d->diagnostic.line : 0;
}
int32_t zeb_diagnostic_column(const zeb_song* song, int32_t index) {
  const auto* d = DiagnosticAt(song, index);
  return d ? d->diagnostic.column : 0;
}
const char* zeb_diagnostic_message(const zeb_song* song, int32_t index) {
  const auto* d = DiagnosticAt(song, index);
  return d ? Text(d->diagnostic.message) : "";
}
const char* zeb_diagnostic_text(const zeb_song* song, int32_t index) {
  const auto* d = DiagnosticAt(song, index);
  return d ? Text(d->text) : "";
}

int32_t zeb_read_s16(zeb_song* song, int16_t* interleaved, int32_t frames) {
  return ReadFrames(song, interleaved, frames);
}
int32_t zeb_read_float(zeb_song* song, float* interleaved, int32_t frames) {
  return ReadFrames(song, interleaved, frames);
}

int32_t zeb_length_ticks(const zeb_song* song) { return HasSong(song) ? song->tempo.Ticks() : 0; }
int64_t zeb_length_frames(const zeb_song* song) { return HasSong(song) ? song->tempo.TotalFrames() : 0; }
int32_t zeb_bar_count(const zeb_song* song) { return HasSong(song) ? song->tempo.Bars() : 0; }

int64_t zeb_frame_of_tick(const zeb_song* song, int64_t tick) {
  // Negative ticks and frames are treated as 0 here and in the calls below; bars start at 1.
  return HasSong(song) ? song->tempo.FrameOf(std::max<int64_t>(tick, 0)) : 0;
}
int32_t zeb_tick_at_frame(const zeb_song* song, int64_t frame) {
  return HasSong(song) ? song->tempo.TickAt(std::max<int64_t>(frame, 0)) : 0;
}
void zeb_bar_beat_of_tick(const zeb_song* song, int64_t tick, int32_t* bar, int32_t* beat, int32_t* tick_in_beat) {
  zeb::BarBeat where;
  // Without a song the default BarBeat is left in place; bar and beat are then reported as 0,
  // while tick_in_beat is written from it unchanged.
  if (HasSong(song)) where = song->tempo.BarBeatOf(std::max<int64_t>(tick, 0));
  if (bar) *bar = HasSong(song) ? where.bar : 0;
  if (beat) *beat = HasSong(song) ? where.beat : 0;
  if (tick_in_beat) *tick_in_beat = where.tickInBeat;
}
int64_t zeb_tick_of_bar(const zeb_song* song, int32_t bar) {
  return HasSong(song) ? song->tempo.BarStart(std::max(bar, 1)) : 0;
}
int32_t zeb_beats_per_minute_at(const zeb_song* song, int64_t tick) {
  return HasSong(song) ? song->tempo.BeatsPerMinuteAt(std::max<int64_t>(tick, 0)) : 0;
}
int32_t zeb_ticks_per_beat_at(const zeb_song* song, int64_t tick) {
  return HasSong(song) ? song->tempo.TicksPerBeatAt(std::max<int64_t>(tick, 0)) : 0;
}

int32_t zeb_machine_count(const zeb_song* song) {
  return HasSong(song) ? static_cast<int32_t>(song->machineLabels.size()) : 0;
}
const char* zeb_machine_name(const zeb_song* song, int32_t machine) {
  if (!HasSong(song) || machine < 0 || static_cast<size_t>(machine) >= song->machineLabels.size()) return "";
  return Text(song->machineLabels[static_cast<size_t>(machine)]);
}
const char* zeb_machine_kind(const zeb_song* song, int32_t machine) {
  if (!HasSong(song) || machine < 0 || static_cast<size_t>(machine) >= song->machineKinds.size()) return "";
  return Text(song->machineKinds[static_cast<size_t>(machine)]);
}

int32_t zeb_section_count(const zeb_song* song) {
  return HasSong(song) ? static_cast<int32_t>(song->session.SectionsByTick().size()) : 0;
}
const char* zeb_section_name(const zeb_song* song, int32_t index) {
  // The index is bounded by the same section list that is then read.
  if (!HasSong(song) || index < 0 || index >= zeb_section_count(song)) return "";
  return Text(song->session.SectionsByTick()[static_cast<size_t>(index)].first);
}
int64_t zeb_section_tick(const zeb_song* song, int32_t index) {
  if (!HasSong(song) || index < 0 || index >= zeb_section_count(song)) return 0;
  return song->session.SectionsByTick()[static_cast<size_t>(index)].second;
}

int64_t zeb_position_frame(const zeb_song* song) {
  if (!HasSong(song)) return 0;
  // While the device plays, the session has already run ahead into the ring, so the position is
  // the frame being heard instead.
  return song->device ? HeardFrame(song) : song->session.PositionFrame();
}
int32_t zeb_position_tick(const zeb_song* song) {
  if (!HasSong(song)) return 0;
  return song->device ? song->tempo.TickAt(HeardFrame(song)) : song->session.Position().tick;
}
double zeb_position_ms(const zeb_song* song) {
  // The frame is turned into milliseconds at ZEB_SAMPLE_RATE frames per second.
  return static_cast<double>(zeb_position_frame(song)) * 1000.0 / ZEB_SAMPLE_RATE;
}
void zeb_position_bar_beat(const zeb_song* song, int32_t* bar, int32_t* beat, int32_t* tick_in_beat) {
  zeb_bar_beat_of_tick(song, zeb_position_tick(song), bar, beat, tick_in_beat);
}
const char* zeb_position_section(const zeb_song* song) {
  if (!HasSong(song)) return "";
  const int32_t tick = zeb_position_tick(song);
  const char* name = "";
  // Keeps the last listed section starting at or before the position; before any section the name
  // stays empty.
  for (const auto& [section, at] : song->session.SectionsByTick())
    if (at <= tick) name = section.c_str();
  return name;
}
// While the device plays no pass is reported and the answer is 0.
int32_t zeb_position_pass(const zeb_song* song) { return HasSong(song) && !song->device ? song->session.Pass() : 0; }

zeb_result zeb_seek(zeb_song* song, const char* position) {
  if (!song) return ZEB_INVALID_ARGUMENT;
  if (const zeb_result usable = Usable(song); usable != ZEB_OK) return usable;
  if (!position) return Fail(song, ZEB_INVALID_ARGUMENT, "no position given");
  SongPoint point;
  if (!ReadPosition(song, position, point)) return ZEB_INVALID_ARGUMENT;
  // The seek is only begun; the next read or zeb_work finishes it.
  song->session.BeginSeek(point);
  return Ok(song);
}

zeb_result zeb_seek_frame(zeb_song* song, int64_t frame) {
  if (!song) return ZEB_INVALID_ARGUMENT;
  if (const zeb_result usable = Usable(song); usable != ZEB_OK) return usable;
  const auto& tempo = song->tempo;
  // The frame is clamped into the song, so -5 seeks to frame 0 and any frame past the end seeks to
  // the last one.
  song->session.BeginSeek(tempo.PointAt(std::clamp<int64_t>(frame, 0, tempo.TotalFrames())));
  return Ok(song);
}

zeb_result zeb_set_loop(zeb_song* song, const char* from, const char* to, int32_t passes) {
  if (!song) return ZEB_INVALID_ARGUMENT;
  if (const zeb_result usable = Usable(song); usable != ZEB_OK) return usable;
  if (passes < 0) return Fail(song, ZEB_INVALID_ARGUMENT, "a loop plays 1 pass or more, or 0 for ever");
  // By default the loop spans the whole song; a null or empty bound keeps that default.
  SongPoint start{0, 0}, end{song->tempo.Ticks(), 0};
  if (from && *from && !ReadPosition(song, from, start)) return ZEB_INVALID_ARGUMENT;
  if (to && *to && !ReadPosition(song, to, end)) return ZEB_INVALID_ARGUMENT;
  const auto& tempo = song->tempo;
  // Bounds are compared as frames, so two positions written differently that land on the same
  // frame are refused.
  if (tempo.FrameOf(end) <= tempo.FrameOf(start))
    return Fail(song, ZEB_INVALID_ARGUMENT, "the loop's end must come after its start");
  song->session.SetLoop(start, end, passes);
  return Ok(song);
}

void zeb_clear_loop(zeb_song* song) {
  // With no song, or while the device plays, this does nothing and reports nothing.
  if (HasSong(song) && !song->device) song->session.ClearLoop();
}

zeb_result zeb_set_mix(zeb_song* song, const char* muted, const char* soloed) {
  if (!song) return ZEB_INVALID_ARGUMENT;
  if (const zeb_result usable = Usable(song); usable != ZEB_OK) return usable;
  std::vector<int> mute, solo;
  // Both lists are resolved before SetMix, so a name that is not found leaves the mix as it was.
  if (!ReadMachines(song, muted, mute) || !ReadMachines(song, soloed, solo)) return ZEB_NOT_FOUND;
  song->session.SetMix(mute, solo);
  return Ok(song);
}

zeb_result zeb_offer_module(zeb_song* song, const void* bytes, size_t size) {
  return TakeModule(song, bytes, size, true);
}

zeb_result zeb_offer_song_text(zeb_song* song, const char* text, size_t size, const char* name,
                               const char* folder) {
  return CompileText(song, text, size, name, folder, true);
}

int32_t zeb_work(zeb_song* song, int32_t ticks) {
  if (!HasSong(song) || song->device) return 0;
  // The first call switches the session to stepped pacing once; from then on reads no longer chase
  // pending work.
  if (!song->stepped) song->session.SetPacing(zeb::PlayingSession::Pacing::kWorkStops);
  song->stepped = true;
  // Negative ticks count as 0; the answer is 1 when Work reports more to do and 0 otherwise.
  return song->session.Work(std::max(ticks, 0)) ? 1 : 0;
}

zeb_result zeb_set_loop_frames(zeb_song* song, int64_t from_frame, int64_t to_frame, int32_t passes) {
  if (!song) return ZEB_INVALID_ARGUMENT;
  if (const zeb_result usable = Usable(song); usable != ZEB_OK) return usable;
  if (passes < 0) return Fail(song, ZEB_INVALID_ARGUMENT, "a loop plays 1 pass or more, or 0 for ever");
  const int64_t total = song->tempo.TotalFrames();
  from_frame = std::clamp<int64_t>(from_frame, 0, total);
  // A negative end means the song's end: with 1000 frames, from -10 and to -1 loop frames 0 to
  // 1000.
  to_frame = to_frame < 0 ? total : std::min(to_frame, total);
  if (to_frame <= from_frame) return Fail(song, ZEB_INVALID_ARGUMENT, "the loop's end must come after its start");
  song->session.SetLoop(song->tempo.PointAt(from_frame), song->tempo.PointAt(to_frame), passes);
  return Ok(song);
}

int32_t zeb_machine_is_generator(const zeb_song* song, int32_t machine) {
  if (!HasSong(song) || machine < 0 || static_cast<size_t>(machine) >= song->generators.size()) return 0;
  return song->generators[static_cast<size_t>(machine)];
}

const uint8_t* zeb_module_bytes(const zeb_song* song, size_t* size) {
  // The size is written even without a song, as 0 beside a null pointer.
  if (size) *size = HasSong(song) ? song->session.NewestModule().size() : 0;
  return HasSong(song) ? song->session.NewestModule().data() : nullptr;
}

zeb_result zeb_draw_peaks(zeb_song* song, int32_t columns, float* out) {
  if (!song) return ZEB_INVALID_ARGUMENT;
  if (const zeb_result usable = Usable(song); usable != ZEB_OK) return usable;
  // Every value DrawPeaks returns is copied into out, so out must have room for that many floats.
  if (columns < 1 || !out) return Fail(song, ZEB_INVALID_ARGUMENT, "peaks need 1 column or more and room for them");
  const zeb::Peaks peaks = song->session.DrawPeaks(columns);
  std::copy(peaks.values.begin(), peaks.values.end(), out);
  return Ok(song);
}

int32_t zeb_event_count(const zeb_song* song) { return song ? static_cast<int32_t>(song->events.size()) : 0; }

zeb_result zeb_event(const zeb_song* song, int32_t index, zeb_event_kind* kind, int64_t* frame, int32_t* offset,
                     int32_t* machine, int32_t* value) {
  // Null out-pointers are skipped, so a host may ask only for the fields it needs.
  if (!song || index < 0 || index >= zeb_event_count(song)) return ZEB_INVALID_ARGUMENT;
  const zeb::SyncEvent& e = song->events[static_cast<size_t>(index)];
  if (kind) *kind = static_cast<zeb_event_kind>(e.kind);
  if (frame) *frame = e.frame;
  if (offset) *offset = e.offset;
  if (machine) *machine = e.machine;
  if (value) *value = e.value;
  return ZEB_OK;
}

int32_t zeb_find_events(zeb_song* song, int64_t from_frame, int64_t to_frame) {
  if (!song) return 0;
  // This replaces the last read's events; without a song the list is left empty and 0 is returned.
  song->events.clear();
  if (HasSong(song)) zeb::AppendEventsBetween(Moments(song), from_frame, to_frame, song->events);
  return static_cast<int32_t>(song->events.size());
}

}  // extern "C"
