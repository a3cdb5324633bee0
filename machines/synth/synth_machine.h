// SynthMachine: the polyphonic subtractive synthesizer. Up to ten tracks,
// each playing its notes through a pair of voices; 29 global parameters set
// the sound of every voice alike.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/pitch_table.h"
#include "dsp/tables.h"
#include "engine/machine.h"
#include "engine/machine_kind.h"
#include "machines/synth/synth_voice.h"

namespace zeb {

class SynthMachine final : public Machine {
 public:
  static constexpr int kParameterCount = 29;
  static constexpr int kRowStride = kParameterCount + kMaxTracks;  // a note column for every track there can be

  // Parameter columns; each track's note column follows at kNotes + track.
  enum Column : int {
    kUnison = 0,
    kWaveform0,
    kVolume0,
    kTranspose0,
    kWaveform1,
    kVolume1,
    kTranspose1,
    kWaveform2,
    kVolume2,
    kTranspose2,
    kDetune,
    kFilterType,
    kCutoff,
    kResonance,
    kAmpAttack,
    kAmpDecay,
    kAmpSustainLevel,
    kAmpSustainTime,
    kAmpRelease,
    kFilterAttack,
    kFilterDecay,
    kFilterSustainLevel,
    kFilterSustainTime,
    kFilterRelease,
    kEnvelopeDepth,
    kLfoRate,
    kLfoDepth,
    kGlide,
    kSpread,
    kNotes,
  };

  // What the parameter bytes stand for. The voices decode with these, and
  // the song language's units are built on them.
  static double Level(int byte) { return ByteLevel(byte); }  // volumes, sustain levels, spread: 0..1
  static int Semitones(int byte) { return byte - 128; }      // transpositions
  // Phase units per frame between copy 0 and copy unisonCount (0.0002 as a float).
  static double DetunePerFrame(int byte) { return byte / 255.0 * static_cast<double>(0.0002f); }
  static double CutoffHz(int byte) {
    const double share = Store(byte / 255.0);
    return share * share * kNyquistHz;
  }
  static double Resonance(int byte) { return byte / 255.0 * 10.0; }               // the filters' q
  static int32_t EnvelopeFrames(int byte) { return byte * (kSampleRate / 100); }  // attack, decay, release: 10 ms steps
  static int32_t SustainFrames(int byte) { return byte * (kSampleRate / 10); }    // sustain time: 100 ms steps
  // Cutoff added at envelope or LFO value 1: byte 128 gives +86.47 Hz, not 0.
  static double CutoffOffsetHz(int byte) { return byte / 255.0 * kSampleRate - kNyquistHz; }
  // A glide unit is a fixed 510 frames (11.56 ms), not a round time.
  static constexpr int32_t kGlideUnitFrames = 510;
  static int32_t GlideFrames(int byte) { return byte * kGlideUnitFrames; }
  // The pitch table's entry for a note byte moved by `semitones`, clamped
  // into the table's sixteen octaves, as a voice picks it.
  static int PitchIndex(int note, int semitones) {
    const int n = std::clamp(12 * (note >> 4) + (note & 15) + semitones, 0, 191);
    return 16 * (n / 12) + n % 12;
  }
  // The fundamental an oscillator of this waveform (Waveform, synth_voice.h)
  // sounds a note at: its phase advances by the table's frequency / 2 / rate
  // per frame, so sine, saw and square sound an octave below the table, and
  // the triangle, whose period is two phase units, two octaves below.
  static double SoundingHz(int note, int semitones, int waveform) {
    const double table = PitchTableEntry(PitchIndex(note, semitones));
    return table / 2.0 / (waveform == kTriangle ? 2.0 : 1.0);
  }

  // pattern: 29 + trackCount columns of rows bytes each; the voices take
  // their start phases from dsp.random, and Noise oscillators draw from it.
  // The machine cannot be copied or moved: its voices point back at it.
  SynthMachine(int32_t rows, const uint8_t* pattern, int trackCount, DspContext& dsp);

  void ApplyRow() override;
  bool ProcessBlock(float* buffer, int frames) override;
  std::unique_ptr<MachineState> SaveState() const override;
  void RestoreState(const MachineState& saved) override;

  // Random draws the next ProcessBlock of `frames` takes: the Noise copies
  // of the voices that sound in it.
  uint64_t RandomDraws(int frames) const;
  // The next ProcessBlock draws from a copy of the sequence starting here,
  // and leaves the shared sequence alone.
  void SetRandomStart(const RandomSource& start) {
    blockRandom_ = start;
    ownRandom_ = true;
  }

  uint8_t parameters[kParameterCount] = {};  // all 0 until a row sets them
  uint8_t notes[kMaxTracks] = {};            // per track: 0 empty, else the last event not yet consumed
  int32_t trackCount = 0;                    // 0..10
  std::vector<SynthVoice> voices;            // 2t and 2t + 1 play track t
  PitchTable pitchTable;
  RowTable rows;

 private:
  void DispatchNotes();

  RandomSource& random_;  // the engine's shared sequence
  RandomSource blockRandom_;
  bool ownRandom_ = false;
  // Working memory of rendering: allocated with the machine, never while rendering.
  std::unique_ptr<VoiceScratch> scratch_ = std::make_unique<VoiceScratch>();
  std::unique_ptr<VoiceBlock[]> blocks_ = std::make_unique<VoiceBlock[]>(kMaxVoices);
};

// The synth's type code in a module.
inline constexpr uint8_t kSynth = 20;
extern const MachineKind kSynthKind;

}  // namespace zeb
