#include "machines/synth/synth_voice.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp/exact_math.h"
#include "machines/synth/synth_machine.h"

namespace zeb {

namespace {

using M = SynthMachine;

// p: the envelope's five bytes, attack, decay, sustain level, sustain time, release.
void LoadEnvelope(SynthEnvelope& envelope, const uint8_t* p) {
  envelope.attack = M::EnvelopeFrames(p[0]);
  envelope.decay = M::EnvelopeFrames(p[1]);
  envelope.sustainLevel = Store(M::Level(p[2]));
  envelope.sustainTime = M::SustainFrames(p[3]);
  envelope.release = M::EnvelopeFrames(p[4]);
}

}  // namespace

SynthVoice::SynthVoice(const SynthMachine& owner, RandomSource& random) : owner(&owner), random_(&random) {
  for (int j = 0; j < kMaxUnison; ++j)
    for (int k = 0; k < kOscillators; ++k) phases[k][j] = random.Unit();
}

void SynthVoice::LoadParameters() {
  const uint8_t* p = owner->parameters;
  // More than 32 copies do not fit the phase table: clamp.
  unisonCount = std::min<int32_t>(p[M::kUnison], kMaxUnison);
  for (int k = 0; k < kOscillators; ++k) {
    constexpr int kStride = M::kWaveform1 - M::kWaveform0;
    waveforms[k] = p[M::kWaveform0 + kStride * k];
    volumes[k] = Store(M::Level(p[M::kVolume0 + kStride * k]));
    semitoneOffsets[k] = M::Semitones(p[M::kTranspose0 + kStride * k]);
  }
  detune = M::DetunePerFrame(p[M::kDetune]);
  filterType = p[M::kFilterType];
  cutoff = Store(M::CutoffHz(p[M::kCutoff]));
  resonance = Store(M::Resonance(p[M::kResonance]));
  LoadEnvelope(ampEnvelope, p + M::kAmpAttack);
  LoadEnvelope(filterEnvelope, p + M::kFilterAttack);
  envelopeDepth = Store(M::CutoffOffsetHz(p[M::kEnvelopeDepth]));
  lfo.SetRate(p[M::kLfoRate]);
  lfoDepth = Store(M::CutoffOffsetHz(p[M::kLfoDepth]));
  glide = p[M::kGlide];
  spread = Store(M::Level(p[M::kSpread]));
}

void SynthVoice::PlayNote(uint8_t note) {
  if (note == 255) {
    ampEnvelope.Release();
    filterEnvelope.Release();
    return;
  }
  filterLeft.Reset();
  filterRight.Reset();
  coefficientsType_ = -1;  // the reset cleared the coefficients too
  const int base = 12 * (note >> 4) + (note & 15);
  float target[kOscillators];
  for (int k = 0; k < kOscillators; ++k) {
    // Transposed notes outside the table's 16 octaves are clamped into it.
    const int n = std::clamp(base + semitoneOffsets[k], 0, 191);
    const int index = 16 * (n / 12) + n % 12;
    target[k] = Store(static_cast<double>(owner->pitchTable[index]) / 2.0 / kSampleRate);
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
  glideRemaining = M::GlideFrames(glide);
  for (int k = 0; k < kOscillators; ++k)
    glideSteps[k] = (static_cast<double>(target[k]) - static_cast<double>(increments[k])) / glideRemaining;
  idle = false;
  ampEnvelope.HoldSustain();
  filterEnvelope.HoldSustain();
}

namespace {

// fmod(y, 1.0) and fmod(y, 2.0) without the library call: for every finite y
// both differences below are exact, so the results equal fmod's bit for bit
// (but for the sign of a zero result, which no waveform can tell apart).
inline double FractionOfOne(double y) { return y - std::trunc(y); }
inline double RemainderOfTwo(double y) { return y - 2.0 * std::trunc(y * 0.5); }

}  // namespace

void SynthVoice::EvaluateOscillator(int k, int copies, float* out) const {
  const double volume = volumes[k];
  const double* phase = phases[k];
  switch (waveforms[k]) {
    case kSine:
      // 3.14 in single precision, not pi: the sine runs 0.05 % flat.
      for (int j = 0; j < copies; ++j) out[j] = Store(ExactSin(2.0 * static_cast<double>(3.1400001f) * phase[j]) * volume);
      break;
    case kSaw:
      for (int j = 0; j < copies; ++j)
        out[j] = Store((FractionOfOne(static_cast<float>(phase[j])) - 0.5) * volume);
      break;
    case kSquare:
      for (int j = 0; j < copies; ++j)
        out[j] = Store((FractionOfOne(static_cast<float>(phase[j])) < 0.5 ? 1.0 : -1.0) * volume);
      break;
    case kNoise:
      break;  // drawn beforehand, in the order the copies take them
    case kTriangle:
      for (int j = 0; j < copies; ++j) {
        const double a = RemainderOfTwo(static_cast<float>(phase[j]));
        const double t = a <= 1.0 ? a : 2.0 - a;
        out[j] = Store((t - 0.5) * 2.0 * volume);
      }
      break;
    default:  // Off, and codes above 5
      for (int j = 0; j < copies; ++j) out[j] = 0.0f;
      break;
  }
}

bool SynthVoice::Render(float* buffer, int frames) {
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
  bool noise[kOscillators];
  bool anyNoise = false;
  for (int k = 0; k < kOscillators; ++k) anyNoise |= noise[k] = waveforms[k] == kNoise;
  // Copy j runs j x detune / copies faster than copy 0; fixed within a call.
  double offsets[kMaxUnison];
  for (int j = 0; j < copies; ++j) offsets[j] = j * detune / copies;
  float o[kOscillators][kMaxUnison];

  for (int f = 0; f < frames; ++f) {
    float wL = Store(static_cast<double>(spread) / 2.0);
    float wR = Store(1.0 - static_cast<double>(spread) / 2.0);
    const double m = lfo.Step();
    const double e1 = ampEnvelope.Step();
    const double e2 = filterEnvelope.Step();
    // The shared generator is drawn copy by copy, oscillator 0 before 1 before 2.
    if (anyNoise)
      for (int j = 0; j < copies; ++j)
        for (int k = 0; k < kOscillators; ++k)
          if (noise[k]) o[k][j] = Store((random_->Next() / 16383.5 - 1.0) * static_cast<double>(volumes[k]));
    for (int k = 0; k < kOscillators; ++k) EvaluateOscillator(k, copies, o[k]);
    float sumL = 0.0f, sumR = 0.0f;
    for (int j = 0; j < copies; ++j) {
      const float mix = Store((static_cast<double>(o[0][j]) + o[1][j] + o[2][j]) / 3.0);
      if ((copies & 1) && j == copies - 1) wL = wR = 0.5f;  // an odd count centres its last copy
      sumL = Store(static_cast<double>(sumL) + static_cast<double>(mix) * wL);
      sumR = Store(static_cast<double>(sumR) + static_cast<double>(mix) * wR);
      wL = Store(1.0 - wL);
      wR = Store(1.0 - wR);
    }
    for (int k = 0; k < kOscillators; ++k) {
      const double increment = increments[k];
      for (int j = 0; j < copies; ++j) phases[k][j] = increment + offsets[j] + phases[k][j];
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
      // Both channels share type, cutoff and q: one coefficient computation
      // serves both, and none is needed while all three stay the same.
      if (filterType != coefficientsType_ || std::bit_cast<uint32_t>(fc) != coefficientsCutoff_ ||
          std::bit_cast<uint32_t>(resonance) != coefficientsQ_) {
        const BiquadCoefficients c = BiquadCoefficients::Compute(filterType, fc, resonance);
        filterLeft.SetCoefficients(c);
        filterRight.SetCoefficients(c);
        coefficientsType_ = filterType;
        coefficientsCutoff_ = std::bit_cast<uint32_t>(fc);
        coefficientsQ_ = std::bit_cast<uint32_t>(resonance);
      }
      yL = filterLeft.Process(xL);
      yR = filterRight.Process(xR);
    }
    buffer[2 * f] = Store(static_cast<double>(buffer[2 * f]) + static_cast<double>(yL));
    buffer[2 * f + 1] = Store(static_cast<double>(buffer[2 * f + 1]) + static_cast<double>(yR));
    if (glideRemaining > 0) {
      for (int k = 0; k < kOscillators; ++k) increments[k] = Store(static_cast<double>(increments[k]) + glideSteps[k]);
      glideRemaining -= 1;
    }
  }
  return true;
}

}  // namespace zeb
