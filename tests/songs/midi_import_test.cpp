// The import's reading of notes, on files built in memory: which note-off
// ends which note, and where a note that never ends stops.
#include <gtest/gtest.h>

#include <string>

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
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_EQ(result.warnings[0], "1 note never ends in the file: held to the end of its track");
}

}  // namespace midi_import_test
}  // namespace zeb::midi
