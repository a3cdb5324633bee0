/*
 * Converts between MIDI note numbers, the song language's note names and note bytes, and holds the
 * synth presets and drum kit that the MIDI import and export use. A name is a two-character pitch
 * class followed by an octave, with MIDI 12 as C-0; note bytes come from song::ParseNoteName and
 * are read back through song::NoteName, each at the octave of a machine type. Melodic programs
 * choose one of sixteen presets, one for each family of eight programs. A percussion note chooses
 * a kit slot and plays at its distance from that slot's reference note, measured from C-4;
 * DrumNoteOfHit turns a sampler's note byte back into that percussion note.
 */
#include "songs/language/midi_instruments.h"

#include <array>
#include <string_view>
#include <utility>

#include "songs/language/columns.h"

namespace zeb::midi {

namespace {

// Scientific pitch: MIDI 60 is C-4, so MIDI 12 is C-0, the lowest note with a
// name.
constexpr int kMidiOfC0 = 12;
// Pivot of the drum mapping: a hit on its sound's reference note plays the wave at C-4, that is at
// its own rate.
constexpr int kMidiOfC4 = 60;
// Every entry is exactly two characters, so MidiOfNoteByte can find a name's pitch class by its
// first two characters and read its octave from index 2.
constexpr std::array<std::string_view, 12> kPitchClasses = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                            "F#", "G-", "G#", "A-", "A#", "B-"};

}  // namespace

std::optional<std::string> NoteNameOfMidi(int midiNote) {
  // Only 12..127 have names; callers such as NearestNoteName raise lower notes by octaves
  // themselves.
  if (midiNote < kMidiOfC0 || midiNote > 127) return std::nullopt;
  // Example: 61 gives pitch class 61 % 12 = 1, "C#", and octave 61 / 12 - 1 = 4, so "C#4".
  return std::string(kPitchClasses[static_cast<size_t>(midiNote % 12)]) + std::to_string(midiNote / 12 - 1);
}

// Shifting by whole octaves keeps the pitch class; both loops leave the note in 12..127, so the
// dereference below always has a value.
std::string NearestNoteName(int midiNote) {
  while (midiNote < kMidiOfC0) midiNote += 12;
  while (midiNote > 127) midiNote -= 12;
  return *NoteNameOfMidi(midiNote);
}

std::optional<uint8_t> NoteByteOfMidi(uint8_t machineType, int midiNote) {
  const auto name = NoteNameOfMidi(midiNote);
  // Empty for a note with no name; otherwise whatever ParseNoteName makes of the name at this
  // machine type's octave.
  return name ? song::ParseNoteName(*name, song::NoteOctaveOf(machineType)) : std::nullopt;
}

std::optional<int> MidiOfNoteByte(uint8_t machineType, uint8_t noteByte) {
  const std::string name = song::NoteName(noteByte, song::NoteOctaveOf(machineType));
  int pitchClass = 0;
  // The loop ends at 12 when no pitch class matches the name's first two characters.
  while (pitchClass < 12 && kPitchClasses[static_cast<size_t>(pitchClass)] != std::string_view(name).substr(0, 2))
    ++pitchClass;
  // "off" and the bytes that name no note match no pitch class.
  if (pitchClass == 12) return std::nullopt;
  // Example: "A-3" gives (3 + 1) * 12 + 9 = 57.
  const int midi = (std::stoi(name.substr(2)) + 1) * 12 + pitchClass;
  // Names above G-9 have no MIDI number: "G#9" would give 10 * 12 + 8 = 128.
  if (midi > 127) return std::nullopt;
  return midi;
}

// --- Melodic instruments ----------------------------------------------------

