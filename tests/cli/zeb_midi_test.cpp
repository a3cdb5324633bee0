// zeb import and zeb export against an independent MIDI implementation:
// files written by Python's mido become songs that build, exports are read
// back by mido, and a file taken through both keeps its notes and tempos.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "engine/tempo_map.h"
#include "tests/fixtures.h"

namespace zeb {
namespace zeb_midi_test {

using test::Zeb;

// Debian's Python, which has Debian's mido: the python3 on PATH may be another.
constexpr const char* kPython = "/usr/bin/python3";

// Writes the test's MIDI files. PPQ 96, so 24 file ticks make a song tick at
// four ticks per beat. "grid" leaves out the one note off the grid.
constexpr const char* kWriter = R"(import sys, mido
kind, path = sys.argv[1], sys.argv[2]
def put(track, timed):
    timed.sort(key=lambda m: (m[0], m[1]))
    now = 0
    for tick, _, message in timed:
        message.time = tick - now
        now = tick
        track.append(message)
def notes(name, channel, program, events):
    t = mido.MidiTrack()
    t.append(mido.MetaMessage('track_name', name=name, time=0))
    timed = [] if program is None else [(0, 0, mido.Message('program_change', channel=channel, program=program))]
    for start, end, note, velocity in events:
        timed.append((start, 2, mido.Message('note_on', channel=channel, note=note, velocity=velocity)))
        timed.append((end, 1, mido.Message('note_off', channel=channel, note=note, velocity=0)))
    put(t, timed)
    return t
bar = 384
if kind == 'type0':
    f = mido.MidiFile(type=0, ticks_per_beat=96)
    t = notes('Groove', 0, 81, [(0, 96, 69, 100)])
    extra = notes('', 9, None, [(0, 12, 36, 110), (192, 204, 38, 90)])
    merged = mido.merge_tracks([t, extra])
    f.tracks.append(merged)
    f.save(path)
    sys.exit(0)
if kind in ('crowd', 'late'):
    f = mido.MidiFile(type=1, ticks_per_beat=96)
    if kind == 'crowd':
        events = [(0, 384, 48 + n, 100) for n in range(11)] + [(96, 192, 60, 100)]
    else:
        events = [(96 * 300, 96 * 301, 60, 100)]
    f.tracks.append(notes('Cluster', 0, 0, events))
    f.tracks[-1].append(mido.Message('program_change', channel=0, program=40, time=0))
    f.save(path)
    sys.exit(0)
f = mido.MidiFile(type=1, ticks_per_beat=96)
c = mido.MidiTrack()
put(c, [(0, 0, mido.MetaMessage('track_name', name='Song')),
        (0, 0, mido.MetaMessage('set_tempo', tempo=500000)),
        (0, 0, mido.MetaMessage('time_signature', numerator=3, denominator=4)),
        (0, 0, mido.MetaMessage('marker', text='Intro')),
        (2 * bar, 0, mido.MetaMessage('set_tempo', tempo=428571)),
        (2 * bar, 0, mido.MetaMessage('marker', text='Drop!'))])
f.tracks.append(c)
keys = []
for b in (0, bar):
    keys += [(b, b + 192, n, 80) for n in (60, 64, 67)] + [(b + 96, b + 288, 72, 70)]
if kind != 'grid':
    keys.append((2 * bar + 300, 2 * bar + 303, 74, 60))
else:
    keys.append((2 * bar + 312, 2 * bar + 336, 74, 60))
f.tracks.append(notes('Keys', 0, 4, keys))
held = 72 if kind == 'grid' else 84
f.tracks.append(notes('Bass', 1, 38, [(b + 96 * i, b + 96 * i + held, (36, 43, 41, 38)[i], 100)
                                      for b in (0, bar, 2 * bar) for i in range(4)]))
hits = [(96 * i, 96 * i + 12, 42, 60) for i in range(8)]
hits += [(0, 12, 36, 120), (192, 204, 38, 100), (288, 300, 50, 90), (2 * bar, 2 * bar + 12, 49, 127)]
f.tracks.append(notes('Drums', 9, None, hits))
f.save(path)
)";

// Prints what a MIDI file holds, one fact a line: its resolution, tempos,
// markers, and every note with its track, channel, pitch, velocity, start
// and end in ticks and in seconds.
constexpr const char* kReader = R"(import sys, mido
f = mido.MidiFile(sys.argv[1])
print('ppq', f.ticks_per_beat)
tempos = []
for track in f.tracks:
    now = 0
    for m in track:
        now += m.time
        if m.type == 'set_tempo':
            tempos.append((now, m.tempo))
tempos.sort()
def seconds(tick):
    total, at, tempo = 0.0, 0, 500000
    for t, value in tempos:
        if t > tick:
            break
        total += (t - at) * tempo / 1e6 / f.ticks_per_beat
        at, tempo = t, value
    return total + (tick - at) * tempo / 1e6 / f.ticks_per_beat
for tick, tempo in tempos:
    print('tempo', tick, tempo)
for track in f.tracks:
    now = 0
    open_notes = {}
    for m in track:
        now += m.time
        if m.type == 'marker':
            print('marker', now, m.text)
        elif m.type == 'note_on' and m.velocity > 0:
            open_notes.setdefault((m.channel, m.note), []).append((now, m.velocity))
        elif m.type in ('note_on', 'note_off'):
            start, velocity = open_notes[(m.channel, m.note)].pop(0)
            print('note', track.name or '-', m.channel, m.note, velocity, start, now,
                  '%.9f' % seconds(start), '%.9f' % seconds(now))
)";

