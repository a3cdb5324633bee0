// The three layers of the drum synthesizer. Each is a plain record of 32-bit
// floats with small per-frame methods; the DrumMachine triggers them, asks
// each for its sample and then advances all three.
//
// Every envelope runs from position 0 at the trigger to 1.0 at its end, one
// step per frame, and takes its shape from the shared curve tables; a layer
// sounds while its amplitude position is at most 1.0. Intermediates are
// carried in double precision and rounded to float exactly where a value is
// stored: the output is defined to the bit.
#pragma once

#include <cstdint>
#include <limits>

#include "dsp/constants.h"
#include "dsp/tables.h"

namespace zeb {

// Seconds an envelope with length byte L lasts: L / 256.
inline double EnvelopeSeconds(int length) { return length / 256.0; }

// Per-frame step of an envelope with length byte L: it ends after L / 256
// seconds. L = 0 is a division by zero whose IEEE result, +infinity, the
// sound relies on (the envelope is over after one frame); it is written out
// so that no compiler or sanitizer has to agree on it.
inline float EnvelopeStep(uint8_t length) {
  if (length == 0) return std::numeric_limits<float>::infinity();
  return Store(256.0 / length / kSampleRate);
}

// Level of a layer from its trigger byte: 1..254 (255 is "no change").
inline double TriggerLevel(int trigger) { return trigger / 255.0; }
// Share of the sine in the BlendLayer: byte / 256, so the noise never drops out.
inline double ToneShare(int byte) { return byte / 256.0; }

// Phase increment for frequency f: f / 2 / 44100 cycles per frame, so the
// sines sound an octave below the computed frequency.
inline float AdvancePhase(float phase, float frequency) {
  return Store(static_cast<double>(phase) + static_cast<double>(frequency) / 2.0 / kSampleRate);
}

// Shape the amplitude envelope gives a signal value x.
inline float Shape(double envelope, float x, float level) {
  return Store(static_cast<double>(Store(envelope * x)) * level);
}

// Noise from the shared table, centred: -1..1.
inline float CentredNoise(NoiseTable& noise) { return Store((static_cast<double>(noise.Next()) - 0.5) * 2.0); }

// What the two pitched layers share: a sine whose phase follows the
// frequency the machine computes from the pitch envelope, and both envelopes.
struct PitchedLayer {
  float level = 0;          // 0..1
  float phase = 0;          // cycles, never wrapped
  float pitchPosition = 0;  // 0 at the trigger, 1.0 at the end of the pitch envelope
  float pitchStep = 0;      // per frame
  float ampPosition = 0;    // 0 at the trigger, 1.0 at the end of the amplitude envelope
  float ampStep = 0;        // per frame

  void Trigger(uint8_t trigger, uint8_t pitchLength, uint8_t ampLength) {
    level = Store(TriggerLevel(trigger));
    phase = 0;
    pitchPosition = 0;
    ampPosition = 0;
    pitchStep = EnvelopeStep(pitchLength);
    ampStep = EnvelopeStep(ampLength);
  }

  bool Sounding() const { return ampPosition <= 1.0f; }

  float Sine(const DspContext& dsp) const { return Store(dsp.waves.Lookup(phase, kSineTable)); }

  // frequency: Hz, as computed (the sine sounds at half of it).
  void Advance(float frequency) {
    pitchPosition = Store(static_cast<double>(pitchPosition) + pitchStep);
    ampPosition = Store(static_cast<double>(ampPosition) + ampStep);
    phase = AdvancePhase(phase, frequency);
  }
};

// A sine sweeping along its pitch envelope towards the base frequency.
struct ToneLayer : PitchedLayer {
  float Sample(const DspContext& dsp, uint32_t ampWeight) const {
    return Shape(dsp.curves.Lookup(ampPosition, ampWeight), Sine(dsp), level);
  }
};

// Noise and a sine blended by toneShare; the sine's frequency falls to 0 Hz
// along its pitch envelope.
struct BlendLayer : PitchedLayer {
  float toneShare = 0;  // share of the sine, 0..255/256; the noise never drops out entirely

  void Trigger(uint8_t trigger, uint8_t share, uint8_t pitchLength, uint8_t ampLength) {
    PitchedLayer::Trigger(trigger, pitchLength, ampLength);
    toneShare = Store(ToneShare(share));
  }

  // Reads one noise value.
  float Sample(DspContext& dsp, uint32_t ampWeight) const {
    const float n = CentredNoise(dsp.noise);
    const float o = Sine(dsp);
    const float m = Store((1.0 - toneShare) * n + static_cast<double>(toneShare) * o);
    return Shape(dsp.curves.Lookup(ampPosition, ampWeight), m, level);
  }
};

// Plain noise under an amplitude envelope.
struct NoiseLayer {
  float level = 0;        // 0..1
  float ampPosition = 0;  // 0 at the trigger, 1.0 at the end of the amplitude envelope
  float ampStep = 0;      // per frame

  void Trigger(uint8_t trigger, uint8_t ampLength) {
    level = Store(TriggerLevel(trigger));
    ampPosition = 0;
    ampStep = EnvelopeStep(ampLength);
  }

  bool Sounding() const { return ampPosition <= 1.0f; }

  // Reads one noise value.
  float Sample(DspContext& dsp, uint32_t ampWeight) const {
    const float n = CentredNoise(dsp.noise);
    return Shape(dsp.curves.Lookup(ampPosition, ampWeight), n, level);
  }

  void Advance() { ampPosition = Store(static_cast<double>(ampPosition) + ampStep); }
};

}  // namespace zeb
