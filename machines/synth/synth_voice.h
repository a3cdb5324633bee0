// SynthVoice: plays one note at a time. Three oscillators of up to 32
// detuned unison copies are summed into a stereo pair with alternating pan
// weights, scaled by the amplitude envelope, and filtered per channel by a
// biquad whose cutoff the filter envelope and the LFO move on every sample.
//
// Rendering runs in blocks of up to kVoiceBlockFrames frames, control first,
// audio second: every frame's LFO, envelope, glide and cutoff values, then the
// filter coefficients of the whole block (sine and cosine as vectors), then
// the oscillators across copies and frames, then the parts that must stay in
// order: the pan sums copy by copy, the filter recursion frame by frame, the
// accumulation voice by voice. Every rounding and the order of every float
// operation are those of a frame-by-frame loop; only the loops are arranged
// so that the vector units and the out-of-order core have work side by side.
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
// Frames a voice prepares at a time: its scratch stays in the first-level cache.
constexpr int kVoiceBlockFrames = 64;

// What one voice hands from its sources to its filters and on to the
// machine's buffer, for one block.
struct VoiceBlock {
  float left[kVoiceBlockFrames];  // before the filters, then after them
  float right[kVoiceBlockFrames];
  // The filter coefficients of each frame, when filtered.
  float b0[kVoiceBlockFrames], b1[kVoiceBlockFrames], b2[kVoiceBlockFrames];
  float a1[kVoiceBlockFrames], a2[kVoiceBlockFrames];
  bool filtered = false;

  BiquadCoefficients Coefficients(int f) const { return {b0[f], b1[f], b2[f], a1[f], a2[f]}; }
  void SetCoefficients(int f, const BiquadCoefficients& c) {
    b0[f] = c.b0, b1[f] = c.b1, b2[f] = c.b2, a1[f] = c.a1, a2[f] = c.a2;
  }
};

// Working memory of a voice's sources, shared by the voices of a machine in turn.
struct VoiceScratch {
  double lfoPhase[kVoiceBlockFrames];
  double lfoSine[kVoiceBlockFrames];
  float lfo[kVoiceBlockFrames];
  float ampLevel[kVoiceBlockFrames];
  float cutoff[kVoiceBlockFrames];
  float increments[kOscillators][kVoiceBlockFrames];
  // Each oscillator's phases, frame-major: frame f, copy j at f x copies + j.
  double phases[kOscillators][kVoiceBlockFrames * kMaxUnison];
  double sines[kVoiceBlockFrames * kMaxUnison];
  float values[kOscillators][kVoiceBlockFrames * kMaxUnison];
  float mix[kVoiceBlockFrames * kMaxUnison];
  // The frames whose coefficients are computed, compacted: their cutoffs,
  // then their coefficients.
  int coefficientFrames[kVoiceBlockFrames];
  float coefficientCutoffs[kVoiceBlockFrames];
  double angleSines[kVoiceBlockFrames];
  double angleCosines[kVoiceBlockFrames];
  float b0[kVoiceBlockFrames], b1[kVoiceBlockFrames], b2[kVoiceBlockFrames];
  float a1[kVoiceBlockFrames], a2[kVoiceBlockFrames];
};

class SynthVoice {
 public:
  // Takes 96 draws from random for the start phases, interleaved by copy.
  SynthVoice(const SynthMachine& owner, RandomSource& random);

  // Maps the owner's 29 parameter bytes onto the fields below.
  void LoadParameters();
  // note: a note byte, or 255 for note-off (0 is never passed).
  void PlayNote(uint8_t note);
  bool IsIdle() const { return idle; }
  // After a copy from another machine's voice: the machine and the shared
  // sequence this voice now belongs to.
  void Rebind(const SynthMachine& machine, RandomSource& random) {
    owner = &machine;
    random_ = &random;
  }

  // Rendering in steps, for a machine that renders its voices side by side.
  // StartRender makes the one idle test of a call (a voice falls idle only
  // here) and returns whether the voice sounds in the call's frames.
  bool StartRender(int frames);
  // Whether the next StartRender finds the voice sounding.
  bool WillSound() const { return !idle && !ampEnvelope.IsFinished(); }
  // The next `frames` (1 to kVoiceBlockFrames) of a sounding voice, up to
  // its filters: the amplitude-shaped pair and the filter coefficients.
  void RenderSources(int frames, VoiceScratch& scratch, VoiceBlock& block);
  // Draws the Noise oscillators take in `frames` frames.
  uint64_t NoiseDraws(int frames) const;
  // Sets where this voice's Noise draws of the call begin in the shared sequence.
  void SetNoiseSource(const RandomSource& start) { noise_ = start; }
  // Adds a block's filtered pair into the machine's buffer.
  static void AddBlock(const VoiceBlock& block, float* buffer, int frames);

  const SynthMachine* owner;
  SynthEnvelope ampEnvelope;
  SynthEnvelope filterEnvelope;
  SynthLfo lfo;
  float spread = 0;                              // 0..1: 0 pans copies hard right/left alternately, 1 centres all
  int32_t unisonCount = 0;                       // copies per oscillator, 0..32 (0 is silent)
  int32_t waveforms[kOscillators] = {};          // Waveform codes; above 5 act as Off
  int32_t filterType = 0;                        // FilterType code; above 6 bypasses
  int32_t semitoneOffsets[kOscillators] = {};    // -128..127
  double phases[kOscillators][kMaxUnison] = {};  // one unit is one period of Sine, Saw and Square
  float volumes[kOscillators] = {};              // 0..1
  float cutoff = 0;                              // Hz
  float envelopeDepth = 0;                       // Hz added at filter-envelope value 1
  float resonance = 0;                           // q, 0..10
  double detune = 0;                             // phase units per sample between copy 0 and copy unisonCount
  float increments[kOscillators] = {};           // phase units per sample
  double glideSteps[kOscillators] = {};          // change of each increment per frame while gliding
  float lfoDepth = 0;                            // Hz added at LFO value 1
  bool idle = true;
  int32_t glide = 0;           // glide length in units of 510 frames; 0: none
  int32_t glideRemaining = 0;  // frames
  BiquadFilter filterLeft;
  BiquadFilter filterRight;

 private:
  void StepControls(int frames, VoiceScratch& scratch);
  void EvaluateOscillators(int frames, VoiceScratch& scratch);
  void SumCopies(int frames, VoiceScratch& scratch, VoiceBlock& block) const;
  void ComputeCoefficients(int frames, VoiceScratch& scratch, VoiceBlock& block);

  RandomSource* random_;  // the shared sequence
  RandomSource noise_;    // this call's draws: a copy of the sequence where they begin
  // The (type, cutoff, q) both filters' coefficients were computed for.
  int32_t coefficientsType_ = -1;
  uint32_t coefficientsCutoff_ = 0;
  uint32_t coefficientsQ_ = 0;
  BiquadCoefficients coefficients_;
};

// Runs the filters of `count` sounding voices over their blocks of `frames`
// frames side by side (their recursions are independent), replacing each
// block's pair by its filtered pair.
void FilterVoices(SynthVoice* const* voices, VoiceBlock* const* blocks, int count, int frames);

}  // namespace zeb
