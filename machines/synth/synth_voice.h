// SynthVoice: plays one note at a time. Three oscillators of up to 32
// detuned unison copies are summed into a stereo pair with alternating pan
// weights, scaled by the amplitude envelope, and filtered per channel by a
// biquad whose cutoff the filter envelope and the LFO move on every sample.
#pragma once

#include <cstdint>

#include "dsp/constants.h"
#include "dsp/random.h"
#include "machines/synth/biquad_filter.h"
#include "machines/synth/envelope.h"

namespace zeb {

class SynthMachine;

enum Waveform : int { kOff = 0, kSine = 1, kSaw = 2, kSquare = 3, kNoise = 4, kTriangle = 5 };

constexpr int kOscillators = 3;

class SynthVoice {
 public:
  // Takes 96 draws from random for the start phases, interleaved by copy.
  SynthVoice(const SynthMachine& owner, RandomSource& random);

  // Maps the owner's 29 parameter bytes onto the fields below.
  void LoadParameters();
  // note: a note byte, or 255 for note-off (0 is never passed).
  void PlayNote(uint8_t note);
  // Adds frames stereo frames into buffer; false when idle or just gone idle.
  bool Render(float* buffer, int frames);
  bool IsIdle() const { return idle; }

  const SynthMachine* owner;
  SynthEnvelope ampEnvelope;
  SynthEnvelope filterEnvelope;
  SynthLfo lfo;
  float spread = 0;                // 0..1: 0 pans copies hard right/left alternately, 1 centres all
  int32_t unisonCount = 0;         // copies per oscillator, 0..32 (0 is silent)
  int32_t waveforms[kOscillators] = {};  // Waveform codes; above 5 act as Off
  int32_t filterType = 0;          // FilterType code; above 6 bypasses
  int32_t semitoneOffsets[kOscillators] = {};  // -128..127
  double phases[kOscillators][kMaxUnison] = {};  // one unit is one period of Sine, Saw and Square
  float volumes[kOscillators] = {};  // 0..1
  float cutoff = 0;                // Hz
  float envelopeDepth = 0;         // Hz added at filter-envelope value 1
  float resonance = 0;             // q, 0..10
  double detune = 0;               // phase units per sample between copy 0 and copy unisonCount
  float increments[kOscillators] = {};  // phase units per sample
  double glideSteps[kOscillators] = {};  // change of each increment per frame while gliding
  float lfoDepth = 0;              // Hz added at LFO value 1
  bool idle = true;
  int32_t glide = 0;               // glide length in units of 510 frames; 0: none
  int32_t glideRemaining = 0;      // frames
  BiquadFilter filterLeft;
  BiquadFilter filterRight;

 private:
  // Oscillator k's value times its volume for copies 0..copies - 1 (not Noise).
  void EvaluateOscillator(int k, int copies, float* out) const;

  RandomSource* random_;
  // The (type, cutoff, q) both filters' coefficients were computed for.
  int32_t coefficientsType_ = -1;
  uint32_t coefficientsCutoff_ = 0;
  uint32_t coefficientsQ_ = 0;
};

}  // namespace zeb
