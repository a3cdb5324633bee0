// The MIDI file reader and writer, the note-number pair and the drum kit's
// numbering: byte layouts by hand, malformed files by the byte where they go
// wrong, and every truncation and many corruptions of a file read cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "songs/language/columns.h"
#include "songs/language/midi_file.h"
#include "songs/language/midi_instruments.h"

namespace zeb::midi {
namespace midi_file_test {

using Bytes = std::vector<uint8_t>;

// Builds the 14-byte MThd chunk: the tag, the length 6 in four big-endian bytes, then format,
// track count and division as two big-endian bytes each. Format and track count fill only the low
// byte, so each must stay under 256. Header(0, 1, 96) ends 0,0, 0,1, 0,0x60.
Bytes Header(int format, int tracks, int division) {
  return {'M',
          'T',
          'h',
          'd',
          0,
          0,
          0,
          6,
          0,
          static_cast<uint8_t>(format),
          0,
          static_cast<uint8_t>(tracks),
          static_cast<uint8_t>(division >> 8),
          static_cast<uint8_t>(division)};
}

// Wraps a body in an MTrk chunk. Its four-byte length fills only the lower two bytes, so a body
// longer than 65535 bytes would have its length misstated.
Bytes Track(const Bytes& body) {
  Bytes t = {'M', 'T', 'r', 'k', 0, 0, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
  t.insert(t.end(), body.begin(), body.end());
  return t;
}

// One header declaring a single track at 96 ticks a quarter, then that track. The header takes
// bytes 0 to 13, the track tag 14 to 17 and its length 18 to 21, so a body starts at byte 22. The
// expected errors below count from that offset.
Bytes File(const Bytes& body, int format = 0) {
  Bytes f = Header(format, 1, 96);
  const Bytes t = Track(body);
  f.insert(f.end(), t.begin(), t.end());
  return f;
}

TEST(MidiFile, ReadsRunningStatusMetaEventsAndSkipsSysEx) {
  const Bytes body = {
      0x00, 0xFF, 0x03, 0x04, 'K',  'e',  'y',  's',  // track name
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,       // tempo 500,000
      0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7,             // SysEx, skipped
      0x00, 0x91, 60,   100,                          // note-on, channel 2
      0x81, 0x00, 64,   90,                           // running status, delta 128
      0x60, 60,   0,                                  // velocity 0: a note-off
      0x00, 0xC1, 33,                                 // program change: one data byte
      0x10, 0xFF, 0x2F, 0x00,                         // end of track at tick 240
      0x00, 0x90, 1,    1,                            // after the end: never read
  };
  // One MidiFile and error string per read; the assertions below look only at what this read
  // filled in.
  MidiFile file;
  std::string error;
  ASSERT_TRUE(ReadMidiFile(File(body), file, error)) << error;
  EXPECT_EQ(file.format, 0);
  EXPECT_EQ(file.ticksPerQuarter, 96);
  ASSERT_EQ(file.tracks.size(), 1u);
  const std::vector<MidiEvent>& e = file.tracks[0].events;
  // Six events, not nine: the SysEx is dropped and the end of track becomes endTick rather than an
  // event. The note after the end is never read.
  ASSERT_EQ(e.size(), 6u);
  EXPECT_TRUE(e[0].IsMeta(kMetaTrackName));
  EXPECT_EQ(e[0].data, "Keys");
  EXPECT_EQ(MicrosecondsPerQuarter(e[1]), 500000u);
  EXPECT_TRUE(e[2].IsNoteOn());
  // Status 0x91 carries channel 1 in its low nibble, because Channel counts from zero.
  EXPECT_EQ(e[2].Channel(), 1);
  // The delta 0x81 0x00 is a variable-length quantity: 1 × 128 + 0 = 128.
  EXPECT_EQ(e[3].tick, 128);
  EXPECT_EQ(e[3].data1, 64);
  EXPECT_TRUE(e[3].IsNoteOn());
  // 128 + 0x60 (96) = 224. A note-on of velocity 0 reads as a note-off.
  EXPECT_EQ(e[4].tick, 224);
  EXPECT_TRUE(e[4].IsNoteOff());
  EXPECT_TRUE(e[5].IsProgramChange());
  EXPECT_EQ(e[5].data1, 33);
  // 224 + 0x10 (16) = 240, so the end-of-track event's own delta counts toward the end.
  EXPECT_EQ(file.tracks[0].endTick, 240);
}

TEST(MidiFile, RefusesMalformedFilesAtTheByteWhereTheyGoWrong) {
  const Bytes note = {0x00, 0x90, 60, 100};
  struct Case {
    const char* what;
    Bytes file;
    const char* error;
  };
  Bytes badHeader = File(note);
  // Byte 7 is the low byte of the header's length, which is 6 in a good file.
  badHeader[7] = 5;
  Bytes twoTracksTypeZero = File(note);
  // Byte 11 is the low byte of the track count.
  twoTracksTypeZero[11] = 2;
  Bytes longChunk = File(note);
  // Byte 21 is the low byte of the track's length, while the body holds only 4 bytes.
  longChunk[21] = 200;
  Bytes missingTrack = File(note, 1);
  // Format 1 allows several tracks, so a count of 2 passes the header check. The file fails only
  // when the second track is not there.
  missingTrack[11] = 2;
  // Each expected message is a prefix of the error. Its byte is an offset from the start of the
  // file, where a body begins at 22.
  const Case cases[] = {
      {"no header", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "byte 0: not a standard MIDI file"},
      {"header cut",
       {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1},
       "byte 10: the file is cut short: it ends inside its header, which takes 14 bytes"},
      {"tag cut", {'M', 'T', 'h'}, "byte 0: not a standard MIDI file"},
      {"short header", badHeader, "byte 4: the header's length"},
      {"type 2", File(note, 2), "byte 8: format 2 is not read"},
      {"type 0 of two tracks", twoTracksTypeZero, "byte 10: a type 0 file holds one track"},
      {"SMPTE",
       [] {
         Bytes f = File({});
         // A division whose first byte has the top bit set stands, in the standard MIDI file
         // format, for SMPTE frames rather than ticks a quarter.
         f[12] = 0xE7, f[13] = 40;
         return f;
       }(),
       "byte 12: SMPTE time codes"},
      {"no ticks",
       [] {
         Bytes f = File({});
         // A division of zero ticks a quarter could time no event, so it is refused at its first
         // byte.
         f[12] = 0, f[13] = 0;
         return f;
       }(),
       "byte 12: 0 ticks per quarter note"},
      {"chunk past the end", longChunk, "byte 18: a chunk of 200 bytes, but only 4 follow"},
      {"a track missing", missingTrack, "byte 26: the file ends after 1 of 2 tracks"},
      {"data without status", File({0x00, 60, 100}), "byte 23: a data byte where an event's status belongs"},
      {"five-byte quantity", File({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}), "byte 22: a variable-length"},
      {"quantity cut", File({0x81}), "byte 22: the track ends inside a variable-length quantity"},
      {"message cut", File({0x00, 0x90, 60}), "byte 24: the track ends inside a channel message"},
      {"data byte 128", File({0x00, 0x90, 60, 0x80}), "byte 23: a channel message's data byte"},
      {"meta cut", File({0x00, 0xFF, 0x06, 0x09, 'a'}), "byte 26: the track ends inside a meta event"},
      {"SysEx cut", File({0x00, 0xF0, 0x05, 1}), "byte 25: the track ends inside a SysEx message"},
      {"tempo of two bytes", File({0x00, 0xFF, 0x51, 0x02, 1, 2}), "byte 23: a tempo event holds three bytes"},
      {"tempo 0", File({0x00, 0xFF, 0x51, 0x03, 0, 0, 0}), "byte 23: a tempo event"},
      {"short meter", File({0x00, 0xFF, 0x58, 0x01, 4}), "byte 23: a time signature"},
      {"system message", File({0x00, 0xF2, 1, 2}), "byte 23: status byte 242 belongs to no event"},
  };
  for (const Case& c : cases) {
    // Names the failing case in any message from this iteration.
    SCOPED_TRACE(c.what);
    MidiFile file;
    std::string error;
    EXPECT_FALSE(ReadMidiFile(c.file, file, error));
    // rfind from position 0 returns 0 only when the error starts with the expected text, so the
    // rest of each message may say more.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

// Builds two tracks: tempos and a marker in the first, and a named part of 40 note pairs in the
// second. The format is left unset, yet the read-back test expects 1.
MidiFile SampleFile() {
  MidiFile file;
  file.ticksPerQuarter = 480;
  file.tracks.resize(2);
  file.tracks[0].events = {TempoEvent(0, 500000), MetaEvent(0, kMetaMarker, "intro"), TempoEvent(1920, 428571)};
  // The end lies past the last tempo at 1920, so the end-of-track event carries a delta of its
  // own.
  file.tracks[0].endTick = 3840;
  MidiTrack& notes = file.tracks[1];
  notes.events.push_back(MetaEvent(0, kMetaTrackName, "lead"));
  for (int i = 0; i < 40; ++i) {
    // Note-offs as note-ons of velocity 0, which running status shortens.
    MidiEvent on, off;
    on.status = off.status = 0x92;
    on.data1 = off.data1 = static_cast<uint8_t>(40 + i);
    // Velocities run from 1 to 118 (1 + 3 × 39), and none is 0, so no note-on here reads as a
    // note-off.
    on.data2 = static_cast<uint8_t>(1 + 3 * i);
    on.tick = 120 * i;
    // A long delta takes a quantity of three bytes.
    off.tick = on.tick + (i == 7 ? 20000 : 100);
    notes.events.push_back(on);
    notes.events.push_back(off);
  }
  // 40000 lies after the last event at 20840.
  notes.endTick = 40000;
  return file;
}

TEST(MidiFile, WritesWhatItReadsBack) {
  const MidiFile written = SampleFile();
  const Bytes bytes = WriteMidiFile(written);
  MidiFile read;
  std::string error;
  // The writer's bytes must read without error before any field is compared.
  ASSERT_TRUE(ReadMidiFile(bytes, read, error)) << error;
  EXPECT_EQ(read.format, 1);
  EXPECT_EQ(read.ticksPerQuarter, 480);
  ASSERT_EQ(read.tracks.size(), 2u);
  for (size_t t = 0; t < 2; ++t) {
    std::vector<MidiEvent> expected = written.tracks[t].events;
    // The writer emits events in tick order. A stable sort keeps events that share a tick, such as
    // the tempo and the marker at 0, in the order they were given.
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    ASSERT_EQ(read.tracks[t].events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const MidiEvent &a = read.tracks[t].events[i], &b = expected[i];
      EXPECT_EQ(std::tie(a.tick, a.status, a.data1, a.data2, a.metaType, a.data),
                std::tie(b.tick, b.status, b.data1, b.data2, b.metaType, b.data))
          << "track " << t << " event " << i;
    }
    // endTick survives the round trip, so the gap from the last event to the end is written too.
    EXPECT_EQ(read.tracks[t].endTick, written.tracks[t].endTick);
  }
}

TEST(MidiFile, WritesRunningStatusAndEndsEveryTrack) {
  MidiFile file;
  file.tracks.resize(1);
  MidiEvent a, b;
  a.status = b.status = 0x90;
  a.data1 = 60, b.data1 = 62;
  a.data2 = b.data2 = 100;
  b.tick = 10;
  // a stays at tick 0 and b is at 10, listed out of order.
  file.tracks[0].events = {b, a};  // written in tick order
  file.tracks[0].endTick = 300;
  const Bytes bytes = WriteMidiFile(file);
  // Skips the 14-byte header and the 8-byte track head.
  const Bytes body(bytes.begin() + 22, bytes.end());
  // Worked: 0x0A is the delta 10, and 62 follows with no status byte because it repeats 0x90. The
  // end at 300 is a delta of 290 = 2 × 128 + 34, written as 0x82 0x22.
  EXPECT_EQ(body, (Bytes{0x00, 0x90, 60, 100, 0x0A, 62, 100, 0x82, 0x22, 0xFF, 0x2F, 0x00}));
}

// A file is untrusted: every prefix of a good file and thousands of single
// and double byte corruptions are read or refused, with the byte offset,
// and never read out of bounds (the sanitizers run this).
TEST(MidiFile, TruncatedAndCorruptedFilesGiveCleanErrors) {
  const Bytes good = WriteMidiFile(SampleFile());
  MidiFile file;
  std::string error;
  // Every prefix, from empty to one byte short, either reads or is refused with an error that
  // begins with its byte offset.
  for (size_t n = 0; n < good.size(); ++n) {
    const Bytes cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
    if (!ReadMidiFile(cut, file, error)) {
      EXPECT_EQ(error.rfind("byte ", 0), 0u) << n << ": " << error;
    }
  }
  // A fixed seed and a linear congruential step give the same corruptions on every run.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 20000; ++round) {
    Bytes bad = good;
    // Even rounds change one byte and odd rounds two. Each change draws a position, then a value
    // from the top 8 bits of the next state.
    for (int k = 0; k < 1 + round % 2; ++k) bad[next() % bad.size()] = static_cast<uint8_t>(next() >> 24);
    if (!ReadMidiFile(bad, file, error)) {
      EXPECT_EQ(error.rfind("byte ", 0), 0u) << error;
    }
  }
}

TEST(MidiNotes, NumbersAndNoteNamesMeetAtScientificPitch) {
  // The synth kind, whose note names sit an octave below its bytes.
  const uint8_t synth = *song::KindFromKeyword("synth");
  // MIDI numbers 12 to 127 are the named notes, 12 × (octave + 1) + semitone, so 60 is C-4 and 127
  // is G-9.
  const struct {
    int midi;
    const char* name;
  } cases[] = {{12, "C-0"}, {59, "B-3"}, {60, "C-4"}, {61, "C#4"}, {69, "A-4"}, {108, "C-8"}, {127, "G-9"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NoteNameOfMidi(c.midi), c.name);
    const auto byte = NoteByteOfMidi(synth, c.midi);
    ASSERT_TRUE(byte);
    // The synth's byte, named with the synth's own octave offset, gives back the same name as the
    // MIDI number.
    EXPECT_EQ(song::NoteName(*byte, song::NoteOctaveOf(synth)), c.name);
    EXPECT_EQ(MidiOfNoteByte(synth, *byte), c.midi);
  }
  // The synth's A-4 is the byte its sine plays at 440 Hz; the sampler's
  // names are its bytes'.
  EXPECT_EQ(NoteByteOfMidi(synth, 69), 0x5A);
  EXPECT_EQ(NoteByteOfMidi(*song::KindFromKeyword("sampler"), 69), 0x4A);
  EXPECT_FALSE(NoteByteOfMidi(synth, 11));  // below C-0
  EXPECT_FALSE(NoteByteOfMidi(synth, 128));
  // Byte 0 has no semitone and 255 is a note-off, so neither maps to a MIDI number.
  EXPECT_FALSE(MidiOfNoteByte(synth, 0));
  EXPECT_FALSE(MidiOfNoteByte(synth, 255));
  EXPECT_FALSE(MidiOfNoteByte(synth, *song::ParseNoteName("G#9", -1)));  // MIDI 128
  // Outside the names, the nearest octave that has one.
  EXPECT_EQ(NearestNoteName(5), "F-0");
  // MIDI 140 = 12 × 11 + 8 is G# of octave 10. G#9 would be 128, past MIDI, so the nearest named
  // G# is in octave 8.
  EXPECT_EQ(NearestNoteName(140), "G#8");
  // Every named note survives the path MIDI to byte to MIDI.
  for (int midi = 12; midi < 128; ++midi) EXPECT_EQ(MidiOfNoteByte(synth, *NoteByteOfMidi(synth, midi)), midi);
}

TEST(MidiNotes, EveryPercussionNoteHasOnePlaceInTheKit) {
  const uint8_t sampler = *song::KindFromKeyword("sampler");
  EXPECT_EQ(DrumSoundAt(DrumSlotOfNote(36)).name, std::string("kick"));
  EXPECT_EQ(DrumSoundAt(DrumSlotOfNote(42)).name, std::string("closedHat"));
  EXPECT_EQ(DrumSoundAt(DrumSlotOfNote(50)).name, std::string("tom"));
  // For every note from 24 up, its slot and the note the sampler plays for it lead back to the
  // same note, so no two notes share a slot and a played pitch.
  for (int note = 24; note < 128; ++note) {
    const int slot = DrumSlotOfNote(note);
    const auto played = NoteByteOfMidi(sampler, DrumPlayedNote(note));
    // Each played note must have a sampler byte, or the round trip below has nothing to read.
    ASSERT_TRUE(played) << note;
    EXPECT_EQ(DrumNoteOfHit(static_cast<uint8_t>(slot), *played), note);
  }
  // The reference plays the wave at C-4, its own rate.
  EXPECT_EQ(DrumNoteOfHit(0, *song::ParseNoteName("C-4")), 36);
  // A slot numbered kDrumSounds has no note.
  EXPECT_FALSE(DrumNoteOfHit(kDrumSounds, *song::ParseNoteName("C-4")));
}

}  // namespace midi_file_test
}  // namespace zeb::midi
