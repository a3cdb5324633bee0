// SongSession: one song loaded for a page, with everything a browser player
// asks of it: the module from bytes or compiled from song text (errors as
// the command line words them), its timeline and sections, frames streamed
// tick by tick exactly as `zeb render` writes them, seeks that resume from
// snapshots, mute and solo, and the peaks a page draws the song with.
// The WebAssembly build exposes it through web/zeb_web.cpp; `zeb page`
// uses it natively for the peaks it writes into the page.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "playback/snapshot_store.h"
#include "songs/language/compiler.h"

namespace zeb::web {

// Per column of a drawing of the whole song: the lowest and highest sample
// of the left and then of the right channel, as the 16-bit samples over
// 32,768.
struct Peaks {
  int columns = 0;
  std::vector<float> values;  // columns x {left min, left max, right min, right max}
};

class SongSession {
 public:
  SongSession();
  ~SongSession();

  // A module's bytes: false with the message `zeb render NAME` gives after
  // "NAME: " (what kind of file it is instead, or its first problem).
  bool LoadModule(std::span<const uint8_t> bytes);
  // Song text: false when it has errors; both lists are in Compiled().
  // Waves named by file are looked up in `folder`.
  bool CompileSong(std::string_view text, const std::string& file, const std::string& folder = ".");
  const std::string& Error() const { return error_; }
  const song::CompileResult& Compiled() const { return compiled_; }
  bool Loaded() const { return engine_ != nullptr; }
  const std::vector<uint8_t>& Module() const { return *module_; }
  const Engine& Running() const { return *engine_; }
  const std::vector<std::string>& MachineNames() const { return compiled_.machineNames; }
  const std::map<std::string, int64_t>& Sections() const { return compiled_.sections; }

  // The next tick to be heard and the frames of it already read.
  SongPoint Position() const;
  // Moves to a point of the song: forwards by running the ticks between
  // silently, backwards from the latest snapshot before it (or the start).
  void Seek(SongPoint point);
  // The same in steps, for a thread that may not wait: BeginSeek restores
  // the snapshot, each StepSeek runs up to `ticks` ticks and is true while
  // the point is not reached. A read finishes a seek begun.
  void BeginSeek(SongPoint point);
  bool StepSeek(int ticks);
  bool Seeking() const { return seeking_; }
  // The tick a loop goes back to (-1: none): a snapshot is kept there as
  // the engine passes it, so that each pass after the first starts at once.
  void SetRegionStart(int32_t tick);
  // Up to `frames` frames from the position on, as the 16-bit samples of
  // the render: interleaved, or as floats (sample / 32768) into two
  // channels. Returns the frames given: fewer only at the song's end.
  int ReadPcm(int16_t* interleaved, int frames);
  int ReadFloat(float* left, float* right, int frames);

  // A new version of the song while it plays (the studio's edits), taken
  // over at a tick boundary without a gap: an engine of its own resumes
  // from the latest snapshot that serves it (rows that agree up to its
  // tick, the same structure) or from the start, and runs silently, a few
  // ticks at a time (Chase), until it reaches the tick about to be
  // rendered; from there on every tick is the new version's. False when
  // the module is not valid (Error() says why); the old version plays on.
  bool OfferVersion(std::span<const uint8_t> bytes);
  // Runs the offered version up to `ticks` ticks nearer the playing one;
  // true while it is still behind. It is taken over when the tick it has
  // reached is the next to be rendered.
  bool Chase(int ticks);
  bool Chasing() const { return next_ != nullptr; }

  // Silences the connections out of `muted` (and, when `solo` names any,
  // out of every other generator), from the next tick on. Snapshots taken
  // under other gains hold other effect tails, so they are dropped.
  void SetMix(std::span<const int> muted, std::span<const int> solo);

  // Renders the whole song once more on an engine of its own (the
  // session's position and mix stay as they are).
  Peaks DrawPeaks(int columns) const;

 private:
  // A validated module's engine, or null with the reason in error_.
  std::unique_ptr<Engine> StartValid(const std::vector<uint8_t>& module);
  bool Start(std::vector<uint8_t> module);
  // The offered version becomes the playing one.
  void TakeOver();
  // Fills the tick buffer with the next tick; false at the song's end.
  bool NextTick();
  void KeepSnapshot();

  std::string error_;
  song::CompileResult compiled_;
  ModuleBytes module_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<SnapshotStore> snapshots_;
  std::vector<int> muted_, solo_;
  std::vector<float> mix_;
  std::vector<int16_t> pcm_;
  int tickFrames_ = 0;            // frames of the tick in pcm_
  int pending_ = 0;               // of those, not yet read
  std::unique_ptr<Engine> next_;  // the offered version, chasing
  ModuleBytes nextModule_;
  SongPoint seekTarget_;
  bool seeking_ = false;
  int32_t regionStart_ = -1;
};

}  // namespace zeb::web
