/* zeb: play and render song modules of a modular, tracker-style synthesizer.
 *
 * A host program opens a song (a module's bytes, a module or song file, song
 * text, or the song built into zeb), reads its frames into buffers of its own
 * (44,100 frames a second, stereo, exactly the samples `zeb render` writes),
 * and follows it: where it is in ticks, frames, milliseconds, bars and beats
 * and sections; which machine started which note at which frame. It may seek,
 * loop a region, mute and solo machines, and hand over a new version of the
 * song while it plays, which takes over at a tick boundary without a gap.
 * Or it lets zeb drive the sound card and reads a clock of what is heard.
 *
 * The smallest host, rendering the built-in song to raw 16-bit frames:
 *
 *     zeb_song* song = zeb_song_new();
 *     if (zeb_open_embedded(song) != ZEB_OK) { puts(zeb_error(song)); return 1; }
 *     int16_t frames[2 * 4096];
 *     int32_t n;
 *     while ((n = zeb_read_s16(song, frames, 4096)) > 0) fwrite(frames, 4, (size_t)n, stdout);
 *     zeb_song_free(song);
 *
 * Conventions of every call:
 * - A zeb_song is used by one thread at a time: calls on one handle must not
 *   overlap, calls on different handles may. While zeb plays a song through
 *   the sound device (zeb_play_start), the song's session belongs to zeb's
 *   audio thread: reads, seeks, loops, mixes, new versions and zeb_work
 *   return ZEB_BUSY (or -1, or 0); the timeline, names, sections, positions
 *   (then of what is heard) and zeb_find_events answer as before.
 * - Calls that can fail return a zeb_result; on failure zeb_error(song) says
 *   why in a sentence, worded as the zeb command words it, and the handle
 *   stays usable (what was loaded before is still loaded).
 * - Strings are UTF-8. A string returned by a call belongs to the handle and
 *   stays valid until the next call on it that loads, compiles or offers a
 *   song, or until the handle is freed; zeb_error's only until the next
 *   call on the handle.
 * - Frames are counted from the song's start: a frame is a stereo pair.
 *   Ticks are the song's rows; bars and beats count from 1 as musicians do.
 * - The library never prints and never exits the process.
 */
#ifndef ZEB_ZEB_H
#define ZEB_ZEB_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ZEB_API __declspec(dllimport)
#elif defined(__EMSCRIPTEN__)
#define ZEB_API __attribute__((used, visibility("default")))
#elif defined(__GNUC__)
#define ZEB_API __attribute__((visibility("default")))
#else
#define ZEB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version ---------------------------------------------------------------
 * What the host was compiled against (the macros) and what it runs with (the
 * calls): a host may refuse a library whose major version differs. */
#define ZEB_VERSION_MAJOR 0
#define ZEB_VERSION_MINOR 2
#define ZEB_VERSION_PATCH 0
#define ZEB_VERSION_STRING "0.2.0"
/* 10000 * major + 100 * minor + patch. */
#define ZEB_VERSION_NUMBER (ZEB_VERSION_MAJOR * 10000 + ZEB_VERSION_MINOR * 100 + ZEB_VERSION_PATCH)

/* The library's version as ZEB_VERSION_NUMBER gives it, and as text ("0.2.0"). */
ZEB_API int32_t zeb_version_number(void);
ZEB_API const char* zeb_version(void);

/* Frames per second of every song: the only rate there is. */
#define ZEB_SAMPLE_RATE 44100

/* ---- Results --------------------------------------------------------------- */
typedef enum zeb_result {
  ZEB_OK = 0,
  ZEB_INVALID_ARGUMENT = 1, /* a null pointer, a negative count, a position that cannot be read */
  ZEB_BAD_MODULE = 2,       /* bytes that are no valid module (or another kind of file) */
  ZEB_BAD_SONG = 3,         /* song text with errors: see zeb_diagnostic_count */
  ZEB_IO = 4,               /* a file that cannot be read */
  ZEB_NO_SONG = 5,          /* the call needs a song, and none is loaded */
  ZEB_NOT_FOUND = 6,        /* no machine or section of that name */
  ZEB_BUSY = 7,             /* the song plays through the sound device (zeb_play_start) */
  ZEB_DEVICE = 8,           /* the sound device cannot be opened or started */
  ZEB_NO_MEMORY = 9
} zeb_result;

/* A word for a result ("bad module"); never null. Any thread. */
ZEB_API const char* zeb_result_name(zeb_result result);

/* ---- A song and its playing session ----------------------------------------
 * The handle holds one song at a time and a play position in it, which starts
 * at frame 0. */
typedef struct zeb_song zeb_song;

