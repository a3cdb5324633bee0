#include "songs/language/midi_import.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <thread>

#include "engine/engine.h"
#include "engine/tick_loop.h"
#include "files/printable_text.h"
#include "songs/language/columns.h"
#include "songs/language/compiler.h"
#include "songs/language/midi_instruments.h"

namespace zeb::midi {

namespace {

// The most rows a machine holds, and so the last tick a note may end on.
constexpr int64_t kMaxRows = 65535;
constexpr int kMaxTracks = 10;
constexpr size_t kMostMachines = 254;
constexpr int kPlayItemsPerLine = 8;
constexpr int kBeatsPerBar = 4;
// The engine's longest tick (88,200 frames) needs ticks per beat x beats per
// minute of at least 30; 255 is a parameter column's "no change".
constexpr int kSlowestTickRate = 30;
constexpr int kFastestTempo = 254;
// What the loudest sample of the mix may reach: a little below full scale.
constexpr double kMixHeadroom = 0.9;

struct Note {
  int64_t start = 0, end = 0;  // ticks of the song
  int pitch = 0;               // MIDI note number
  int velocity = 0;
};

// One machine: the notes of one channel of one track.
struct Part {
  int track = 0, channel = 0;
  std::string trackName;
  int program = 0;
  bool programChanges = false;  // the program changes after the first note
  std::vector<Note> notes;
  std::string name;
  // Cells by row: for each track its columns (a synth's note; a sampler's
  // note, wave and volume), "" where empty.
  int tracks = 0, columnsPerTrack = 1;
  std::map<int64_t, std::vector<std::string>> rows;
  std::set<int> slots;  // a drum part's sounds of the kit
};

bool IsDrums(const Part& p) { return p.channel == kPercussionChannel; }

// A name the language accepts, in the language's camelCase: "Lead Synth 2"
// becomes leadSynth2. Empty when the text has no letter or digit.
std::string NameFrom(const std::string& text) {
  std::string name;
  bool upper = false;
  for (unsigned char c : text) {
    if (std::isalnum(c) && c < 128) {
      name += static_cast<char>(name.empty() ? std::tolower(c) : upper ? std::toupper(c) : c);
      upper = false;
    } else {
      upper = !name.empty();
    }
    if (name.size() == 24) break;
  }
  if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0]))) name = "track" + name;
  return name;
}

std::string Unique(const std::string& base, std::set<std::string>& used) {
  std::string name = base;
  for (int n = 2; used.count(name); ++n) name = base + std::to_string(n);
  used.insert(name);
  return name;
}

