// PlayingSession: one song being played, on one thread, for whichever host
// plays it (the library's callers, the browser's audio worklet, zeb page's
// drawing): the engine and the snapshots it keeps, the play position, a loop
// with its passes, mute and solo, a new version of the song offered while
// it plays, and the moments (notes, sections, bars) of each read.
//
// Frames come out tick by tick exactly as `zeb render` writes them. A seek
// or a new version is prepared on an engine of its own: it resumes from the
// latest state that serves it (a snapshot, or the playing engine's) and runs
// the ticks between silently, in bounded steps that a real-time thread
// interleaves with its reads, while what played plays on; it is taken over
// at a tick boundary. Nothing is approximated: what is heard after a switch
// is the new version's render from that tick.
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

// The peaks of a module's whole render, on an engine of its own, under a
// mute and solo as PlayingSession::SetMix takes them.
Peaks DrawPeaks(std::span<const uint8_t> module, int columns, std::span<const int> muted = {},
                std::span<const int> solo = {});

using NoteList = std::shared_ptr<const std::vector<NoteStart>>;

// A version made ready to be played, on any thread: the module validated,
// its engine started, its notes listed.
struct PreparedVersion {
  ModuleBytes module;
  std::unique_ptr<Engine> engine;
  // A second engine of it, started too, for a player that may take the
  // version over at once (TakeOverNow) without starting one then.
  std::unique_ptr<Engine> spare;
  NoteList notes;
  SongFacts facts;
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

  // Validates a module and starts its engine, touching nothing of a
  // session: a player does it off the thread that renders. False with the
  // message `zeb render NAME` gives after "NAME: " (what kind of file the
  // bytes are instead, or the module's first problem).
  static bool Prepare(std::vector<uint8_t> module, SongFacts facts, PreparedVersion& version, std::string& error);

  // Loads a version of the song and plays it from its start: false with
  // the reason in Error(); what played before plays on then.
  bool Load(std::vector<uint8_t> module, SongFacts facts = {});
  void Load(PreparedVersion version);
  const std::string& Error() const { return error_; }
  bool Loaded() const { return engine_ != nullptr; }
  const std::vector<uint8_t>& Module() const { return *module_; }
  const Engine& Running() const { return *engine_; }
  const TempoMap& Tempo() const { return engine_->tempo; }
  // Which version plays: 1 for the first loaded, counting every version
  // loaded or offered since.
  int32_t VersionPlaying() const { return versionPlaying_; }
  int32_t NewestVersion() const { return versionsMade_; }
  // The newest version's names and sections, timeline and notes (an
  // offered one's from the offer).
  const SongFacts& Facts() const { return facts_; }
  const TempoMap& NewestTempo() const { return NewestEngine().tempo; }
  const std::vector<NoteStart>& NewestNotes() const { return pending_.engine ? *pending_.notes : *notes_; }
  const Engine& NewestEngine() const { return pending_.engine ? *pending_.engine : *engine_; }
  const std::vector<uint8_t>& NewestModule() const { return pending_.engine ? *pending_.module : *module_; }
  // The sections by tick (then name): the order events number them in.
  const std::vector<std::pair<std::string, int64_t>>& SectionsByTick() const { return sectionsByTick_; }

  // The next frame to be read (a seek's target while it is prepared), and
  // where reads go on meanwhile (see Pacing).
  SongPoint Position() const { return Seeking() ? pending_.target : PlayingPoint(); }
  SongPoint PlayingPoint() const;
  int64_t PositionFrame() const { return NewestTempo().FrameOf(Position()); }
  // The pass of the loop being played, from 1.
  int32_t Pass() const { return pass_; }
  // Seeks landed so far (a loop's jumps back not counted).
  int32_t Jumps() const { return jumps_; }

  // Moves to a point of the song, from the latest state at or before it
  // (a snapshot, the playing engine's, or the start), running the ticks
  // between silently. BeginSeek starts the seek, which Work (or the next
  // read) runs.
  void Seek(SongPoint point);
  void BeginSeek(SongPoint point);
  bool Seeking() const { return pending_.engine != nullptr && pending_.seek; }

  // Runs up to `ticks` ticks of a pending seek (a loop's jump back
  // included) or of a new version's chase; true while work is left. A
  // seek lands as soon as it reaches its point; a new version is taken
  // over when it has reached the tick about to be rendered.
  bool Work(int ticks);

  // Who runs the ticks of a seek and of a chase. kReads: a read finishes
  // a seek first (the default). For a thread that may not wait, Work runs
  // them and reads meanwhile stop (kWorkStops: fewer frames, 0 at once,
  // until the seek lands: an audio callback that fills silence) or go on
  // from where they were (kWorkPlaysOn: a player whose seek must leave no
  // gap). Either way a read stops at a loop's end while its jump back is
  // prepared.
  enum class Pacing { kReads, kWorkStops, kWorkPlaysOn };
  void SetPacing(Pacing pacing) { pacing_ = pacing; }