/* A handle with no song; null only when memory runs out. Free it with
 * zeb_song_free (which stops the device first); null is ignored. */
ZEB_API zeb_song* zeb_song_new(void);
ZEB_API void zeb_song_free(zeb_song* song);

/* Why the last failing call on this handle failed; "" when none did. */
ZEB_API const char* zeb_error(const zeb_song* song);

/* Loads a module from memory (the bytes are copied: the caller keeps its
 * buffer). ZEB_BAD_MODULE with the reason when the bytes are no valid module. */
ZEB_API zeb_result zeb_open_module(zeb_song* song, const void* bytes, size_t size);

/* Loads a file: a module file, a song file (ending in .song) or a song
 * folder holding main.song, whose wave files are read beside it.
 * ZEB_IO when it cannot be read, ZEB_BAD_MODULE or ZEB_BAD_SONG when it holds
 * no playable song. */
ZEB_API zeb_result zeb_open_file(zeb_song* song, const char* path);

/* Compiles song text. `name` is the file name diagnostics carry ("song.song"
 * if null); wave files are looked up in `folder` ("." if null). ZEB_BAD_SONG
 * when the text has errors: each is a diagnostic. Warnings are diagnostics
 * too, and do not fail the call. */
ZEB_API zeb_result zeb_open_song_text(zeb_song* song, const char* text, size_t size, const char* name,
                                      const char* folder);

/* Loads the song built into zeb. */
ZEB_API zeb_result zeb_open_embedded(zeb_song* song);

/* The errors and warnings of the last song compiled on this handle (by
 * zeb_open_file, zeb_open_song_text or zeb_offer_song_text), errors first.
 * zeb_diagnostic_text gives the whole line as `zeb build` prints it
 * ("song.song:12:5: no machine named 'mastr'; did you mean 'master'?"), the
 * others its parts; line and column count from 1, and are 0 for a problem of
 * the whole song. An index out of range gives "" and 0. */
ZEB_API int32_t zeb_diagnostic_count(const zeb_song* song);
ZEB_API int32_t zeb_diagnostic_is_error(const zeb_song* song, int32_t index);
ZEB_API int32_t zeb_diagnostic_line(const zeb_song* song, int32_t index);
ZEB_API int32_t zeb_diagnostic_column(const zeb_song* song, int32_t index);
ZEB_API const char* zeb_diagnostic_message(const zeb_song* song, int32_t index);
ZEB_API const char* zeb_diagnostic_text(const zeb_song* song, int32_t index);

/* ---- Reading frames -------------------------------------------------------
 * Up to `frames` frames from the play position on, into the caller's buffer
 * of 2 x frames values, left then right; the position moves past them. Any
 * count may be asked for: zeb renders whole ticks inside and keeps what is
 * left of one for the next read. Returns the frames written: fewer than asked
 * only at the end of the song (or while a seek that zeb_work paces is
 * pending), 0 there, and -1 when no song is loaded, the
 * device plays it, or the arguments are wrong (a null buffer, a negative
 * count); zeb_error says which.
 * zeb_read_s16 gives exactly the samples of `zeb render`; zeb_read_float the
 * same samples divided by 32768 (exactly: -1.0 to 32767/32768). A seek or a
 * new version still being prepared is finished first, unless the host paces
 * that work with zeb_work. */
ZEB_API int32_t zeb_read_s16(zeb_song* song, int16_t* interleaved, int32_t frames);
ZEB_API int32_t zeb_read_float(zeb_song* song, float* interleaved, int32_t frames);

/* ---- The song and its timeline ---------------------------------------------
 * Every call here reads the loaded song and returns 0 (or "") when there is
 * none. */

/* Length in ticks and in frames, and the bars that begin in it. */
ZEB_API int32_t zeb_length_ticks(const zeb_song* song);
ZEB_API int64_t zeb_length_frames(const zeb_song* song);
ZEB_API int32_t zeb_bar_count(const zeb_song* song);

/* The tempo map: the first frame of a tick; the tick holding a frame; where a
 * tick lies in bars and beats (any out-pointer may be null); the first tick
 * of a bar; the tempo at a tick. Ticks past the end keep the last tempo. */
ZEB_API int64_t zeb_frame_of_tick(const zeb_song* song, int64_t tick);
ZEB_API int32_t zeb_tick_at_frame(const zeb_song* song, int64_t frame);
ZEB_API void zeb_bar_beat_of_tick(const zeb_song* song, int64_t tick, int32_t* bar, int32_t* beat,
                                  int32_t* tick_in_beat);