namespace {

// One preset per General MIDI family of eight programs. Sines and triangles
// where the sound allows (they do not alias); saws under a low-pass where
// it needs their edge. Two unison copies weigh one copy between them. A
// triangle sounds an octave below its note's name (its period is two phase
// units), so each is transposed an octave more than the interval it plays.
constexpr SynthPreset kPresets[16] = {
    {"piano",
     "waveform0=triangle volume0=50% transpose0=+12st waveform1=sine volume1=20% transpose1=+12st ampAttack=0ms "
     "ampDecay=1.5s ampSustainLevel=25% ampRelease=300ms"},
    {"bells",
     "waveform0=sine volume0=50% waveform1=sine volume1=15% transpose1=+19st ampAttack=0ms ampDecay=800ms "
     "ampSustainLevel=10% ampRelease=600ms"},
    {"organ",
     "waveform0=sine volume0=35% waveform1=sine volume1=20% transpose1=+12st waveform2=sine volume2=15% "
     "transpose2=+19st ampAttack=10ms ampDecay=0ms ampSustainLevel=99% ampRelease=60ms"},
    {"guitar",
     "waveform0=saw volume0=40% filterType=lowpass cutoff=1.8kHz resonance=1q filterAttack=0ms filterDecay=300ms "
     "filterSustainLevel=20% envelopeDepth=2.5kHz ampAttack=0ms ampDecay=1.2s ampSustainLevel=15% ampRelease=150ms"},
    {"bass",
     "waveform0=saw volume0=35% waveform1=sine volume1=35% filterType=lowpass cutoff=900Hz resonance=1.5q "
     "ampAttack=0ms ampDecay=400ms ampSustainLevel=70% ampRelease=80ms"},
    {"strings",
     "unison=2 detune=1.5Hz spread=50% waveform0=saw volume0=30% filterType=lowpass cutoff=3.5kHz ampAttack=200ms "
     "ampDecay=300ms ampSustainLevel=90% ampRelease=500ms"},
    {"ensemble",
     "unison=2 detune=2Hz spread=40% waveform0=saw volume0=20% waveform1=triangle volume1=20% transpose1=+12st "
     "filterType=lowpass cutoff=3kHz ampAttack=150ms ampDecay=300ms ampSustainLevel=85% ampRelease=600ms"},
    {"brass",
     "waveform0=saw volume0=40% filterType=lowpass cutoff=1.2kHz resonance=1.2q filterAttack=60ms filterDecay=400ms "
     "filterSustainLevel=60% envelopeDepth=2.5kHz ampAttack=30ms ampDecay=200ms ampSustainLevel=80% "
     "ampRelease=150ms"},
    {"reed",
     "waveform0=square volume0=30% filterType=lowpass cutoff=2.2kHz resonance=1q ampAttack=20ms ampDecay=200ms "
     "ampSustainLevel=85% ampRelease=100ms"},
    {"pipe",
     "waveform0=sine volume0=45% waveform1=triangle volume1=10% transpose1=+24st ampAttack=40ms ampDecay=200ms "
     "ampSustainLevel=85% ampRelease=150ms"},
    {"lead",
     "waveform0=saw volume0=30% waveform1=square volume1=15% transpose1=+12st filterType=lowpass cutoff=4kHz "
     "resonance=1.5q ampAttack=0ms ampDecay=200ms ampSustainLevel=80% ampRelease=120ms"},
    {"pad",
     "unison=2 detune=1Hz spread=30% waveform0=triangle volume0=30% transpose0=+12st waveform1=saw volume1=10% "
     "transpose1=+12st filterType=lowpass cutoff=2kHz lfoRate=0.3Hz lfoDepth=800Hz ampAttack=600ms ampDecay=500ms "
     "ampSustainLevel=85% ampRelease=1.2s"},
    {"synthFx",
     "waveform0=triangle volume0=35% transpose0=+12st waveform1=sine volume1=20% transpose1=+7st filterType=bandpass "
     "cutoff=1.5kHz resonance=2q lfoRate=1.5Hz lfoDepth=1.2kHz ampAttack=80ms ampDecay=600ms ampSustainLevel=60% "
     "ampRelease=800ms"},
    {"ethnic",
     "waveform0=triangle volume0=45% transpose0=+12st waveform1=saw volume1=10% transpose1=+12st filterType=lowpass "
     "cutoff=3kHz ampAttack=0ms ampDecay=700ms ampSustainLevel=20% ampRelease=200ms"},
    {"percussive",
     "waveform0=sine volume0=55% waveform1=triangle volume1=15% transpose1=+36st ampAttack=0ms ampDecay=250ms "
     "ampSustainLevel=0% ampRelease=100ms"},
    {"effects",
     "waveform0=noise volume0=30% waveform1=sine volume1=20% filterType=bandpass cutoff=2kHz resonance=2q "
     "ampAttack=20ms ampDecay=400ms ampSustainLevel=50% ampRelease=400ms"},
};

// The drum kit, by slot. Reference notes are General MIDI's: 36 bass drum,
// 38 snare, 42 closed and 46 open hi-hat, 45 low tom, 49 crash, 51 ride,
// 39 hand clap; everything else is a short pitched hit tuned at 60.
constexpr DrumSound kDrumKit[kDrumSounds] = {
    {"kick", 36,
     "rate=22050 samples=6615 peak=90%\n"
     "tone start=150Hz end=48Hz sweep=35ms decay=280ms\n"
     "noise decay=8ms level=30% lowpass=5kHz"},
    {"snare", 38,
     "rate=22050 samples=5512 peak=90%\n"
     "tone start=240Hz end=180Hz sweep=15ms decay=120ms level=60%\n"
     "noise decay=170ms level=80% highpass=1200Hz lowpass=9kHz"},
    {"closedHat", 42,
     "rate=22050 samples=1764 peak=90%\n"
     "noise decay=45ms highpass=7kHz"},
    {"openHat", 46,
     "rate=22050 samples=8820 peak=90%\n"
     "noise decay=380ms highpass=6500Hz"},
    {"tom", 45,
     "rate=22050 samples=8820 peak=90%\n"
     "tone start=160Hz end=110Hz sweep=60ms decay=320ms\n"
     "noise decay=20ms level=20% lowpass=3kHz"},
    {"crash", 49,
     "rate=22050 samples=33075 peak=90%\n"
     "noise decay=1400ms highpass=4kHz\n"
     "noise decay=300ms level=40% highpass=2kHz lowpass=8kHz"},
    {"ride", 51,
     "rate=22050 samples=22050 peak=90%\n"
     "noise decay=900ms level=60% highpass=5kHz\n"
     "tone start=620Hz decay=700ms level=20%"},
    {"clap", 39,
     "rate=22050 samples=5512 peak=90%\n"
     "noise decay=140ms highpass=900Hz lowpass=5kHz\n"
     "noise decay=25ms level=60% highpass=900Hz"},
    {"perc", 60,
     "rate=22050 samples=3528 peak=90%\n"
     "tone start=800Hz end=600Hz sweep=10ms decay=120ms\n"
     "noise decay=30ms level=25% highpass=2kHz"},
};

// The kit's short pitched hit, slot 8, which every percussion note missing from kNoteSlots falls
// to.
constexpr int kPerc = 8;

}  // namespace

