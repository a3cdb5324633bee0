/*
 * Turns a validated module into a type 1 MIDI file. Run reads the song length, and ReadTempos
 * walks the master's rows to collect the tempo changes and the runs of one ticks-per-beat. From
 * those runs ReadTempos picks the file's ticks per quarter note. MidiTick then maps any song tick
 * onto the file's grid through those runs, and both the conductor track and every machine track
 * place their events with it, so ReadTempos must come first. Warnings go to the caller's vector,
 * and Run fails only when the song's end in file ticks exceeds kLargestDelta.
 */
#include "songs/language/midi_export.h"

#include <algorithm>
#include <numeric>

#include "dsp/constants.h"
#include "engine/module_format.h"
#include "engine/tempo_map.h"
#include "songs/language/columns.h"
#include "songs/language/midi_instruments.h"

namespace zeb::midi {

namespace {

// Run checks the song's end in file ticks against this, so every delta between two events fits the
// writer's four-byte quantity.
constexpr int64_t kLargestDelta = 0x0FFFFFFF;  // what four bytes of a variable-length quantity hold
// Conductor clamps a longer beat to this value.
constexpr uint32_t kSlowestTempo = 0xFFFFFF;   // microseconds per quarter note in three bytes
// Above this many ticks per quarter note a song whose ticks per beat change
// gets a rounded grid: a file's division is 15 bits, and players struggle
// long before that.
constexpr int kMostTicksPerQuarter = 3840;

// Where a run of one ticks-per-beat starts, in the song's ticks and the file's.
struct Grid {
  // tick is where the run begins in song ticks, and midiTick is the same point on the file's grid.
  // ReadTempos fills midiTick only once ticksPerQuarter_ is known.
  int64_t tick, midiTick;
  int ticksPerBeat;
};

class Exporter {
 public:
  Exporter(const ExportSource& source, MidiFile& file, std::vector<std::string>& warnings)
      : src_(source), file_(file), warnings_(warnings), map_(source.module) {}

  bool Run(std::string& error) {
    const ModuleHeader header = ModuleHeader::Read(src_.module);
    length_ = std::max(header.songLength, 0);
    ReadTempos();
    // This comes after ReadTempos because it needs the grid, and it bounds the tick of every event
    // written.
    const int64_t end = MidiTick(length_);
    if (end > kLargestDelta) {
      error = "the song's " + std::to_string(length_) + " ticks take " + std::to_string(end) +
              " ticks of the file, more than the " + std::to_string(kLargestDelta) + " a MIDI file can count";
      return false;
    }
    // The caller's file is reset only after the length check passes, so a failed export leaves it
    // untouched.
    file_ = MidiFile{};
    file_.format = 1;
    file_.ticksPerQuarter = ticksPerQuarter_;
    file_.tracks.push_back(Conductor(end));
    int melodic = 0;
    int unnamed = 0;
    for (const SectionFacts& s : src_.facts->sections) {
      const bool synth = s.type == *song::KindFromKeyword("synth");
      if (!synth && s.type != *song::KindFromKeyword("sampler")) continue;
      // The melodic channels in turn, leaving out the percussion channel.
      int channel = kPercussionChannel;
      // The 15 melodic slots map onto the 16 channels, skipping the percussion channel. Slots
      // below it keep their number and the rest shift up one. The sixteenth synth wraps around and
      // shares the first synth's channel.
      if (synth) channel = melodic++ % 15, channel += channel >= kPercussionChannel ? 1 : 0;
      file_.tracks.push_back(MachineTrack(s, channel, unnamed));
      file_.tracks.back().endTick = end;
    }
    if (unnamed > 0)
      warnings_.push_back(std::to_string(unnamed) + (unnamed == 1 ? " note names" : " notes name") +
                          " no MIDI note (above G-9, or a byte that is no note): left out");
    return true;
  }

