// What General MIDI names and zeb plays: note numbers as note bytes, program
// families as synth presets, and the percussion channel's drums as sampler
// waves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zeb::midi {

// --- Note numbers -----------------------------------------------------------

// MIDI note numbers are the song language's note names by scientific pitch
// (60 is "C-4", 69 "A-4") for every machine: a number's name is fixed, and
// the language turns names into a machine's note bytes. The name of a number
// (nullopt below C-0, MIDI 12, or above 127), the nearest named note moved by
// octaves, and the pair between numbers and a machine type's note bytes,
// which alone ask the language (ParseNoteName, NoteName): every conversion
// goes through these.
std::optional<std::string> NoteNameOfMidi(int midiNote);
std::string NearestNoteName(int midiNote);
std::optional<uint8_t> NoteByteOfMidi(uint8_t machineType, int midiNote);
std::optional<int> MidiOfNoteByte(uint8_t machineType, uint8_t noteByte);

// --- Melodic instruments ----------------------------------------------------

// A synth's sound for a General MIDI program's family: a name for the
// machine ("bass") and the synth's 'set' cells, as a song writes them.
struct SynthPreset {
  const char* family;
  const char* settings;
};
const SynthPreset& PresetForProgram(int program);
// A synth's rows hold no velocity: export gives each of its notes this one,
// and the import warns of a part whose notes had others.
inline constexpr int kSynthVelocity = 100;

// --- Percussion -------------------------------------------------------------

// A drum sound of the sampler that plays the percussion channel. Slot N of
// the kit holds sound N; a hit on General MIDI note n of the sound's family
// plays its wave at C-4 moved by (n - reference) semitones, so every
// percussion note has exactly one place in the kit and comes back from it.
struct DrumSound {
  const char* name;    // the wave's name in the song
  int reference;       // the General MIDI note that plays the wave at its own rate
  const char* recipe;  // the wave statement's settings and its tone and noise lines
};
inline constexpr int kDrumSounds = 9;
const DrumSound& DrumSoundAt(int slot);
// The slot of the sound a General MIDI percussion note plays, and the note
// (a MIDI number) at which that sound's wave plays it.
int DrumSlotOfNote(int midiNote);
int DrumPlayedNote(int midiNote);
// The percussion note a sampler hit stands for: the wave's reference moved
// by the note's distance from C-4; nullopt for a slot of no sound or a note
// with no number.
std::optional<int> DrumNoteOfHit(uint8_t slot, uint8_t noteByte);

}  // namespace zeb::midi
