// zeb export: a module's notes as a standard MIDI file of type 1.
//
// The first track holds the tempo map (each tempo is the one the render
// keeps: a beat of whole-frame ticks), a 4/4 time signature (zeb's bars are
// four beats) and the sections as markers. Every synth and sampler follows
// as a track named after its machine: the notes of all its tracks, a synth's
// each lasting to the next event of its track, a sampler's to its track's
// note-off or, as a one-shot wave, for one tick. Samplers play on the
// percussion channel, their hits numbered as the import's drum kit numbers
// them, with the volume byte as velocity; synths take the other channels in
// turn at velocity 100.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "engine/validate.h"
#include "songs/language/midi_file.h"

namespace zeb::midi {

// What the MIDI file's ticks are made of: the song's ticks per beat times
// the whole number that comes nearest this many per quarter note.
inline constexpr int kStandardTicksPerQuarter = 480;

struct ExportSource {
  std::span<const uint8_t> module;        // valid
  const ModuleFacts* facts = nullptr;     // its validation's
  std::vector<std::string> machineNames;  // by index; empty for a module file
  std::map<std::string, int64_t> sections;
};

// Fails with a message for a song whose ticks the file cannot hold.
bool ExportMidi(const ExportSource& source, MidiFile& file, std::vector<std::string>& warnings, std::string& error);

}  // namespace zeb::midi