 private:
  // Tempo and ticks per beat change only on the master's rows; past them the
  // last holds.
  void ReadTempos() {
    // The scan stops at the master's row count, since tempo changes only there. ticks is at least
    // 1, so even an empty song gets one tempo and one grid run starting at tick 0, which MidiTick
    // needs.
    int32_t masterRows = 0;
    for (const SectionFacts& s : src_.facts->sections)
      if (s.machine == 0) masterRows = s.rows;
    const int64_t ticks = std::max<int64_t>(1, std::min<int64_t>(length_, masterRows));
    int frames = -1, ticksPerBeat = -1;
    for (int64_t t = 0; t < ticks; ++t) {
      // A tempo entry is added when either frames per tick or ticks per beat changes. A grid run
      // is added only when ticks per beat changes.
      if (map_.FramesOf(t) == frames && map_.TicksPerBeatAt(t) == ticksPerBeat) continue;
      frames = map_.FramesOf(t);
      ticksPerBeat = map_.TicksPerBeatAt(t);
      tempos_.push_back({t, frames, ticksPerBeat});
      if (grid_.empty() || grid_.back().ticksPerBeat != ticksPerBeat) grid_.push_back({t, 0, ticksPerBeat});
    }
    // The least common multiple of all ticks-per-beat values puts every run on whole file ticks.
    // It is then multiplied by the whole number nearest to 480 divided by it. Runs of 4 and 6 give
    // 12, and (480 + 6) / 12 = 40, so 480 per quarter. A lone 7 gives (480 + 3) / 7 = 69, so 483.
    int common = 1;
    for (const Grid& g : grid_) common = std::lcm(common, g.ticksPerBeat);
    if (common <= kMostTicksPerQuarter) {
      ticksPerQuarter_ = common * std::max(1, (kStandardTicksPerQuarter + common / 2) / common);
    } else {
      ticksPerQuarter_ = kStandardTicksPerQuarter;
      warnings_.push_back("the song's ticks per beat change among values with no common grid of at most " +
                          std::to_string(kMostTicksPerQuarter) + " ticks per quarter note: times are rounded to " +
                          std::to_string(kStandardTicksPerQuarter));
    }
    // Each run starts where the previous run, scaled, ends, so the runs chain without drift.
    for (size_t i = 1; i < grid_.size(); ++i) grid_[i].midiTick = GridTick(grid_[i - 1], grid_[i].tick);
  }

  // Rounds ticks * ticksPerQuarter / ticksPerBeat to the nearest whole, with halves going up. For
  // example, 5 ticks at 4 per beat and 480 per quarter give (4800 + 4) / 8 = 600.
  static int64_t Scaled(int64_t ticks, int ticksPerQuarter, int ticksPerBeat) {
    return (ticks * ticksPerQuarter * 2 + ticksPerBeat) / (2 * ticksPerBeat);
  }
  int64_t GridTick(const Grid& g, int64_t tick) const {
    return g.midiTick + Scaled(tick - g.tick, ticksPerQuarter_, g.ticksPerBeat);
  }
  // upper_bound finds the first run that starts after tick, so the run before it is the one that
  // holds tick.
  int64_t MidiTick(int64_t tick) const {
    auto after =
        std::upper_bound(grid_.begin(), grid_.end(), tick, [](int64_t t, const Grid& g) { return t < g.tick; });
    return GridTick(*std::prev(after), tick);
  }

  MidiTrack Conductor(int64_t end) {
    MidiTrack t;
    // 4/4: zeb's bars are four beats (24 clocks a click, 8 32nds a beat).
    t.events.push_back(MetaEvent(0, kMetaTimeSignature, std::string{4, 2, 24, 8}));
    int clamped = 0;
    for (const Tempo& tempo : tempos_) {
      // A beat is ticksPerBeat ticks of whole frames: the tempo the render keeps.
      const int64_t beatFrames = int64_t{tempo.frames} * tempo.ticksPerBeat;
      // Frames per beat over the sample rate gives seconds, which are turned into rounded
      // microseconds and written as the quarter note's length.
      int64_t microseconds = (beatFrames * 1000000 + kSampleRate / 2) / kSampleRate;
      if (microseconds > kSlowestTempo) microseconds = kSlowestTempo, ++clamped;
      // A zero result is raised to 1, because ReadMidiFile rejects a tempo of all zero bytes.
      t.events.push_back(TempoEvent(MidiTick(tempo.tick), static_cast<uint32_t>(std::max<int64_t>(microseconds, 1))));
    }
    if (clamped > 0)
      warnings_.push_back("beats longer than 16.8 s are written as 16.8 s, the slowest tempo a MIDI file holds");
    // Markers for sections that lie outside the song are dropped.
    for (const auto& [name, tick] : src_.sections)
      if (tick >= 0 && tick <= length_) t.events.push_back(MetaEvent(MidiTick(tick), kMetaMarker, name));
    t.endTick = end;
    return t;
  }