std::string Plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The one gain for every connection to the master at which the song peaks at
// kMixHeadroom of full scale, 255 at most: the song is rendered with every
// gain at 255, and the mix scales with the gains.
int MeasuredGain(const std::string& song) {
  const song::CompileResult built = song::CompileSong(song, "import", ".");
  Engine engine;
  std::string error;
  // A song that does not build is the caller's to report.
  if (!built.Ok() || !StartEngine(engine, built.module, error)) return 255;
  SetRenderThreads(engine, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  double peak = 0;
  RenderTicks(engine, engine.tempo.Ticks(), [&](const TickBlock& b) {
    const double fullScale = 32767.0 / (127.0 * std::max<int>(b.masterVolume, 1));
    for (int i = 0; i < 2 * b.frames; ++i) peak = std::max(peak, std::fabs(static_cast<double>(b.mix[i])) / fullScale);
    return true;
  });
  ShutdownEngine(engine);
  if (peak <= kMixHeadroom) return 255;
  return std::max(1, static_cast<int>(255 * kMixHeadroom / peak));
}

class Importer {
 public:
  Importer(const MidiFile& file, const ImportOptions& options, ImportResult& result)
      : file_(file), options_(options), result_(result), tpb_(options.ticksPerBeat) {}

  bool Run(std::string& error) {
    ReadTempos();
    ReadMarkers();
    ReadNotes();
    if (parts_.empty()) Warn("the file plays no notes: the song holds its tempo map and sections alone");
    if (parts_.size() > kMostMachines) {
      error = "the file plays " + std::to_string(parts_.size()) + " channels of tracks, more than the " +
              std::to_string(kMostMachines) + " machines a song holds besides the master";
      return false;
    }
    // Whole bars up to the last note's end; a note-off there, where the
    // song stops, is not written.
    const int64_t bar = kBeatsPerBar * tpb_;
    const int64_t mostRows = kMaxRows / bar * bar;
    int64_t lastEnd = 0;
    for (const Part& p : parts_)
      for (const Note& n : p.notes) lastEnd = std::max(lastEnd, n.end);
    if (lastEnd > mostRows) {
      error = "the notes run to tick " + std::to_string(lastEnd) + " at " + std::to_string(tpb_) +
              " ticks per beat, past the " + std::to_string(mostRows) +
              " rows a machine holds here; a smaller --ticks-per-beat fits more";
      return false;
    }
    length_ = std::max<int64_t>(lastEnd, 1);
    for (const auto& [tick, name] : sections_) length_ = std::max(length_, tick + 1);
    for (const auto& [tick, bpm] : tempos_) length_ = std::max(length_, tick + 1);
    length_ = std::min((length_ + bar - 1) / bar * bar, mostRows);
    const size_t sections = sections_.size(), tempos = tempos_.size();
    std::erase_if(sections_, [&](const auto& s) { return s.first >= length_; });
    std::erase_if(tempos_, [&](const auto& t) { return t.first >= length_; });
    if (sections_.size() + tempos_.size() < sections + tempos)
      Warn("markers and tempo changes past tick " + std::to_string(mostRows) + ", after the last note, are left out");
    NameParts();
    for (Part& p : parts_) IsDrums(p) ? LayOutDrums(p) : LayOutSynth(p);
    Write(255);
    if (const int gain = options_.measureGain ? MeasuredGain(result_.song) : 255; gain < 255) {
      result_.song.clear();
      Write(gain);
    }
    return true;
  }

 private:
  int64_t SongTick(int64_t midiTick) const {
    const int64_t ppq = file_.ticksPerQuarter;
    return (midiTick * tpb_ * 2 + ppq) / (2 * ppq);
  }

  void Warn(const std::string& message) { result_.warnings.push_back(message); }

  // Every tempo event, from whichever track holds it, in tick order.
  void ReadTempos() {
    std::vector<std::pair<int64_t, uint32_t>> events;
    for (const MidiTrack& t : file_.tracks)
      for (const MidiEvent& e : t.events)
        if (e.IsMeta(kMetaTempo)) events.push_back({e.tick, MicrosecondsPerQuarter(e)});
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const int slowest = (kSlowestTickRate + tpb_ - 1) / tpb_;
    int clamped = 0;
    tempos_[0] = 120;  // the standard's tempo before any tempo event
    for (const auto& [midiTick, microseconds] : events) {
      const int exact = static_cast<int>(std::lround(60e6 / microseconds));
      const int bpm = std::clamp(exact, slowest, kFastestTempo);
      if (bpm != exact) ++clamped;
      tempos_[SongTick(midiTick)] = bpm;  // the last change on a tick holds
    }
    if (clamped > 0)
      Warn(Plural(clamped, "tempo", "tempos") + " outside " + std::to_string(slowest) + " to " +
           std::to_string(kFastestTempo) + " beats per minute at " + std::to_string(tpb_) +
           " ticks per beat moved to the nearest of those");
    // Changes that change nothing are left out.
    int last = -1;
    for (auto it = tempos_.begin(); it != tempos_.end();) {
      if (it->second == last) it = tempos_.erase(it);
      else last = (it++)->second;
    }
  }

  void ReadMarkers() {
    std::set<std::string> used;
    std::vector<std::pair<int64_t, std::string>> markers;
    for (const MidiTrack& t : file_.tracks)
      for (const MidiEvent& e : t.events) {
        if (e.IsMeta(kMetaMarker)) markers.push_back({e.tick, e.data});
        if (e.IsMeta(kMetaTimeSignature)) {
          const int numerator = static_cast<uint8_t>(e.data[0]), denominator = static_cast<uint8_t>(e.data[1]);
          if (numerator != 4 || denominator != 2) meters_.push_back({SongTick(e.tick), numerator, denominator});
        }
      }
    std::stable_sort(markers.begin(), markers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [midiTick, text] : markers) {
      std::string base = NameFrom(text);
      if (base.empty()) base = "marker";
      sections_.insert({SongTick(midiTick), Unique(base, used)});
    }
  }

  void ReadNotes() {
    // Programs by channel over the whole file: a channel is one instrument
    // whichever track speaks to it.
    std::vector<std::pair<int64_t, const MidiEvent*>> programs;
    for (const MidiTrack& t : file_.tracks)
      for (const MidiEvent& e : t.events)
        if (e.IsProgramChange()) programs.push_back({e.tick, &e});
    std::stable_sort(programs.begin(), programs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    int unended = 0;
    for (size_t ti = 0; ti < file_.tracks.size(); ++ti) {
      const MidiTrack& track = file_.tracks[ti];
      std::string trackName;
      std::map<int, size_t> partOfChannel;
      // Open notes by channel and pitch, ended first-on, first-off.
      std::map<std::pair<int, int>, std::deque<std::pair<int64_t, int>>> open;
      auto end = [&](int channel, int pitch, int64_t tick) {
        auto& queue = open[{channel, pitch}];
        if (queue.empty()) return;
        Note n{SongTick(queue.front().first), SongTick(tick), pitch, queue.front().second};
        n.end = std::max(n.end, n.start + 1);
        queue.pop_front();
        auto [it, added] = partOfChannel.insert({channel, parts_.size()});
        if (added) {
          parts_.emplace_back();
          parts_.back().track = static_cast<int>(ti);
          parts_.back().channel = channel;
        }
        parts_[it->second].notes.push_back(n);
      };
      for (const MidiEvent& e : track.events) {
        if (e.IsMeta(kMetaTrackName) && trackName.empty()) trackName = e.data;
        if (e.IsNoteOn()) open[{e.Channel(), e.data1}].push_back({e.tick, e.data2});
        else if (e.IsNoteOff()) end(e.Channel(), e.data1, e.tick);
      }
      for (auto& [key, queue] : open)
        while (!queue.empty()) {
          ++unended;
          end(key.first, key.second, track.endTick);
        }
      for (const auto& [channel, index] : partOfChannel) {
        Part& p = parts_[index];
        p.trackName = trackName;
        std::sort(p.notes.begin(), p.notes.end(), [](const Note& a, const Note& b) {
          return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
        });
        // The program in force at the first note (a channel's program
        // before any change is 0, the piano).
        const int64_t first = p.notes.front().start;
        for (const auto& [tick, e] : programs) {
          if (e->Channel() != channel) continue;
          if (SongTick(tick) <= first) p.program = e->data1;
          else if (e->data1 != p.program) p.programChanges = true;
        }
      }
    }
    std::stable_sort(parts_.begin(), parts_.end(), [](const Part& a, const Part& b) {
      return a.track != b.track ? a.track < b.track : a.channel < b.channel;
    });
    if (unended > 0)
      Warn(Plural(unended, "note never ends", "notes never end") + " in the file: held to the end of " +
           (unended == 1 ? "its" : "their") + " track");
  }

  void NameParts() {
    std::set<std::string> used = {"master"};
    std::map<int, int> partsOfTrack;
    for (const Part& p : parts_) ++partsOfTrack[p.track];
    for (Part& p : parts_) {
      std::string family = IsDrums(p) ? "drums" : PresetForProgram(p.program).family;
      std::string base = NameFrom(p.trackName);
      // A track of several channels names each after its family too.
      if (!base.empty() && partsOfTrack[p.track] > 1) base = NameFrom(base + " " + family);
      if (base.empty()) base = family;
      p.name = Unique(base, used);
      if (p.programChanges)
        Warn(p.name + ": program changes after the first note are not followed; it keeps the sound of program " +
             std::to_string(p.program));
    }
  }

  // Notes go to the first free track of the synth; where all ten sound, the
  // note that ends first is cut short to make room. A track holds one event
  // a tick, so an eleventh note starting with ten others has no place.
  void LayOutSynth(Part& p) {
    std::vector<Note*> last;  // by track: its latest note
    int cut = 0, dropped = 0, raised = 0;
    int64_t firstCut = -1, firstDropped = -1;
    std::vector<std::pair<int, Note*>> placed;
    for (Note& n : p.notes) {
      int track = -1;
      for (size_t t = 0; t < last.size() && track < 0; ++t)
        if (last[t]->end <= n.start) track = static_cast<int>(t);
      if (track < 0 && last.size() < kMaxTracks) {
        track = static_cast<int>(last.size());
        last.push_back(nullptr);
      }
      if (track < 0) {
        for (size_t t = 0; t < last.size(); ++t)
          if (last[t]->start < n.start && (track < 0 || last[t]->end < last[static_cast<size_t>(track)]->end))
            track = static_cast<int>(t);
        if (track < 0) {
          if (dropped++ == 0) firstDropped = n.start;
          continue;
        }
        last[static_cast<size_t>(track)]->end = n.start;
        if (cut++ == 0) firstCut = n.start;
      }
      last[static_cast<size_t>(track)] = &n;
      placed.push_back({track, &n});
    }
    p.tracks = static_cast<int>(last.size());
    p.columnsPerTrack = 1;
    for (const auto& [track, n] : placed) {
      if (!NoteNameOfMidi(n->pitch)) ++raised;
      Cell(p, n->start, track, 0) = NearestNoteName(n->pitch);
      // A note that another starts on at its end needs no note-off. A note
      // cut to nothing by the next is replaced by it.
      if (n->end >= length_) continue;
      std::string& off = Cell(p, n->end, track, 0);
      if (off.empty()) off = "off";
    }
    const int64_t bar = kBeatsPerBar * tpb_;
    if (cut > 0)
      Warn(p.name + ": " + Plural(cut, "note", "notes") +
           " cut short where more than ten sounded at once (the first at bar " + std::to_string(firstCut / bar + 1) +
           ")");
    if (dropped > 0)
      Warn(p.name + ": " + Plural(dropped, "note", "notes") +
           " left out where more than ten started on one tick (the first at bar " +
           std::to_string(firstDropped / bar + 1) + ")");
    if (raised > 0)
      Warn(p.name + ": " + Plural(raised, "note", "notes") + " below C-0 raised by octaves to the lowest named notes");
    WarnOfVelocities(p);
  }

  // A synth's rows have no velocity: every note plays at the synth's level,
  // and export gives each 100. Said once a part, so that a line of a
  // thousand notes does not bury the other warnings.
  void WarnOfVelocities(const Part& p) {
    int lowest = 127, highest = 0;
    for (const Note& n : p.notes) {
      lowest = std::min(lowest, n.velocity);
      highest = std::max(highest, n.velocity);
    }
    if (p.notes.empty() || (lowest == kSynthVelocity && highest == kSynthVelocity)) return;
    const std::string range =
        lowest == highest ? std::to_string(lowest) : std::to_string(lowest) + " to " + std::to_string(highest);
    Warn(p.name + ": a synth has no velocity: the velocities of " +
         Plural(static_cast<int64_t>(p.notes.size()), "note", "notes") + " (" + range +
         ") are not kept; each plays at the synth's level, and export gives it " + std::to_string(kSynthVelocity));
  }

  // A track per sound the kit plays, in the kit's order; a second hit of one
  // sound on a tick takes the first track free on that tick.
  void LayOutDrums(Part& p) {
    p.columnsPerTrack = 3;
    std::vector<int> trackOfSlot(kDrumSounds, -1);
    for (const Note& n : p.notes) p.slots.insert(DrumSlotOfNote(n.pitch));
    for (int slot : p.slots)
      if (static_cast<int>(p.tracks) < kMaxTracks) trackOfSlot[static_cast<size_t>(slot)] = p.tracks++;
    int dropped = 0, raised = 0;
    for (const Note& n : p.notes) {
      const int slot = DrumSlotOfNote(n.pitch);
      const DrumSound& sound = DrumSoundAt(slot);
      int track = trackOfSlot[static_cast<size_t>(slot)];
      if (track < 0 || !Cell(p, n.start, track, 0).empty()) {
        track = -1;
        for (int t = 0; t < kMaxTracks && track < 0; ++t) {
          if (t == p.tracks) ++p.tracks;
          if (Cell(p, n.start, t, 0).empty()) track = t;
        }
      }
      if (track < 0) {
        ++dropped;
        continue;
      }
      const int played = DrumPlayedNote(n.pitch);
      if (!NoteNameOfMidi(played)) ++raised;
      Cell(p, n.start, track, 0) = NearestNoteName(played);
      Cell(p, n.start, track, 1) = sound.name;
      Cell(p, n.start, track, 2) = std::to_string(n.velocity);
    }
    // Empty cells past the last track that took a hit are not kept.
    for (auto& [row, cells] : p.rows) cells.resize(static_cast<size_t>(p.tracks) * 3);
    if (dropped > 0)
      Warn(p.name + ": " + Plural(dropped, "hit", "hits") + " left out where more than ten struck on one tick");
    if (raised > 0) Warn(p.name + ": " + Plural(raised, "hit", "hits") + " below C-0 raised by octaves");
  }

  std::string& Cell(Part& p, int64_t row, int track, int column) {
    std::vector<std::string>& cells = p.rows[row];
    const size_t at = static_cast<size_t>(track * p.columnsPerTrack + column);
    if (cells.size() <= at) cells.resize(at + 1);
    return cells[at];
  }

  // --- The song's text ---------------------------------------------------------

  void Write(int gain) {
    std::string& s = result_.song;
    // The file's name, escaped: a newline in it would end the comment, and
    // the rest of the name would be read as the song's next line.
    s += "# Imported by zeb import from " +
         (options_.source.empty() ? "a MIDI file" : files::Printable(options_.source)) + " (type " +
         std::to_string(file_.format) + ", " + Plural(static_cast<int64_t>(file_.tracks.size()), "track", "tracks") +
         ", " + std::to_string(file_.ticksPerQuarter) + " ticks per quarter note).\n";
    for (const Meter& m : meters_)
      s += "# The file's time signature is " + std::to_string(m.numerator) + "/" +
           std::to_string(1 << std::min(m.denominator, 30)) + " from tick " + std::to_string(m.tick) +
           "; zeb's bars are four beats.\n";
    s += "tempo " + std::to_string(tempos_.begin()->second) + "\n";
    s += "ticksPerBeat " + std::to_string(tpb_) + "\n";
    s += "length " + std::to_string(length_) + "\n";
    for (const auto& [tick, name] : sections_) s += "section " + name + " " + std::to_string(tick) + "\n";

    s += "\nmaster\n";
    s += "  rows " + std::to_string(tempos_.rbegin()->first + 1) + "\n";
    s += "  set ticksPerBeat=" + std::to_string(tpb_) + " beatsPerMinute=" + std::to_string(tempos_.begin()->second) +
         "\n";
    for (auto it = std::next(tempos_.begin()); it != tempos_.end(); ++it)
      s += "  at " + std::to_string(it->first) + " beatsPerMinute=" + std::to_string(it->second) + "\n";

    for (const Part& p : parts_) WritePart(p);
    if (!parts_.empty()) s += "\n";
    for (const Part& p : parts_) s += p.name + " -> master " + std::to_string(gain) + "\n";
  }

  void WritePart(const Part& p) {
    std::string& s = result_.song;
    s += "\n" + std::string(IsDrums(p) ? "sampler " : "synth ") + p.name + "  # track " + std::to_string(p.track) +
         ", channel " + std::to_string(p.channel + 1);
    s += IsDrums(p) ? ": General MIDI percussion\n"
                    : ", program " + std::to_string(p.program) + " (" + PresetForProgram(p.program).family + ")\n";
    if (p.tracks != 1) s += "  tracks " + std::to_string(p.tracks) + "\n";
    if (IsDrums(p)) {
      s += "  # Each sound's wave plays at its own rate at C-4, the note of its General MIDI number\n"
           "  # below; other numbers of the sound play it that many semitones away. Volume is the\n"
           "  # hit's velocity (128 is the wave's own level).\n";
      // The whole kit, whatever the file plays: a sampler's waves fill its
      // slots from 0, and each sound keeps its slot so that the export
      // knows it.
      for (int slot = 0; slot < kDrumSounds; ++slot) {
        const DrumSound& d = DrumSoundAt(slot);
        std::string recipe = d.recipe;
        const size_t head = recipe.find('\n');
        s += "  wave " + std::to_string(slot) + " " + d.name + " recipe " + recipe.substr(0, head) + "  # " +
             std::to_string(d.reference) + "\n";
        for (size_t at = head; at != std::string::npos;) {
          const size_t next = recipe.find('\n', at + 1);
          s += "    " + recipe.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1) + "\n";
          at = next;
        }
      }
    } else {
      std::string line;
      int cells = 0;
      const std::string settings = std::string(PresetForProgram(p.program).settings) + " ";
      for (size_t at = 0, space; (space = settings.find(' ', at)) != std::string::npos; at = space + 1) {
        line += " " + settings.substr(at, space - at);
        if (++cells % 5 == 0) s += "  set" + line + "\n", line.clear();
      }
      if (!line.empty()) s += "  set" + line + "\n";
    }
    WritePatterns(p);
  }

  std::string ColumnName(const Part& p, int track, int column) const {
    static const char* const kSampler[] = {"note", "wave", "volume"};
    const std::string base = IsDrums(p) ? kSampler[column] : "note";
    return track == 0 ? base : base + "." + std::to_string(track);
  }

  // A pattern per bar; a bar that repeats an earlier one plays its pattern.
  void WritePatterns(const Part& p) {
    std::string& s = result_.song;
    const int64_t bar = kBeatsPerBar * tpb_;
    std::map<std::string, std::string> patternOfBar;  // the bar's cells -> pattern name
    std::vector<std::pair<int64_t, std::string>> uses;
    for (int64_t start = 0; start < length_; start += bar) {
      const auto first = p.rows.lower_bound(start), last = p.rows.lower_bound(start + bar);
      if (first == last) continue;
      std::string key;
      for (auto it = first; it != last; ++it) {
        key += std::to_string(it->first - start) + ":";
        for (const std::string& c : it->second) key += c + ",";
        key += ";";
      }
      auto [found, added] = patternOfBar.insert({key, "bar" + std::to_string(start / bar + 1)});
      if (added) WritePattern(p, found->second, first, last, start);
      uses.push_back({start, found->second});
    }
    // A play line for each run of bars, begun afresh where a section starts
    // and after eight items, so that a line reads as a phrase.
    for (size_t i = 0; i < uses.size();) {
      const auto section = sections_.find(uses[i].first);
      s += "  play " + (section != sections_.end() ? section->second : std::to_string(uses[i].first));
      int64_t next = uses[i].first;
      for (int items = 0; i < uses.size() && uses[i].first == next && items < kPlayItemsPerLine; ++items) {
        size_t k = i;
        while (k < uses.size() && uses[k].first == next && uses[k].second == uses[i].second &&
               (k == i || !sections_.count(next)))
          ++k, next += bar;
        s += " " + uses[i].second;
        if (k - i > 1) s += "*" + std::to_string(k - i);
        i = k;
        if (sections_.count(next)) break;
      }
      s += "\n";
    }
  }

  using RowIt = std::map<int64_t, std::vector<std::string>>::const_iterator;
  void WritePattern(const Part& p, const std::string& name, RowIt first, RowIt last, int64_t start) {
    std::vector<std::pair<int, int>> columns;  // (track, column) used in the bar
    for (int t = 0; t < p.tracks; ++t) {
      bool used = false;
      for (auto it = first; it != last && !used; ++it)
        for (int c = 0; c < p.columnsPerTrack && !used; ++c) {
          const size_t at = static_cast<size_t>(t * p.columnsPerTrack + c);
          used = at < it->second.size() && !it->second[at].empty();
        }
      for (int c = 0; used && c < p.columnsPerTrack; ++c) columns.push_back({t, c});
    }
    std::vector<std::vector<std::string>> grid;
    grid.push_back({"columns"});
    for (const auto& [t, c] : columns) grid.back().push_back(ColumnName(p, t, c));
    for (auto it = first; it != last; ++it) {
      grid.push_back({std::to_string(it->first - start)});
      for (const auto& [t, c] : columns) {
        const size_t at = static_cast<size_t>(t * p.columnsPerTrack + c);
        grid.back().push_back(at < it->second.size() && !it->second[at].empty() ? it->second[at] : ".");
      }
      while (grid.back().size() > 1 && grid.back().back() == ".") grid.back().pop_back();
    }
    std::vector<size_t> width;
    for (const auto& row : grid)
      for (size_t k = 0; k < row.size(); ++k) {
        if (width.size() <= k) width.push_back(0);
        width[k] = std::max(width[k], row[k].size());
      }
    std::string& s = result_.song;
    s += "  pattern " + name + " " + std::to_string(kBeatsPerBar * tpb_) + "\n";
    for (const auto& row : grid) {
      std::string line = "   ";
      for (size_t k = 0; k < row.size(); ++k) line += " " + row[k] + std::string(width[k] - row[k].size() + 1, ' ');
      while (line.back() == ' ') line.pop_back();
      s += line + "\n";
    }
  }

  struct Meter {
    int64_t tick;
    int numerator, denominator;
  };

  const MidiFile& file_;
  const ImportOptions& options_;
  ImportResult& result_;
  int tpb_;
  int64_t length_ = 0;
  std::map<int64_t, int> tempos_;  // beats per minute from a tick on
  std::multimap<int64_t, std::string> sections_;
  std::vector<Meter> meters_;
  std::vector<Part> parts_;
};

}  // namespace

bool ImportMidi(const MidiFile& file, const ImportOptions& options, ImportResult& result, std::string& error) {
  result = ImportResult{};
  return Importer(file, options, result).Run(error);
}

}  // namespace zeb::midi
