// zeb import: a standard MIDI file as a song in the song language.
//
// Every track's notes on each channel become a machine: a synth whose preset
// follows the channel's General MIDI program family, its chords spread over
// the synth's tracks, or, for the percussion channel, a sampler playing a
// kit of recipe waves with each hit's velocity as its volume. Notes land on
// the nearest tick (a note shorter than a tick lasts one), the tempo map in
// the master's track, markers as sections; the rows are cut into a pattern
// per bar, bars that repeat sharing one.
#pragma once

#include <string>
#include <vector>

#include "songs/language/midi_file.h"

namespace zeb::midi {

struct ImportOptions {
  int ticksPerBeat = 4;  // the song's resolution: 4 is a sixteenth note
  std::string source;    // the file's name, for the song's first comment
  // Whether the gain into the master is measured by rendering the song (255
  // otherwise): the import's one costly step.
  bool measureGain = true;
};

struct ImportResult {
  std::string song;                   // the song's text
  std::vector<std::string> warnings;  // what the song could not keep as the file had it
};

// Fails with a message when the file cannot become a song: its notes run
// past what a machine's rows hold, or it has more parts than a module has
// machines. (A song may still be too large for the engine's memory, which
// its build says.)
bool ImportMidi(const MidiFile& file, const ImportOptions& options, ImportResult& result, std::string& error);

}  // namespace zeb::midi