struct MidiNote {
  std::string track;
  int channel = 0, pitch = 0, velocity = 0;
  int64_t start = 0, end = 0;
  double startSeconds = 0, endSeconds = 0;
};

struct MidiFacts {
  int ppq = 0;
  std::vector<std::pair<int64_t, int>> tempos;
  std::vector<std::pair<int64_t, std::string>> markers;
  std::vector<MidiNote> notes;
};

std::string Script(const std::string& dir, const char* name, const char* text) {
  const std::string path = dir + "/" + name;
  test::WriteFile(path, std::vector<uint8_t>(text, text + std::strlen(text)));
  return path;
}

std::string WriteMidi(const std::string& dir, const std::string& kind) {
  const std::string path = dir + "/" + kind + ".mid";
  std::string out;
  EXPECT_EQ(
      test::RunCommand(
          std::string(kPython) + " " + Script(dir, "writer.py", kWriter) + " " + kind + " " + path + " 2>&1", &out),
      0)
      << "mido writes the test's files (scripts/install-deps.sh installs python3-mido): " << out;
  return path;
}

MidiFacts ReadMidi(const std::string& dir, const std::string& path) {
  std::string out;
  EXPECT_EQ(
      test::RunCommand(std::string(kPython) + " " + Script(dir, "reader.py", kReader) + " " + path + " 2>&1", &out), 0)
      << out;
  MidiFacts facts;
  std::istringstream lines(out);
  for (std::string word; lines >> word;) {
    if (word == "ppq") {
      lines >> facts.ppq;
    } else if (word == "tempo") {
      int64_t tick;
      int tempo;
      lines >> tick >> tempo;
      facts.tempos.push_back({tick, tempo});
    } else if (word == "marker") {
      int64_t tick;
      std::string text;
      lines >> tick >> text;
      facts.markers.push_back({tick, text});
    } else if (word == "note") {
      MidiNote n;
      lines >> n.track >> n.channel >> n.pitch >> n.velocity >> n.start >> n.end >> n.startSeconds >> n.endSeconds;
      facts.notes.push_back(n);
    }
  }
  return facts;
}

std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = test::ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