ZEB_API int64_t zeb_tick_of_bar(const zeb_song* song, int32_t bar);
ZEB_API int32_t zeb_beats_per_minute_at(const zeb_song* song, int64_t tick);
ZEB_API int32_t zeb_ticks_per_beat_at(const zeb_song* song, int64_t tick);

/* Machines by number: 0 is the master. Name: the song's name for it ("lead"),
 * or its number for a module ("5"). Kind: "master", "synth", "sampler",
 * "drums", "delay", "reverb", ... */
ZEB_API int32_t zeb_machine_count(const zeb_song* song);
ZEB_API const char* zeb_machine_name(const zeb_song* song, int32_t machine);
ZEB_API const char* zeb_machine_kind(const zeb_song* song, int32_t machine);
/* 1 for a machine that makes sound of its own (synth, sampler, drums), which
 * solo leaves playing; 0 for the master and the effects. */
ZEB_API int32_t zeb_machine_is_generator(const zeb_song* song, int32_t machine);

/* The newest version's module: what zeb build would write for a song, to
 * keep or to hand to another handle. Owned by the handle; null (size 0)
 * without a song. */
ZEB_API const uint8_t* zeb_module_bytes(const zeb_song* song, size_t* size);

/* A drawing of the whole song (rendered once more, on the side, under the
 * current mute and solo; the position stays): for each of `columns` columns
 * the lowest and highest sample of the left, then of the right channel, as
 * floats from -1 to 1: out holds 4 x columns values. */
ZEB_API zeb_result zeb_draw_peaks(zeb_song* song, int32_t columns, float* out);

/* A song's sections, in the order of their ticks (a module has none). */
ZEB_API int32_t zeb_section_count(const zeb_song* song);
ZEB_API const char* zeb_section_name(const zeb_song* song, int32_t index);
ZEB_API int64_t zeb_section_tick(const zeb_song* song, int32_t index);

/* ---- Where the music is ----------------------------------------------------
 * The play position: the next frame a read gives (a seek's target while it
 * is prepared); while the device plays, the frame being heard. Milliseconds are frames / 44.1. The section is the last one
 * starting at or before the position ("" before the first, or for a module).
 * The pass counts a loop's passes from 1. */
ZEB_API int64_t zeb_position_frame(const zeb_song* song);
ZEB_API int32_t zeb_position_tick(const zeb_song* song);
ZEB_API double zeb_position_ms(const zeb_song* song);
ZEB_API void zeb_position_bar_beat(const zeb_song* song, int32_t* bar, int32_t* beat, int32_t* tick_in_beat);
ZEB_API const char* zeb_position_section(const zeb_song* song);
ZEB_API int32_t zeb_position_pass(const zeb_song* song);

/* ---- Moving ----------------------------------------------------------------
 * zeb_seek takes a position as `zeb render --from` does: a bar "17", a beat
 * "17.3", a tick "1152t", a time "1:30" or "1:30.250", a section "drop",
 * "drop+64" or "drop-4" (ticks). ZEB_INVALID_ARGUMENT with the reason when it
 * cannot be read; a position past the end is the end. zeb_seek_frame takes a
 * frame. A seek starts from the nearest state zeb kept on the way (at bars
 * and sections it passed), so a seek back is quick; the ticks between are run
 * silently, in steps by zeb_work or at once by the next read. */
ZEB_API zeb_result zeb_seek(zeb_song* song, const char* position);
ZEB_API zeb_result zeb_seek_frame(zeb_song* song, int64_t frame);

/* A loop: the region [from, to) played `passes` times (0: for ever), then the
 * song goes on past `to`. Positions as zeb_seek takes them; null or "" for
 * the song's start (from) or end (to). The position is left where it is; a
 * read that reaches `to` goes back to `from` and counts a pass. After the
 * first pass, each pass starts at once from the state kept at `from`.
 * zeb_clear_loop ends the loop and lets the song play on. */
ZEB_API zeb_result zeb_set_loop(zeb_song* song, const char* from, const char* to, int32_t passes);
/* The same in frames of the song; a negative `to_frame` is the song's end. */
ZEB_API zeb_result zeb_set_loop_frames(zeb_song* song, int64_t from_frame, int64_t to_frame, int32_t passes);
ZEB_API void zeb_clear_loop(zeb_song* song);

/* Mute and solo, as `zeb render --mute` and `--solo` do: `machines` lists
 * machines by name or number, separated by commas ("lead,bass" or "3,5");
 * null or "" for none. A muted machine's connections are silenced; with any
 * machine soloed, every other generator's are. Takes effect at the next tick
 * read, like a fader; ZEB_NOT_FOUND with the reason for a name that is no
 * machine of the song (nothing changes then). */