// Masking with 127 keeps the index within 0..15 for any int; example: program 33 gives 33 / 8 = 4,
// "bass".
const SynthPreset& PresetForProgram(int program) { return kPresets[(program & 127) / 8]; }

// There is no bounds check, so a slot must lie in 0..kDrumSounds - 1.
const DrumSound& DrumSoundAt(int slot) { return kDrumKit[slot]; }

// Several General MIDI notes share one slot: 35 and 36 both play the kick, and the toms 41 to 50
// play the one tom.
int DrumSlotOfNote(int midiNote) {
  // General MIDI's percussion notes by the sound of the kit that plays them.
  static constexpr std::pair<int, int> kNoteSlots[] = {
      {35, 0}, {36, 0}, {37, 1}, {38, 1}, {40, 1}, {42, 2}, {44, 2}, {46, 3}, {41, 4}, {43, 4}, {45, 4},
      {47, 4}, {48, 4}, {50, 4}, {49, 5}, {52, 5}, {55, 5}, {57, 5}, {51, 6}, {53, 6}, {59, 6}, {39, 7}};
  // A linear search over 22 pairs; each note appears at most once, so the first match is the only
  // one.
  for (const auto& [note, slot] : kNoteSlots)
    if (note == midiNote) return slot;
  return kPerc;
}

// Example: note 40 goes to slot 1, the snare with reference 38, and plays 60 + 40 - 38 = 62, two
// semitones above C-4; note 38 plays 60, the wave as recorded.
int DrumPlayedNote(int midiNote) { return kMidiOfC4 + midiNote - kDrumKit[DrumSlotOfNote(midiNote)].reference; }

// The inverse of DrumPlayedNote for a hit that sits in a known slot; it gives nothing for a slot
// outside the kit.
std::optional<int> DrumNoteOfHit(uint8_t slot, uint8_t noteByte) {
  if (slot >= kDrumSounds) return std::nullopt;
  const auto sampler = song::KindFromKeyword("sampler");
  // A byte that names no note, such as an off, stops here.
  const auto midi = MidiOfNoteByte(*sampler, noteByte);
  if (!midi) return std::nullopt;
  // Example: in slot 0 (reference 36), the byte for D-4 (MIDI 62) gives 36 + 62 - 60 = 38.
  const int note = kDrumKit[slot].reference + *midi - kMidiOfC4;
  // A reference far from C-4 can push the result outside MIDI's 0..127, and such hits are refused.
  if (note < 0 || note > 127) return std::nullopt;
  return note;
}

}  // namespace zeb::midi