TEST(ZebMidi, ImportsAMidoFileIntoASongThatBuilds) {
  const std::string dir = test::TempDir();
  const std::string mid = WriteMidi(dir, "song");
  std::string out;
  ASSERT_EQ(Zeb("import " + mid + " -o " + dir + "/song.song", &out), 0) << out;
  // The keys' velocities alone are lost: the bass plays at 100, the drums
  // keep theirs.
  EXPECT_EQ(out,
            "zeb import: warning: keys: a synth has no velocity: the velocities of 9 notes (60 to 80) are not kept; "
            "each plays at the synth's level, and export gives it 100\n");
  const std::string song = ReadText(dir + "/song.song");
  // The tempo map, the markers as sections, the meter noted.
  EXPECT_NE(song.find("# The file's time signature is 3/4 from tick 0; zeb's bars are four beats.\n"
                      "tempo 120\nticksPerBeat 4\nlength 48\nsection intro 0\nsection drop 32\n"),
            std::string::npos)
      << song;
  EXPECT_NE(song.find("master\n  rows 33\n  set ticksPerBeat=4 beatsPerMinute=120\n  at 32 beatsPerMinute=140\n"),
            std::string::npos)
      << song;
  // The chord and the melody over it on four tracks; bar 2 repeats bar 1;
  // the short note off the grid lands on the nearest tick and lasts one.
  EXPECT_NE(song.find("synth keys  # track 1, channel 1, program 4 (piano)\n  tracks 4\n"), std::string::npos) << song;
  EXPECT_NE(song.find("  pattern bar1 16\n"
                      "    columns  note  note.1  note.2  note.3\n"
                      "    0        C-4   E-4     G-4\n"
                      "    4        .     .       .       C-5\n"
                      "    8        off   off     off\n"
                      "    12       .     .       .       off\n"
                      "  pattern bar3 16\n"
                      "    columns  note\n"
                      "    13       D-5\n"
                      "    14       off\n"
                      "  play intro bar1*2\n"
                      "  play drop bar3\n"),
            std::string::npos)
      << song;
  EXPECT_NE(song.find("synth bass  # track 2, channel 2, program 38 (bass)\n"), std::string::npos) << song;
  // A section begins a play line of its own.
  EXPECT_NE(song.find("  play intro bar1*2\n  play drop bar1\n"), std::string::npos) << song;
  // The drum channel: a sampler with the kit's sounds, a track per sound
  // played, the velocity as volume; the tom (50) five semitones over 45.
  EXPECT_NE(song.find("sampler drums  # track 3, channel 10: General MIDI percussion\n  tracks 5\n"), std::string::npos)
      << song;
  for (const char* wave : {"wave 0 kick recipe", "wave 1 snare recipe", "wave 2 closedHat recipe", "wave 4 tom recipe",
                           "wave 5 crash recipe", "wave 8 perc recipe"})
    EXPECT_NE(song.find(wave), std::string::npos) << wave;
  EXPECT_NE(song.find("    columns  note  wave  volume  note.1  wave.1  volume.1  note.2  wave.2     volume.2  note.3  "
                      "wave.3  volume.3\n"
                      "    0        C-4   kick  120     .       .       .         C-4     closedHat  60\n"),
            std::string::npos)
      << song;
  EXPECT_NE(song.find("    12       .     .     .       .       .       .         C-4     closedHat  60        F-4     "
                      "tom     90\n"),
            std::string::npos)
      << song;
  EXPECT_NE(song.find("\nkeys -> master "), std::string::npos);
  EXPECT_NE(song.find("\ndrums -> master "), std::string::npos);
  // It builds, and its measured gain keeps the mix from clipping.
  ASSERT_EQ(Zeb("render " + dir + "/song.song -o " + dir + "/song.wav", &out), 0) << out;
  EXPECT_NE(out.find("nothing clipped"), std::string::npos) << out;

  // A type 0 file: one track, each channel its own machine.
  const std::string type0 = WriteMidi(dir, "type0");
  ASSERT_EQ(Zeb("import " + type0 + " -o " + dir + "/type0.song", &out), 0) << out;
  const std::string groove = ReadText(dir + "/type0.song");
  EXPECT_NE(groove.find("synth grooveLead  # track 0, channel 1, program 81 (lead)\n"), std::string::npos) << groove;
  EXPECT_NE(groove.find("sampler grooveDrums  # track 0, channel 10"), std::string::npos) << groove;
  EXPECT_EQ(Zeb("build " + dir + "/type0.song -o " + dir + "/type0.zeb", &out), 0) << out;
}

TEST(ZebMidi, SaysWhatItCouldNotKeep) {
  const std::string dir = test::TempDir();
  const std::string mid = WriteMidi(dir, "crowd");
  std::string out;
  ASSERT_EQ(Zeb("import " + mid + " -o " + dir + "/crowd.song", &out), 0) << out;
  EXPECT_EQ(out,
            "zeb import: warning: cluster: program changes after the first note are not followed; it keeps the "
            "sound of program 0\n"
            "zeb import: warning: cluster: 1 note cut short where more than ten sounded at once (the first at bar 1)\n"
            "zeb import: warning: cluster: 1 note left out where more than ten started on one tick (the first at "
            "bar 1)\n");
  const std::string song = ReadText(dir + "/crowd.song");
  EXPECT_NE(song.find("  tracks 10\n"), std::string::npos) << song;
  // Ten start together; the note a beat later ends the first of them.
  EXPECT_NE(song.find("    0        C-3   C#3     D-3     D#3     E-3     F-3     F#3     G-3     G#3     A-3\n"
                      "    4        C-4\n"
                      "    8        off\n"),
            std::string::npos)
      << song;
}

