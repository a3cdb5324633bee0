#include "machines/synth/synth_voice.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp/exact_math.h"
#include "machines/synth/synth_machine.h"
#include "machines/synth/voice_kernels.h"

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

// --- Rendering ---------------------------------------------------------------

bool SynthVoice::StartRender(int frames) {
  if (WillSound()) return true;
  // The only place a finished voice falls idle: once per call.
  lfo.Skip(frames);
  idle = true;
  return false;
}

uint64_t SynthVoice::NoiseDraws(int frames) const {
  int noises = 0;
  for (int k = 0; k < kOscillators; ++k) noises += waveforms[k] == kNoise;
  return static_cast<uint64_t>(frames) * static_cast<uint64_t>(unisonCount) * noises;
}

void SynthVoice::RenderSources(int frames, VoiceScratch& scratch, VoiceBlock& block) {
  StepControls(frames, scratch);
  EvaluateOscillators(frames, scratch);
  SumCopies(frames, scratch, block);
  ComputeCoefficients(frames, scratch, block);
}

// Every frame's modulation, before any audio: the LFO (its sines as one
// vector), both envelopes, the cutoff, and the increments the glide moves.
void SynthVoice::StepControls(int frames, VoiceScratch& s) {
  for (int f = 0; f < frames; ++f) {
    s.lfoPhase[f] = static_cast<float>(lfo.phase);
    lfo.phase = lfo.phase + lfo.increment;
  }
  ExactSin(s.lfoPhase, s.lfoSine, frames);
  ampEnvelope.StepBlock(s.ampLevel, frames);
  filterEnvelope.StepBlock(s.cutoff, frames);
  const double depth = envelopeDepth, base = cutoff, lfoDepthHz = lfoDepth;
  for (int f = 0; f < frames; ++f) {
    const double m = Store((s.lfoSine[f] + 1.0) / 2.0);
    const double e2 = s.cutoff[f];
    float fc = Store(e2 * depth + base + m * lfoDepthHz);
    if (fc >= 22000.0f) fc = 22000.0f;
    if (fc <= 10.0f || std::isnan(fc)) fc = 10.0f;
    s.cutoff[f] = fc;
  }
  for (int k = 0; k < kOscillators; ++k) {
    float* increment = s.increments[k];
    // The glide moves the increments after each frame that uses them.
    int f = 0;
    for (int steps = std::min(frames, glideRemaining); f < steps; ++f) {
      increment[f] = increments[k];
      increments[k] = Store(static_cast<double>(increments[k]) + glideSteps[k]);
    }
    std::fill(increment + f, increment + frames, increments[k]);
  }
  glideRemaining -= std::min(frames, std::max(glideRemaining, 0));
}

// Each oscillator's value for every frame and copy, frame-major. Every
// phase moves on every frame, whatever its waveform.
void SynthVoice::EvaluateOscillators(int frames, VoiceScratch& s) {
  const int copies = unisonCount;
  if (copies == 0) return;
  const int count = frames * copies;
  // Copy j runs j x detune / copies faster than copy 0.
  double offsets[kMaxUnison];
  for (int j = 0; j < copies; ++j) offsets[j] = j * detune / copies;
  // The shared generator is drawn frame by frame, copy by copy, oscillator 0
  // before 1 before 2.
  bool noise[kOscillators];
  bool anyNoise = false;
  for (int k = 0; k < kOscillators; ++k) anyNoise |= noise[k] = waveforms[k] == kNoise;
  if (anyNoise)
    for (int i = 0; i < count; ++i)
      for (int k = 0; k < kOscillators; ++k)
        if (noise[k]) s.values[k][i] = Store((noise_.Next() / 16383.5 - 1.0) * static_cast<double>(volumes[k]));

  const VoiceKernels& kernels = CurrentVoiceKernels();
  double* const phaseRows[kOscillators] = {phases[0], phases[1], phases[2]};
  const float* const increments[kOscillators] = {s.increments[0], s.increments[1], s.increments[2]};
  double* const runs[kOscillators] = {s.phases[0], s.phases[1], s.phases[2]};
  kernels.runPhases(phaseRows, offsets, copies, increments, frames, runs);
  for (int k = 0; k < kOscillators; ++k) {
    const double volume = volumes[k];
    float* out = s.values[k];
    switch (waveforms[k]) {
      case kSine: kernels.sine(runs[k], count, volume, s.sines, out); break;
      case kSaw: kernels.saw(runs[k], count, volume, out); break;
      case kSquare: kernels.square(runs[k], count, volume, out); break;
      case kTriangle: kernels.triangle(runs[k], count, volume, out); break;
      case kNoise: break;                             // drawn above
      default: std::fill_n(out, count, 0.0f); break;  // Off, and codes above 5
    }
  }
}

