// PlayingSession: one song being played, on one thread, for whichever host
// plays it (the library's callers, the browser's audio worklet, zeb page's
// drawing): the engine and the snapshots it keeps, the play position, a loop
// with its passes, mute and solo, a new version of the song offered while
// it plays, and the moments (notes, sections, bars) of each read.
//
// Frames come out tick by tick exactly as `zeb render` writes them. A seek
// or a new version resumes from the latest snapshot that serves it and runs
// the ticks between silently; both can be done in bounded steps, so that a
// real-time thread interleaves them with its reads. Nothing is approximated:
// what is heard after a switch is the new version's render from that tick.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "session/snapshot_store.h"
#include "session/sync_events.h"

namespace zeb {

// What a song adds to its module: the machines' names by index (the
// master's first) and the sections; both empty for a module file.
struct SongFacts {
  std::vector<std::string> machineNames;
  std::map<std::string, int64_t> sections;
};

// Per column of a drawing of the whole song: the lowest and highest sample
// of the left and then of the right channel, as the 16-bit samples over
// 32,768.
struct Peaks {
  int columns = 0;
  std::vector<float> values;  // columns x {left min, left max, right min, right max}
};

class PlayingSession {
 public:
  // Room for a dozen snapshots of the embedded song: seeks back land within
  // a few bars of their target.
  static constexpr uint64_t kDefaultSnapshotBudget = uint64_t{96} << 20;

  explicit PlayingSession(uint64_t snapshotBudget = kDefaultSnapshotBudget);
  ~PlayingSession();
  PlayingSession(const PlayingSession&) = delete;
  PlayingSession& operator=(const PlayingSession&) = delete;

  // Loads a version of the song and plays it from its start: false with
  // the message `zeb render NAME` gives after "NAME: " (what kind of file
  // the bytes are instead, or the module's first problem); what played
  // before plays on then.
  bool Load(std::vector<uint8_t> module, SongFacts facts = {});
  const std::string& Error() const { return error_; }
  bool Loaded() const { return engine_ != nullptr; }
  const std::vector<uint8_t>& Module() const { return *module_; }
  const Engine& Running() const { return *engine_; }
  const TempoMap& Tempo() const { return engine_->tempo; }
  // The newest version's names and sections, timeline and notes (an
  // offered one's from the offer).
  const SongFacts& Facts() const { return facts_; }
  const TempoMap& NewestTempo() const { return next_ ? next_->tempo : engine_->tempo; }
  const std::vector<NoteStart>& NewestNotes() const { return next_ ? nextNotes_ : notes_; }
  const Engine& NewestEngine() const { return next_ ? *next_ : *engine_; }
  const std::vector<uint8_t>& NewestModule() const { return next_ ? *nextModule_ : *module_; }
  // The sections by tick (then name): the order events number them in.
  const std::vector<std::pair<std::string, int64_t>>& SectionsByTick() const { return sectionsByTick_; }

  // The next frame to be read (a seek's target while it is prepared).
  SongPoint Position() const;
  int64_t PositionFrame() const { return engine_->tempo.FrameOf(Position()); }
  // The pass of the loop being played, from 1.
  int32_t Pass() const { return pass_; }

  // Moves to a point of the song: forwards by running the ticks between
  // silently, backwards from the latest snapshot before it (or the start).
  void Seek(SongPoint point);
  // The same in steps, for a thread that may not wait: BeginSeek restores
  // the snapshot, each StepSeek runs up to `ticks` ticks and is true while
  // the point is not reached. A read finishes a seek begun.
  void BeginSeek(SongPoint point);
  bool StepSeek(int ticks);
  bool Seeking() const { return seeking_; }

  // For a thread that may not wait (an audio callback): reads never run the
  // ticks of a seek, a loop's jump back included; they stop where one is
  // pending (Seeking()), and StepSeek runs it in steps.
  void SetWaitless(bool waitless) { waitless_ = waitless; }

  // A loop over [from, to): a read that reaches `to` goes back to `from`
  // until `passes` passes were played (0: for ever), then plays on past it.
  // A snapshot is kept at `from` as the engine passes it, so that each pass
  // after the first starts at once. ClearLoop plays on.
  void SetLoop(SongPoint from, SongPoint to, int32_t passes);
  void ClearLoop();
  // A loop with no end of its own: what the browser's player asks for, as
  // it decides itself when to seek back.
  void SetRegionStart(int32_t tick) { SetLoop({tick, 0}, {-1, 0}, 0); }

  // Up to `frames` frames from the position on, as the 16-bit samples of
  // the render: interleaved, as floats (sample / 32768) interleaved, or into
  // two channels. Returns the frames given: fewer only at the song's end (or
  // a loop's last pass, when the song ends there). Events() then holds the
  // moments of those frames.
  int ReadPcm(int16_t* interleaved, int frames);
  int ReadFloat(float* interleaved, int frames);
  int ReadFloat(float* left, float* right, int frames);
  std::span<const SyncEvent> Events() const { return events_; }
  // One piece of the render, at most `frames`: the rest of the tick being
  // played, up to a loop's end; `first` is the point of its first frame.
  // For players that must know where each piece lies (a jump of a loop or
  // a seek falls only between pieces).
  int ReadPiece(int16_t* interleaved, int frames, SongPoint& first);

  // A new version of the song while it plays, taken over at a tick boundary
  // without a gap. When it differs only from the tick about to be rendered
  // on (an edit ahead of the playhead), it takes over the playing state at
  // once. Else an engine of its own resumes from the latest snapshot that
  // serves it (rows that agree up to its tick, the same structure) or from
  // the start, and runs silently, a few ticks at a time (Chase), until it
  // reaches the tick about to be rendered; from there on every tick is the
  // new version's. False when the module is not valid (Error() says
  // why); the old version plays on.
  bool OfferVersion(std::vector<uint8_t> module, SongFacts facts = {});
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
  std::unique_ptr<Engine> StartValid(const std::vector<uint8_t>& module, std::vector<NoteStart>& notes);
  // The offered version becomes the playing one.
  void TakeOver();
  // Fills the tick buffer with the next tick; false at the song's end.
  bool NextTick();
  void KeepSnapshot();
  void SetFacts(SongFacts facts);
  // Frames that may be read before the loop's end (INT64_MAX without one),
  // going back to its start first when the position has reached it.
  int64_t FramesBeforeLoopEnd();
  // Copies up to `frames` frames of the render on, noting the events of
  // every tick whose first frame is among them.
  template <class Copy>
  int Read(int frames, bool onePiece, const Copy& copy);

  std::string error_;
  SongFacts facts_;
  std::vector<std::pair<std::string, int64_t>> sectionsByTick_;
  ModuleBytes module_;
  std::unique_ptr<Engine> engine_;
  std::vector<NoteStart> notes_;  // of the playing version, by tick
  uint64_t snapshotBudget_;
  std::unique_ptr<SnapshotStore> snapshots_;
  std::vector<int> muted_, solo_;
  std::vector<float> mix_;
  std::vector<int16_t> pcm_;
  int tickFrames_ = 0;  // frames of the tick in pcm_
  int pending_ = 0;     // of those, not yet read
  std::unique_ptr<Engine> next_;  // the offered version, chasing
  ModuleBytes nextModule_;
  std::vector<NoteStart> nextNotes_;
  SongPoint seekTarget_;
  bool seeking_ = false;
  bool waitless_ = false;
  SongPoint loopFrom_{-1, 0}, loopTo_{-1, 0};  // tick -1: none
  int32_t passes_ = 0;
  int32_t pass_ = 1;
  std::vector<SyncEvent> events_;
};

}  // namespace zeb