ZEB_API zeb_result zeb_set_mix(zeb_song* song, const char* muted, const char* soloed);

/* ---- A new version while playing -------------------------------------------
 * Hands over a new version of the song (an edit), which is heard from a tick
 * boundary on without a gap: zeb runs it silently from the latest state that
 * serves it up to the play position, in steps by zeb_work (or at once by the
 * next read). Until then the old version plays on. ZEB_BAD_MODULE or
 * ZEB_BAD_SONG (with diagnostics) when the version cannot play: the old one
 * plays on. Names, sections and machines are the new version's from the
 * call's return. */
ZEB_API zeb_result zeb_offer_module(zeb_song* song, const void* bytes, size_t size);
ZEB_API zeb_result zeb_offer_song_text(zeb_song* song, const char* text, size_t size, const char* name,
                                       const char* folder);

/* Runs up to `ticks` ticks of a pending seek (a loop's jump back included)
 * or of a new version's chase, so that a real-time thread can spread the
 * work over its callbacks (a tick of a typical song takes well under a
 * millisecond). Returns 1 while work is left, 0 when none is; zeb_work(song,
 * 0) only asks. Once a host has called it, the host paces that work: a read
 * then never runs it itself, and gives fewer frames (0 at once) while a seek
 * is pending, the old version meanwhile while a new one is chased. */
ZEB_API int32_t zeb_work(zeb_song* song, int32_t ticks);

/* ---- Sync events -----------------------------------------------------------
 * What happened in the frames of the last read (or of zeb_find_events): notes that machines started
 * and sections and bars that began, each at the exact frame of the render
 * where it is heard to start, in the order of their frames. A host flashes a
 * light on the kick at the frame it is played. Valid until the next read or
 * zeb_find_events. */
typedef enum zeb_event_kind {
  ZEB_EVENT_NOTE = 1,    /* machine started a note: value is the note byte (0xON: octave, note 1..12) */
  ZEB_EVENT_SECTION = 2, /* section number `value` (as zeb_section_name numbers them) begins */
  ZEB_EVENT_BAR = 3      /* bar `value` begins */
} zeb_event_kind;

ZEB_API int32_t zeb_event_count(const zeb_song* song);
/* Replaces the events with those whose frames lie in [from_frame, to_frame)
 * of the song (offsets counted from from_frame), from the song's rows alone:
 * what a host playing through the device asks for the frames heard since it
 * last looked. Returns how many there are. */
ZEB_API int32_t zeb_find_events(zeb_song* song, int64_t from_frame, int64_t to_frame);
/* Event `index` of the last read; any out-pointer may be null. `frame` is
 * the song's frame (as zeb_position_frame counts), `offset` the frame of the
 * read's buffer it falls on (a loop's jump lies between the two). For a
 * note, machine is the machine's number; otherwise 0. ZEB_INVALID_ARGUMENT
 * for an index out of range. */
ZEB_API zeb_result zeb_event(const zeb_song* song, int32_t index, zeb_event_kind* kind, int64_t* frame,
                             int32_t* offset, int32_t* machine, int32_t* value);

/* ---- Playing through the sound device -------------------------------------
 * zeb plays the song from its position through the default sound device
 * (SDL 2, loaded when playback starts: libSDL2-2.0.so.0 must be installed),
 * from a ring of `ring_ms` milliseconds (0: two seconds; 200 to 10,000) that
 * a worker thread keeps full, exactly the frames a read would give (loops
 * included); every frame is heard about a ring's length after it is
 * written. A host that owns its own device reads frames instead.
 *
 * zeb_play_start: ZEB_DEVICE with the reason when SDL or the device cannot
 * be had; ZEB_INVALID_ARGUMENT for a ring out of range.
 * zeb_play_time_ms: milliseconds heard since zeb_play_start, smoothed by a
 * monotonic timer: 0 during the ring's first pass (its start-up silence),
 * then the clock of what comes out of the speaker; it may be read from any
 * one thread at a time, as often as the host likes.
 * zeb_play_finished: 1 once the last frame of the song has been heard.
 * zeb_play_stop: stops the device and the worker (waiting for it), and puts
 * the position at the frame that was being heard, so that a second start
 * goes on from there. Playing, the handle's position calls say what is
 * heard. */
ZEB_API zeb_result zeb_play_start(zeb_song* song, int32_t ring_ms);
ZEB_API int32_t zeb_play_time_ms(zeb_song* song);
ZEB_API int32_t zeb_play_finished(const zeb_song* song);
ZEB_API void zeb_play_stop(zeb_song* song);

#ifdef __cplusplus
}
#endif

#endif /* ZEB_ZEB_H */