TEST(ZebMidi, ExportedNotesTempoMapAndMarkersReadBackInMido) {
  const std::string dir = test::TempDir();
  const std::string mid = WriteMidi(dir, "song");
  std::string out;
  ASSERT_EQ(Zeb("import " + mid + " -o " + dir + "/song.song", &out), 0) << out;
  ASSERT_EQ(Zeb("build " + dir + "/song.song -o " + dir + "/song.zeb", &out), 0) << out;
  ASSERT_EQ(Zeb("export " + dir + "/song.song -o " + dir + "/back.mid", &out), 0) << out;
  const MidiFacts back = ReadMidi(dir, dir + "/back.mid");
  ASSERT_EQ(back.ppq, 480);
  // The render's tempos: a tick of 120 beats per minute at four ticks per
  // beat is 5,512 whole frames, a beat 22,048 frames, 499,955 us.
  EXPECT_EQ(back.tempos, (std::vector<std::pair<int64_t, int>>{{0, 499955}, {3840, 428571}}));
  EXPECT_EQ(back.markers, (std::vector<std::pair<int64_t, std::string>>{{0, "intro"}, {3840, "drop"}}));
  // Each note starts and ends on its tick, in the file's ticks and in the
  // seconds of the render.
  const std::vector<uint8_t> module = test::ReadFile(dir + "/song.zeb");
  const TempoMap map(module);
  ASSERT_EQ(back.notes.size(), 8u + 1 + 12 + 12);
  std::map<std::string, int> perTrack;
  for (const MidiNote& n : back.notes) {
    SCOPED_TRACE(n.track + " " + std::to_string(n.pitch) + " at " + std::to_string(n.start));
    ++perTrack[n.track];
    EXPECT_EQ(n.start % 120, 0);
    EXPECT_EQ(n.end % 120, 0);
    EXPECT_NEAR(n.startSeconds, static_cast<double>(map.FrameOf(n.start / 120)) / 44100, 1e-5);
    EXPECT_NEAR(n.endSeconds, static_cast<double>(map.FrameOf(n.end / 120)) / 44100, 1e-5);
    EXPECT_EQ(n.channel, n.track == "keys" ? 0 : n.track == "bass" ? 1 : 9);
  }
  EXPECT_EQ(perTrack, (std::map<std::string, int>{{"keys", 9}, {"bass", 12}, {"drums", 12}}));
  // The short note: tick 45 to 46.
  const auto shortNote =
      std::find_if(back.notes.begin(), back.notes.end(), [](const MidiNote& n) { return n.pitch == 74; });
  ASSERT_NE(shortNote, back.notes.end());
  EXPECT_EQ(std::make_pair(shortNote->start, shortNote->end), std::make_pair(int64_t{45 * 120}, int64_t{46 * 120}));
}

// Notes on the song's grid come back from import and export as they were:
// pitch, start and end (a drum hit's end aside: a one-shot lasts a tick),
// channel, a drum hit's velocity, and every tempo to the beat per minute.
TEST(ZebMidi, ImportThenExportKeepsEveryNoteAndTempo) {
  const std::string dir = test::TempDir();
  const std::string mid = WriteMidi(dir, "grid");
  std::string out;
  ASSERT_EQ(Zeb("import " + mid + " -o " + dir + "/grid.song", &out), 0) << out;
  ASSERT_EQ(Zeb("export " + dir + "/grid.song -o " + dir + "/back.mid", &out), 0) << out;
  const MidiFacts original = ReadMidi(dir, mid), back = ReadMidi(dir, dir + "/back.mid");
  auto notes = [](const MidiFacts& f) {
    std::multiset<std::tuple<int, int, int64_t, int64_t, int>> set;
    for (const MidiNote& n : f.notes) {
      const bool drum = n.channel == 9;
      // In beats of 480 ticks, whatever the file's resolution.
      const int64_t start = n.start * 480 / f.ppq, end = drum ? 0 : n.end * 480 / f.ppq;
      set.insert({n.channel, n.pitch, start, end, drum ? n.velocity : 0});
    }
    return set;
  };
  EXPECT_EQ(notes(back), notes(original));
  auto tempos = [](const MidiFacts& f) {
    std::vector<std::pair<int64_t, long>> list;
    for (const auto& [tick, tempo] : f.tempos) list.push_back({tick * 480 / f.ppq, std::lround(60e6 / tempo)});
    return list;
  };
  EXPECT_EQ(tempos(back), tempos(original));
}

