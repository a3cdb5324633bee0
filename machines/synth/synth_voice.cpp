#include "machines/synth/synth_voice.h"

#include <algorithm>
#include <cmath>

#include "machines/synth/synth_machine.h"

namespace zeb {

namespace {

// byte / 255 x 44100 - 22050: byte 128 gives +86.47 Hz, not 0.
float DepthHz(uint8_t byte) { return Store(byte / 255.0 * 44100.0 - 22050.0); }

void LoadEnvelope(SynthEnvelope& envelope, const uint8_t* p) {
  envelope.attack = p[0] * 441;
  envelope.decay = p[1] * 441;
  envelope.sustainLevel = Store(p[2] / 255.0);
  envelope.sustainTime = p[3] * 4410;
  envelope.release = p[4] * 441;
}

}  // namespace

SynthVoice::SynthVoice(const SynthMachine& owner, RandomSource& random) : owner(&owner), random_(&random) {
  for (int j = 0; j < kMaxUnison; ++j)
    for (int k = 0; k < kOscillators; ++k) phases[k][j] = random.Unit();
}

void SynthVoice::LoadParameters() {
  const uint8_t* p = owner->parameters;
  // More than 32 copies do not fit the phase table: clamp.
  unisonCount = std::min<int32_t>(p[0], kMaxUnison);
  for (int k = 0; k < kOscillators; ++k) {
    waveforms[k] = p[1 + 3 * k];
    volumes[k] = Store(p[2 + 3 * k] / 255.0);
    semitoneOffsets[k] = p[3 + 3 * k] - 128;
  }
  detune = p[10] / 255.0 * static_cast<double>(0.0002f);
  filterType = p[11];
  const double cutoffShare = Store(p[12] / 255.0);
  cutoff = Store(cutoffShare * cutoffShare * 22050.0);
  resonance = Store(p[13] / 255.0 * 10.0);
  LoadEnvelope(ampEnvelope, p + 14);
  LoadEnvelope(filterEnvelope, p + 19);
  envelopeDepth = DepthHz(p[24]);
  lfo.SetRate(p[25]);
  lfoDepth = DepthHz(p[26]);
  glide = p[27];
  spread = Store(p[28] / 255.0);
}

void SynthVoice::PlayNote(uint8_t note) {
  if (note == 255) {
    ampEnvelope.Release();
    filterEnvelope.Release();
    return;
  }
  filterLeft.Reset();
  filterRight.Reset();
  const int base = 12 * (note >> 4) + (note & 15);
  float target[kOscillators];
  for (int k = 0; k < kOscillators; ++k) {
    // Transposed notes outside the table's 16 octaves are clamped into it.
    const int n = std::clamp(base + semitoneOffsets[k], 0, 191);
    const int index = 16 * (n / 12) + n % 12;
    target[k] = Store(static_cast<double>(owner->pitchTable[index]) / 2.0 / 44100.0);
  }
  if (glide == 0 || ampEnvelope.IsFinished()) {
    for (int k = 0; k < kOscillators; ++k) {
      increments[k] = target[k];
      glideSteps[k] = 0.0;
    }
    glideRemaining = 0;
    idle = false;
    ampEnvelope.Start();
    filterEnvelope.Start();
    return;
  }
  glideRemaining = glide * 510;
  for (int k = 0; k < kOscillators; ++k)
    glideSteps[k] = (static_cast<double>(target[k]) - static_cast<double>(increments[k])) / glideRemaining;
  idle = false;
  ampEnvelope.HoldSustain();
  filterEnvelope.HoldSustain();
}

double SynthVoice::OscillatorValue(int waveform, double phase) {
  switch (waveform) {
    case kSine:
      // 3.14 in single precision, not pi: the sine runs 0.05 % flat.
      return std::sin(2.0 * static_cast<double>(3.1400001f) * phase);
    case kSaw:
      return std::fmod(static_cast<double>(static_cast<float>(phase)), 1.0) - 0.5;
    case kSquare:
      return std::fmod(static_cast<double>(static_cast<float>(phase)), 1.0) < 0.5 ? 1.0 : -1.0;
    case kNoise:
      return random_->Next() / 16383.5 - 1.0;
    case kTriangle: {
      const double a = std::fmod(static_cast<double>(static_cast<float>(phase)), 2.0);
      const double t = a <= 1.0 ? a : 2.0 - a;
      return (t - 0.5) * 2.0;
    }
    default:
      return 0.0;  // Off, and codes above 5
  }
}

bool SynthVoice::Render(float* buffer, int frames, float amplitude) {
  if (idle) {
    lfo.Skip(frames);
    return false;
  }
  // The only place a finished voice falls idle: once per call.
  if (ampEnvelope.IsFinished()) {
    lfo.Skip(frames);
    idle = true;
    return false;
  }
  const int copies = unisonCount;
  const bool filtered = Filters(filterType);
  for (int f = 0; f < frames; ++f) {
    float wL = Store(static_cast<double>(spread) / 2.0);
    float wR = Store(1.0 - static_cast<double>(spread) / 2.0);
    const double m = lfo.Step();
    const double e1 = ampEnvelope.Step();
    const double e2 = filterEnvelope.Step();
    float sumL = 0.0f, sumR = 0.0f;
    for (int j = 0; j < copies; ++j) {
      float o[kOscillators];
      for (int k = 0; k < kOscillators; ++k)
        o[k] = Store(OscillatorValue(waveforms[k], phases[k][j]) * static_cast<double>(volumes[k]));
      const float mix = Store((static_cast<double>(o[0]) + o[1] + o[2]) / 3.0);
      if ((copies & 1) && j == copies - 1) wL = wR = 0.5f;  // an odd count centres its last copy
      sumL = Store(static_cast<double>(sumL) + static_cast<double>(mix) * wL);
      sumR = Store(static_cast<double>(sumR) + static_cast<double>(mix) * wR);
      const double d = j * detune / copies;
      for (int k = 0; k < kOscillators; ++k) phases[k][j] = static_cast<double>(increments[k]) + d + phases[k][j];
      wL = Store(1.0 - wL);
      wR = Store(1.0 - wR);
    }
    if (copies > 0) {  // no copies: silence, not 0 / 0
      sumL = Store(static_cast<double>(sumL) / copies);
      sumR = Store(static_cast<double>(sumR) / copies);
    }
    float fc = Store(e2 * static_cast<double>(envelopeDepth) + static_cast<double>(cutoff) +
                     m * static_cast<double>(lfoDepth));
    if (fc >= 22000.0f) fc = 22000.0f;
    if (fc <= 10.0f || std::isnan(fc)) fc = 10.0f;
    const float xL = Store(static_cast<double>(sumL) * e1);
    const float xR = Store(static_cast<double>(sumR) * e1);
    float yL = xL, yR = xR;
    if (filtered) {
      // Both channels share type, cutoff and q: one coefficient computation serves both.
      const BiquadCoefficients c = BiquadCoefficients::Compute(filterType, fc, resonance);
      filterLeft.SetCoefficients(c);
      filterRight.SetCoefficients(c);
      yL = filterLeft.Process(xL);
      yR = filterRight.Process(xR);
    }
    buffer[2 * f] = Store(static_cast<double>(buffer[2 * f]) + static_cast<double>(yL) * amplitude);
    buffer[2 * f + 1] = Store(static_cast<double>(buffer[2 * f + 1]) + static_cast<double>(yR) * amplitude);
    if (glideRemaining > 0) {
      for (int k = 0; k < kOscillators; ++k) increments[k] = Store(static_cast<double>(increments[k]) + glideSteps[k]);
      glideRemaining -= 1;
    }
  }
  return true;
}

}  // namespace zeb
