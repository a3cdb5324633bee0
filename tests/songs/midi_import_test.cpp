// The import's reading of notes, on files built in memory: which note-off
// ends which note, and where a note that never ends stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "songs/language/midi_import.h"

namespace zeb::midi {
namespace midi_import_test {

MidiEvent Note(int64_t tick, int pitch, int velocity, uint8_t status = 0x90) {
  MidiEvent e;
  e.tick = tick;
  e.status = status;
  e.data1 = static_cast<uint8_t>(pitch);
  e.data2 = static_cast<uint8_t>(velocity);
  return e;
}

std::string Import(const MidiFile& file, ImportResult& result) {
  ImportOptions options;
  options.measureGain = false;
  std::string error;
  EXPECT_TRUE(ImportMidi(file, options, result, error)) << error;
  return result.song;
}

// Two notes of one pitch that overlap end first-on, first-off, as the
// standard reads them, whichever kind of note-off ends them; a note left
// open ends with its track.
TEST(MidiImport, NoteOffsEndTheEarliestNoteOfTheirPitch) {
  MidiFile file;
  file.ticksPerQuarter = 96;
  file.tracks.resize(1);
  file.tracks[0].events = {Note(0, 60, 100), Note(48, 60, 90), Note(96, 60, 0), Note(144, 60, 0, 0x80),
                           Note(192, 67, 80)};
  file.tracks[0].endTick = 288;
  ImportResult result;
  const std::string song = Import(file, result);
  EXPECT_NE(song.find("    columns  note  note.1\n"
                      "    0        C-4\n"
                      "    2        .     C-4\n"
                      "    4        off\n"
                      "    6        .     off\n"
                      "    8        G-4\n"
                      "    12       off\n"),
            std::string::npos)
      << song;
  ASSERT_EQ(result.warnings.size(), 2u);
  EXPECT_EQ(result.warnings[0], "1 note never ends in the file: held to the end of its track");
  EXPECT_EQ(result.warnings[1],
            "piano: a synth has no velocity: the velocities of 3 notes (80 to 100) are not kept; each plays at the "
            "synth's level, and export gives it 100");
}

// A synth keeps no velocity: a part whose notes had any but the one export
// writes is warned of once, with its count and range; drums keep theirs as
// volume, and a part all at 100 loses nothing.
TEST(MidiImport, SaysOnceAPartWhoseVelocitiesASynthCannotKeep) {
  struct Case {
    const char* what;
    int channel;
    std::vector<int> velocities;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"a bass line at 70 to 110",
       0,
       {70, 110, 90, 85},
       {"piano: a synth has no velocity: the velocities of 4 notes (70 to 110) are not kept; each plays at the "
        "synth's level, and export gives it 100"}},
      {"one velocity throughout",
       0,
       {64, 64},
       {"piano: a synth has no velocity: the velocities of 2 notes (64) are not kept; each plays at the synth's "
        "level, and export gives it 100"}},
      {"every note at 100", 0, {100, 100, 100}, {}},
      {"drums, whose velocity is their volume", 9, {70, 110, 90}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MidiFile file;
    file.ticksPerQuarter = 96;
    file.tracks.resize(1);
    const uint8_t on = static_cast<uint8_t>(0x90 | c.channel);
    for (size_t i = 0; i < c.velocities.size(); ++i) {
      const int64_t start = 96 * static_cast<int64_t>(i);
      file.tracks[0].events.push_back(Note(start, 36, c.velocities[i], on));
      file.tracks[0].events.push_back(Note(start + 48, 36, 0, on));
    }
    file.tracks[0].endTick = 96 * static_cast<int64_t>(c.velocities.size());
    ImportResult result;
    Import(file, result);
    EXPECT_EQ(result.warnings, c.warnings);
  }
}

}  // namespace midi_import_test
}  // namespace zeb::midi