// The MIDI file's name goes into the song's first comment: a newline in it
// would end the comment and make the rest of the name song lines (here a
// 'length' that builds), and an ESC would reach the terminal of whoever
// reads the song. The name is written escaped, and the song is the same as
// that of the file under a plain name, but for it.
TEST(ZebMidi, TheFilesNameCannotWriteTheSong) {
  const std::string dir = test::TempDir();
  const std::string mid = WriteMidi(dir, "song");
  std::string out;
  ASSERT_EQ(Zeb("import " + mid + " -o " + dir + "/plain.song", &out), 0) << out;
  const std::string plain = ReadText(dir + "/plain.song");
  const std::string rest = plain.substr(plain.find(" (type "));
  const std::pair<std::string, std::string> names[] = {
      {"a\nb.mid", "a\\nb.mid"},
      {"x\nlength 8 #.mid", "x\\nlength 8 #.mid"},
      {"c\r\nsynth d\x1b[2J.mid", "c\\r\\nsynth d\\x1b[2J.mid"},
  };
  for (const auto& [name, shown] : names) {
    SCOPED_TRACE(shown);
    std::filesystem::copy_file(mid, dir + "/" + name);
    ASSERT_EQ(Zeb("import '" + dir + "/" + name + "' -o " + dir + "/named.song -f", &out), 0) << out;
    EXPECT_EQ(ReadText(dir + "/named.song"), "# Imported by zeb import from " + shown + rest);
  }
  std::filesystem::remove_all(dir);
}

TEST(ZebMidi, RefusesWhatItCannotReadAndWritesNothingThen) {
  const std::string dir = test::TempDir();
  const std::string mid = WriteMidi(dir, "song");
  std::vector<uint8_t> bytes = test::ReadFile(mid);
  bytes.resize(bytes.size() - 5);
  test::WriteFile(dir + "/cut.mid", bytes);
  std::string out;
  EXPECT_EQ(Zeb("import " + dir + "/cut.mid -o " + dir + "/cut.song", &out), 1);
  EXPECT_EQ(out.rfind("zeb import: " + dir + "/cut.mid: byte ", 0), 0u) << out;
  EXPECT_FALSE(std::filesystem::exists(dir + "/cut.song"));
  EXPECT_EQ(Zeb("import " + dir + "/none.mid -o " + dir + "/none.song", &out), 1);
  EXPECT_EQ(out.rfind("zeb import: cannot open " + dir + "/none.mid", 0), 0u) << out;

  ASSERT_EQ(Zeb("import " + mid + " -o " + dir + "/song.song", &out), 0) << out;
  EXPECT_EQ(Zeb("import " + mid + " -o " + dir + "/song.song", &out), 3) << out;
  EXPECT_NE(out.find("exists"), std::string::npos) << out;
  EXPECT_EQ(Zeb("import " + mid + " -o " + dir + "/song.song -f --ticks-per-beat 2", &out), 0) << out;
  EXPECT_NE(ReadText(dir + "/song.song").find("ticksPerBeat 2\n"), std::string::npos);
  EXPECT_EQ(Zeb("import " + mid + " -o " + dir + "/x.song --ticks-per-beat 0", &out), 2) << out;
  EXPECT_EQ(Zeb("import " + mid + " -o " + mid + " -f", &out), 3) << out;

  // Notes past what a machine's rows hold ask for a coarser grid.
  const std::string late = WriteMidi(dir, "late");
  EXPECT_EQ(Zeb("import " + late + " -o " + dir + "/late.song --ticks-per-beat 255", &out), 1) << out;
  EXPECT_NE(out.find("past the 65280 rows a machine holds here; a smaller --ticks-per-beat fits more"),
            std::string::npos)
      << out;
  EXPECT_EQ(Zeb("import " + late + " -o " + dir + "/late.song", &out), 0) << out;
  ASSERT_EQ(Zeb("export " + dir + "/song.song -o " + dir + "/out.mid", &out), 0) << out;
  EXPECT_EQ(Zeb("export " + dir + "/song.song -o " + dir + "/out.mid", &out), 3) << out;
  test::WriteFile(dir + "/bad.song", std::vector<uint8_t>{'t', 'e', 'm', 'p', 'o', '\n'});
  EXPECT_EQ(Zeb("export " + dir + "/bad.song -o " + dir + "/bad.mid", &out), 1) << out;
  EXPECT_EQ(out.rfind("zeb export: " + dir + "/bad.song:1:1: ", 0), 0u) << out;
  EXPECT_FALSE(std::filesystem::exists(dir + "/bad.mid"));
}

}  // namespace zeb_midi_test
}  // namespace zeb