// The pan sums, copy by copy in order, and the amplitude envelope.
void SynthVoice::SumCopies(int frames, VoiceScratch& s, VoiceBlock& block) const {
  const int copies = unisonCount;
  // Pan weights by copy: alternating, an odd count centring its last copy.
  float weightLeft[kMaxUnison], weightRight[kMaxUnison];
  float wL = Store(static_cast<double>(spread) / 2.0);
  float wR = Store(1.0 - static_cast<double>(spread) / 2.0);
  for (int j = 0; j < copies; ++j) {
    if ((copies & 1) && j == copies - 1) wL = wR = 0.5f;
    weightLeft[j] = wL;
    weightRight[j] = wR;
    wL = Store(1.0 - wL);
    wR = Store(1.0 - wR);
  }
  const float* values[kOscillators] = {s.values[0], s.values[1], s.values[2]};
  CurrentVoiceKernels().panSums(values, frames, copies, weightLeft, weightRight, s.ampLevel, s.mix, block.left,
                                block.right);
}

// Coefficients for the frames whose (type, cutoff, q) differ from the last
// ones computed, their sines and cosines as vectors; every other frame
// keeps the coefficients before it.
void SynthVoice::ComputeCoefficients(int frames, VoiceScratch& s, VoiceBlock& block) {
  block.filtered = Filters(filterType);
  if (!block.filtered) return;
  const uint32_t q = std::bit_cast<uint32_t>(resonance);
  int count = 0;
  for (int f = 0; f < frames; ++f) {
    const uint32_t fc = std::bit_cast<uint32_t>(s.cutoff[f]);
    if (filterType == coefficientsType_ && fc == coefficientsCutoff_ && q == coefficientsQ_) continue;
    coefficientsType_ = filterType;
    coefficientsCutoff_ = fc;
    coefficientsQ_ = q;
    s.coefficientFrames[count] = f;
    s.coefficientCutoffs[count++] = s.cutoff[f];
  }
  CurrentVoiceKernels().coefficients(filterType, resonance, s.coefficientCutoffs, count, s.angleSines, s.angleCosines,
                                     s.b0, s.b1, s.b2, s.a1, s.a2);
  BiquadCoefficients current{filterLeft.b0, filterLeft.b1, filterLeft.b2, filterLeft.a1, filterLeft.a2};
  for (int f = 0, next = 0; f < frames; ++f) {
    if (next < count && s.coefficientFrames[next] == f) {
      current = {s.b0[next], s.b1[next], s.b2[next], s.a1[next], s.a2[next]};
      ++next;
    }
    block.SetCoefficients(f, current);
  }
  filterLeft.SetCoefficients(current);
  filterRight.SetCoefficients(current);
}

void SynthVoice::AddBlock(const VoiceBlock& block, float* buffer, int frames) {
  for (int f = 0; f < frames; ++f) {
    buffer[2 * f] = Store(static_cast<double>(buffer[2 * f]) + static_cast<double>(block.left[f]));
    buffer[2 * f + 1] = Store(static_cast<double>(buffer[2 * f + 1]) + static_cast<double>(block.right[f]));
  }
}

void FilterVoices(SynthVoice* const* voices, VoiceBlock* const* blocks, int count, int frames) {
  // Up to four voices at a time: eight recursions side by side hide each
  // one's latency. The filters run on local copies.
  constexpr int kGroup = 4;
  for (int first = 0; first < count; first += kGroup) {
    BiquadFilter left[kGroup], right[kGroup];
    VoiceBlock* group[kGroup];
    int n = 0;
    for (int v = first; v < count && v < first + kGroup; ++v) {
      if (!blocks[v]->filtered) continue;
      left[n] = voices[v]->filterLeft;
      right[n] = voices[v]->filterRight;
      group[n++] = blocks[v];
    }
    for (int f = 0; f < frames; ++f)
      for (int g = 0; g < n; ++g) {
        VoiceBlock& b = *group[g];
        const BiquadCoefficients c = b.Coefficients(f);
        b.left[f] = left[g].Process(b.left[f], c);
        b.right[f] = right[g].Process(b.right[f], c);
      }
    for (int v = first, g = 0; v < count && v < first + kGroup; ++v) {
      if (!blocks[v]->filtered) continue;
      voices[v]->filterLeft = left[g];
      voices[v]->filterRight = right[g];
      ++g;
    }
  }
}

}  // namespace zeb