  MidiTrack MachineTrack(const SectionFacts& s, int channel, int& unnamed) {
    const bool sampler = s.type == *song::KindFromKeyword("sampler");
    // Without a name list, as for a module file, the name is the machine kind followed by its
    // index.
    const std::string name = static_cast<size_t>(s.machine) < src_.machineNames.size()
                                 ? src_.machineNames[static_cast<size_t>(s.machine)]
                                 : MachineKindName(s.type) + std::to_string(s.machine);
    // Each event keeps its tick and whether it is a note-on, so that the sort below can put offs
    // before ons at the same tick.
    struct Timed {
      int64_t tick;
      bool on;
      MidiEvent event;
    };
    std::vector<Timed> events;
    auto add = [&](int64_t start, int64_t end, int pitch, int velocity) {
      MidiEvent on, off;
      on.status = static_cast<uint8_t>(0x90 | channel);
      off.status = static_cast<uint8_t>(0x80 | channel);
      on.data1 = off.data1 = static_cast<uint8_t>(pitch);
      on.data2 = static_cast<uint8_t>(velocity);
      on.tick = MidiTick(start);
      off.tick = MidiTick(end);
      events.push_back({on.tick, true, on});
      events.push_back({off.tick, false, off});
    };
    const std::vector<song::Column> columns = song::ColumnsOf(s.type, s.trackCount);
    // Rows past the song's length never play, so they are not read.
    const int64_t rows = std::min<int64_t>(s.rows, length_);
    auto cell = [&](const song::Column* c, int64_t row) {
      return src_.module[s.patternOffset + static_cast<size_t>(c->index) * static_cast<size_t>(s.rows) +
                         static_cast<size_t>(row)];
    };
    for (int track = 0; track < s.trackCount; ++track) {
      const std::string suffix = std::string(".").append(std::to_string(track));
      const song::Column* note = song::FindColumn(columns, "note" + suffix);
      const song::Column* wave = sampler ? song::FindColumn(columns, "wave" + suffix) : nullptr;
      const song::Column* volume = sampler ? song::FindColumn(columns, "volume" + suffix) : nullptr;
      int64_t start = -1;
      int pitch = 0, velocity = 0;
      // A sampler's wave is a one-shot: without a note-off its note lasts a tick.
      auto finish = [&](int64_t at) {
        if (start >= 0) add(start, sampler ? std::min(at, start + 1) : at, pitch, velocity);
        start = -1;
      };
      for (int64_t r = 0; r < rows; ++r) {
        const uint8_t b = cell(note, r);
        // Byte 0 is an empty cell. Byte 255 is a note-off, which ends any sounding note at this
        // row.
        if (b == 0) continue;
        if (b == 255) {
          if (start >= 0) add(start, r, pitch, velocity);
          start = -1;
          continue;
        }
        // A new note byte ends the track's previous note at this row, even if the new byte maps to
        // no MIDI note.
        finish(r);
        std::optional<int> number;
        if (sampler) {
          const uint8_t slot = cell(wave, r), level = cell(volume, r);
          // A sampler hit first looks up a drum number by its wave slot and note. If there is
          // none, the note's own pitch is used.
          number = DrumNoteOfHit(slot, b);
          if (!number) number = MidiOfNoteByte(s.type, b);
          // Volume 0 plays as 128, the wave's own level.
          velocity = level == 0 ? 127 : std::min<int>(level, 127);
        } else {
          number = MidiOfNoteByte(s.type, b);
          velocity = kSynthVelocity;
        }
        // An unmappable byte starts nothing and is only counted, so the track stays silent until
        // its next note.
        if (!number) {
          ++unnamed;
          continue;
        }
        start = r;
        pitch = *number;
      }
      // A note still sounding after the last row ends at the row count.
      finish(rows);
    }
    // A note that ends where the next starts is ended first.
    std::stable_sort(events.begin(), events.end(),
                     [](const Timed& a, const Timed& b) { return a.tick != b.tick ? a.tick < b.tick : !a.on && b.on; });
    MidiTrack t;
    t.events.push_back(MetaEvent(0, kMetaTrackName, name));
    for (Timed& e : events) t.events.push_back(std::move(e.event));
    return t;
  }

  struct Tempo {
    int64_t tick;
    int frames, ticksPerBeat;
  };

  const ExportSource& src_;
  MidiFile& file_;
  std::vector<std::string>& warnings_;
  TempoMap map_;
  int32_t length_ = 0;
  std::vector<Tempo> tempos_;
  std::vector<Grid> grid_;
  int ticksPerQuarter_ = kStandardTicksPerQuarter;
};

}  // namespace

bool ExportMidi(const ExportSource& source, MidiFile& file, std::vector<std::string>& warnings, std::string& error) {
  return Exporter(source, file, warnings).Run(error);
}

}  // namespace zeb::midi