  // Each engine's render threads (1: the calling thread only); the bytes
  // are the same for every count.
  void SetRenderThreads(int threads);

  // A loop over [from, to): a read that reaches `to` goes back to `from`
  // until `passes` passes were played (0: for ever), then plays on past it.
  // A snapshot is kept at `from` as the engine passes it, so that each pass
  // after the first starts at once. ClearLoop plays on. MoveLoop moves an
  // existing loop (a new version's region), counting its passes on.
  void SetLoop(SongPoint from, SongPoint to, int32_t passes);
  void MoveLoop(SongPoint from, SongPoint to);
  void ClearLoop();
  // A loop with no end of its own: what the browser's player asks for, as
  // it decides itself when to seek back.
  void SetRegionStart(int32_t tick) { SetLoop({tick, 0}, {-1, 0}, 0); }

  // Up to `frames` frames from the position on, as the 16-bit samples of
  // the render: interleaved, as floats (sample / 32768) interleaved, or into
  // two channels. Returns the frames given: fewer only at the song's end (or
  // a loop's last pass, when the song ends there), or while Work prepares a
  // seek or a loop's jump back (see Pacing). Events() then holds the moments of those
  // frames.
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
  // once; else it resumes from the latest snapshot that serves it (rows
  // that agree up to its tick, the same structure) or from the start, and
  // Work runs it up to the tick about to be rendered; from there on every
  // tick is the new version's. A seek on its way lands in the new version.
  // False when the module is not valid (Error() says why); the old version
  // plays on.
  bool OfferVersion(std::vector<uint8_t> module, SongFacts facts = {});
  void OfferVersion(PreparedVersion version);
  bool Chasing() const { return pending_.engine != nullptr && !pending_.seek; }

  // A tracker's way when the exact state would come too late: the version
  // being chased takes over the playing state at the next tick (its rows
  // from there on, the old version's state), while its exact chase goes on
  // and takes over at a tick boundary once it has caught up (or lands a
  // seek or a loop's next pass). Snapshots are not kept meanwhile. False,
  // and nothing changes, when no version is chased or its structure differs
  // (a machine added or rewired: no state of the old serves it).
  bool TakeOverNow();
  // While the playing state is not the exact one.
  bool Inexact() const { return inexact_; }

  // Silences the connections out of `muted` (and, when `solo` names any,
  // out of every other generator), from the next tick on. Snapshots taken
  // under other gains hold other effect tails, so they are dropped.
  void SetMix(std::span<const int> muted, std::span<const int> solo);

  // The snapshots kept; a player's other thread makes spares for them.
  SnapshotStore& Snapshots() { return snapshots_; }

  // Renders the whole song once more on an engine of its own (the
  // session's position and mix stay as they are).
  Peaks DrawPeaks(int columns) const;

 private:
  // A seek or a new version on its way: its engine is null when none is.
  struct Pending {
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Engine> spare;  // for TakeOverNow, when prepared
    ModuleBytes module;
    NoteList notes;
    int32_t version = 0;
    bool seek = false;      // else a new version, following what plays
    bool loopJump = false;  // a seek back to the loop's start
    SongPoint target;       // a seek's
  };

  // An engine of `module` at the best state at or before `tick`: the latest
  // snapshot that serves it, or the playing engine's state when that is
  // later, else the start. Into `reuse` when it is an engine of `module`.
  std::unique_ptr<Engine> EngineAt(const ModuleBytes& module, int64_t tick, std::unique_ptr<Engine> reuse);
  std::unique_ptr<Engine> FreshEngine(const ModuleBytes& module);
  void ApplyMix(Engine& engine) const;
  void StartSeek(SongPoint point, bool loopJump);
  // The pending engine takes the playing one's place.
  void TakeOver();
  void Land();
  // Fills the tick buffer with the next tick; false at the song's end.
  bool NextTick();
  void KeepSnapshot(const Engine& engine, const ModuleBytes& module);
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
  NoteList notes_;  // of the playing version, by tick
  int32_t versionPlaying_ = 0, versionsMade_ = 0;
  SnapshotStore snapshots_;
  Pending pending_;
  // The engine a seek left, for the next seek of the same version.
  std::unique_ptr<Engine> spare_;
  ModuleBytes spareModule_;
  std::vector<int> muted_, solo_;
  int threads_ = 1;
  std::vector<float> mix_;
  std::vector<int16_t> pcm_;
  int tickFrames_ = 0;  // frames of the tick in pcm_
  int unread_ = 0;      // of those, not yet read
  Pacing pacing_ = Pacing::kReads;
  SongPoint loopFrom_{-1, 0}, loopTo_{-1, 0};  // tick -1: none
  int32_t passes_ = 0;
  int32_t pass_ = 1;
  int32_t jumps_ = 0;
  bool inexact_ = false;
  std::vector<SyncEvent> events_;
};

}  // namespace zeb
