// The song compiler: turns a song written in the song language into module
// bytes. It reads the whole song, reports every error it finds with file,
// line and column, and produces a module only when there is none.
//
// A song in brief (the README has the whole language):
//
//   tempo 170                  # beats per minute
//   ticksPerBeat 4
//   length 2720                # ticks
//   section drop 1152          # a named tick for positions
//
//   synth lead                 # machine 1 (machine 0 is the master)
//     window 1152..2432        # ticks in which it renders
//     set waveform0=saw volume0=80% cutoff=2kHz resonance=1.5q
//     pattern hook 32          # 32 rows
//       columns note cutoff
//       0  A-5  .
//       4  off
//       8  C-6  3kHz
//     play drop hook*2 hook+5  # twice, then five semitones up
//
//   lead -> master 200         # source -> destination gain
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "files/input_file.h"
#include "songs/language/diagnostics.h"

namespace zeb::song {

// The largest song file read: hundreds of times the embedded song (34 KB
// as written, 26 KB decompiled), and a bound on what the compiler holds and
// does for one song.
inline constexpr uint64_t kMaxSongFileBytes = uint64_t{16} << 20;

struct CompileResult {
  std::vector<uint8_t> module;  // empty unless there are no errors
  std::vector<Diagnostic> errors;
  std::vector<Diagnostic> warnings;
  // The song file and the files it names, whether or not it compiles.
  std::vector<files::FileId> inputs;
  // The machines' names by index (the master's first) and the sections, for
  // tools that speak of a song in its own terms.
  std::vector<std::string> machineNames;
  std::map<std::string, int64_t> sections;
  // The song compiled, but the audition names a machine or pattern it lacks:
  // a mistake of the command line, not of the song.
  bool auditionRefused = false;
  bool Ok() const { return errors.empty(); }
};

// The song file a path names: a file as it is, a folder's main.song.
std::string SongFilePath(const std::string& path);

struct Audition;

struct CompileOptions {
  // Reduce the song to one pattern of one machine first
  // (songs/language/audition.h).
  const Audition* audition = nullptr;
  // Render the module once to warn when it clips, as zeb build and zeb
  // validate do (about 3 s for the embedded song on two cores).
  bool measureLevels = false;
  // Refuse a song or wave file that is a named pipe or a device rather than
  // wait on it: a watch's recompile, which looks again at the next change.
  bool filesOnly = false;
};

// Compiles the song at `path` (a file, or a folder holding main.song). Wave
// files are looked up beside the song file.
CompileResult CompileSongFile(const std::string& path, const CompileOptions& options = {});

// Compiles song text. `file` is the name diagnostics carry, `folder` where
// wave files are looked up.
CompileResult CompileSong(std::string_view text, const std::string& file, const std::string& folder,
                          const CompileOptions& options = {});

}  // namespace zeb::song
