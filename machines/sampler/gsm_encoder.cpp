#include "machines/sampler/gsm_encoder.h"

#include <algorithm>

#include "machines/sampler/gsm_arithmetic.h"

namespace zeb::gsm610 {

namespace {

using Frame = std::array<int16_t, kFrameSamples>;

// The frame's autocorrelation at lags 0..8. The samples are scaled down
// first when they are large, so that the sums fit 32 bits, and scaled back
// afterwards: the short-term filter then sees them with the low bits lost,
// as the standard has it.
std::array<int32_t, 9> Autocorrelation(Frame& s) {
  int16_t largest = 0;
  for (int16_t v : s) largest = std::max(largest, Abs(v));
  const int scale = largest == 0 ? 0 : 4 - Norm(int32_t{largest} << 16);
  if (scale > 0)
    for (int16_t& v : s) v = MultRound(v, static_cast<int16_t>(16384 >> (scale - 1)));
  std::array<int32_t, 9> acf;
  for (int k = 0; k < 9; ++k) {
    int32_t sum = 0;
    for (int i = k; i < kFrameSamples; ++i) sum += int32_t{s[i]} * s[i - k];
    acf[k] = sum << 1;
  }
  if (scale > 0)
    for (int16_t& v : s) v = static_cast<int16_t>(v << scale);
  return acf;
}

// Schur's recursion from the autocorrelation to eight reflection
// coefficients, Q15. A coefficient that would reach magnitude 1 ends the
// recursion, and it and the rest are 0.
std::array<int16_t, 8> ReflectionFromAutocorrelation(const std::array<int32_t, 9>& acf) {
  std::array<int16_t, 8> r{};
  if (acf[0] == 0) return r;
  const int shift = Norm(acf[0]);
  std::array<int16_t, 9> p;  // P
  std::array<int16_t, 9> k;  // K, from index 1
  for (int i = 0; i < 9; ++i) p[i] = k[i] = static_cast<int16_t>((acf[i] << shift) >> 16);
  for (int n = 0; n < 8; ++n) {
    const int16_t magnitude = Abs(p[1]);
    if (p[0] < magnitude) return r;
    r[n] = Div(magnitude, p[0]);
    if (p[1] > 0) r[n] = static_cast<int16_t>(-r[n]);
    if (n == 7) break;
    p[0] = Add(p[0], MultRound(p[1], r[n]));
    for (int m = 1; m < 8 - n; ++m) {
      p[m] = Add(p[m + 1], MultRound(k[m], r[n]));
      k[m] = Add(k[m], MultRound(p[m + 1], r[n]));
    }
  }
  return r;
}

// Reflection coefficients to log-area ratios, in the standard's three-piece
// linear approximation, then quantised to LARc.
std::array<int16_t, 8> QuantizeLogAreaRatios(const std::array<int16_t, 8>& r) {
  std::array<int16_t, 8> coded;
  for (int i = 0; i < 8; ++i) {
    int16_t magnitude = Abs(r[i]);
    magnitude = magnitude < 22118   ? static_cast<int16_t>(magnitude >> 1)
                : magnitude < 31130 ? static_cast<int16_t>(magnitude - 11059)
                                    : static_cast<int16_t>((magnitude - 26112) << 2);
    const auto lar = static_cast<int16_t>(r[i] < 0 ? -magnitude : magnitude);
    int16_t level = Add(Add(Mult(kLarScale[i], lar), kLarOffset[i]), 256);
    level = static_cast<int16_t>(level >> 9);
    const int16_t lowest = kLarLowest[i];
    const auto highest = static_cast<int16_t>(-lowest - 1);
    coded[i] = static_cast<int16_t>(std::clamp(level, lowest, highest) - lowest);
  }
  return coded;
}

// DLB: the decision levels between the four long-term gains, Q15.
constexpr std::array<int16_t, 3> kLtpGainThresholds = {6554, 16384, 26214};

// The lag (40..120) whose past residual correlates best with the subframe's
// short-term residual `d`, and the coded gain that scales it.
void ChooseLongTermPrediction(const int16_t* d, const int16_t* past, GsmSubframe& subframe) {
  int16_t largest = 0;
  for (int k = 0; k < kSubframeSamples; ++k) largest = std::max(largest, Abs(d[k]));
  // Scale d to at most 9 bits so that 40 products with the past fit 32 bits.
  const int headroom = largest == 0 ? 0 : Norm(int32_t{largest} << 16);
  const int scale = headroom > 6 ? 0 : 6 - headroom;
  std::array<int16_t, kSubframeSamples> scaled;
  for (int k = 0; k < kSubframeSamples; ++k) scaled[k] = static_cast<int16_t>(d[k] >> scale);

  int32_t best = 0;
  int lag = 40;
  for (int lambda = 40; lambda <= 120; ++lambda) {
    int32_t correlation = 0;
    for (int k = 0; k < kSubframeSamples; ++k) correlation += int32_t{scaled[k]} * past[k - lambda];
    if (correlation > best) {
      best = correlation;
      lag = lambda;
    }
  }
  subframe.lag = static_cast<int16_t>(lag);
  best = (best << 1) >> (6 - scale);

  int32_t power = 0;
  for (int k = 0; k < kSubframeSamples; ++k) {
    const auto v = static_cast<int16_t>(past[k - lag] >> 3);
    power += int32_t{v} * v;
  }
  power <<= 1;

  if (best <= 0) {
    subframe.gain = 0;
    return;
  }
  if (best >= power) {
    subframe.gain = 3;
    return;
  }
  const int shift = Norm(power);
  const auto correlationWord = static_cast<int16_t>((best << shift) >> 16);
  const auto powerWord = static_cast<int16_t>((power << shift) >> 16);
  int16_t gain = 0;
  while (gain < 3 && correlationWord > Mult(powerWord, kLtpGainThresholds[gain])) ++gain;
  subframe.gain = gain;
}

// H: the weighting filter's impulse response, Q13, centred.
constexpr std::array<int16_t, 11> kWeighting = {-134, -374, 0, 2054, 5741, 8192, 5741, 2054, 0, -374, -134};

// NRFAC: 1 / (1 + (mantissa + 1) / 8), Q15, the pulses' normalisation.
constexpr std::array<int16_t, 8> kInverseMantissa = {29128, 26215, 23832, 21846, 20165, 18725, 17476, 16384};

// Weights the prediction error, picks the one of the four 13-pulse grids
// with the most energy, and quantises its pulses: block maximum, then each
// pulse in 3 bits relative to it.
void EncodeExcitation(const int16_t* padded, GsmSubframe& subframe) {
  std::array<int16_t, kSubframeSamples> weighted;
  for (int k = 0; k < kSubframeSamples; ++k) {
    int32_t sum = 4096;  // rounds the Q13 result
    for (int i = 0; i < 11; ++i) sum += int32_t{padded[k + i]} * kWeighting[i];
    weighted[k] = SaturateToWord(sum >> 13);
  }

  int32_t bestEnergy = -1;
  for (int grid = 0; grid < 4; ++grid) {
    int32_t energy = 0;
    for (int i = 0; i < kPulses; ++i) {
      const auto v = static_cast<int16_t>(weighted[grid + 3 * i] >> 2);
      energy += int32_t{v} * v;
    }
    energy <<= 1;
    if (energy > bestEnergy) {
      bestEnergy = energy;
      subframe.grid = static_cast<int16_t>(grid);
    }
  }
  std::array<int16_t, kPulses> pulses;
  for (int i = 0; i < kPulses; ++i) pulses[i] = weighted[subframe.grid + 3 * i];

  int16_t largest = 0;
  for (int16_t v : pulses) largest = std::max(largest, Abs(v));
  // The exponent: the bits of largest above the ninth, at most six.
  int16_t exponent = 0;
  for (int16_t above = static_cast<int16_t>(largest >> 9); above > 0 && exponent < 6; above >>= 1) ++exponent;
  subframe.blockMaximum = Add(static_cast<int16_t>(largest >> (exponent + 5)), static_cast<int16_t>(exponent << 3));

  int16_t mantissa = 0;
  BlockMaximumExponentAndMantissa(subframe.blockMaximum, exponent, mantissa);
  const int shift = 6 - exponent;
  for (int i = 0; i < kPulses; ++i) {
    auto level = static_cast<int16_t>(pulses[i] << shift);
    level = static_cast<int16_t>(Mult(level, kInverseMantissa[mantissa]) >> 12);
    subframe.pulses[i] = static_cast<int16_t>(level + 4);
  }
}

}  // namespace

void GsmEncoder::Preprocess(const int16_t* pcm, int16_t* out) {
  for (int k = 0; k < kFrameSamples; ++k) {
    // The 13 bits the codec takes, aligned as the standard's input.
    const auto downscaled = static_cast<int16_t>((pcm[k] >> 3) << 2);
    // Offset compensation: a high-pass filter with its pole at 32735 / 32768,
    // the feedback product taken in a high and a low part.
    const auto difference = static_cast<int16_t>(downscaled - lastDownscaled);
    lastDownscaled = downscaled;
    const auto high = static_cast<int16_t>(offsetFree >> 15);
    const auto low = static_cast<int16_t>(offsetFree - (int32_t{high} << 15));
    const int32_t input = (int32_t{difference} << 15) + MultRound(low, 32735);
    offsetFree = LongAdd(int32_t{high} * 32735, input);
    // Pre-emphasis with 28180 / 32768.
    const int16_t emphasis = MultRound(preemphasis, -28180);
    preemphasis = static_cast<int16_t>(LongAdd(offsetFree, 16384) >> 15);
    out[k] = Add(preemphasis, emphasis);
  }
}

void GsmEncoder::FilterShortTerm(int16_t* s) {
  for (int segment = 0; segment < kSegments; ++segment) {
    const ReflectionCoefficients rp = logAreaRatios.ForSegment(segment);
    for (int k = kSegmentStart[segment]; k < kSegmentStart[segment + 1]; ++k) {
      int16_t forward = s[k];
      int16_t backward = s[k];
      for (int i = 0; i < 8; ++i) {
        const int16_t delayed = lattice[i];
        lattice[i] = backward;
        backward = Add(delayed, MultRound(rp[i], forward));
        forward = Add(forward, MultRound(rp[i], delayed));
      }
      s[k] = forward;
    }
  }
}

void GsmEncoder::Encode(const int16_t* pcm, GsmFrame& frame) {
  Frame s;
  Preprocess(pcm, s.data());
  frame.logAreaRatios = QuantizeLogAreaRatios(ReflectionFromAutocorrelation(Autocorrelation(s)));
  // The filter runs with the coefficients the decoder will have.
  logAreaRatios.Decode(frame.logAreaRatios);
  FilterShortTerm(s.data());

  int16_t* now = residual.data() + 120;
  int16_t* excitation = error.data() + 5;
  for (int j = 0; j < kSubframes; ++j, now += kSubframeSamples) {
    GsmSubframe& subframe = frame.subframes[j];
    const int16_t* d = s.data() + j * kSubframeSamples;
    ChooseLongTermPrediction(d, now, subframe);
    std::array<int16_t, kSubframeSamples> prediction;
    for (int k = 0; k < kSubframeSamples; ++k) {
      prediction[k] = MultRound(kLtpGains[subframe.gain], now[k - subframe.lag]);
      excitation[k] = Sub(d[k], prediction[k]);
    }
    EncodeExcitation(error.data(), subframe);
    DecodeExcitation(subframe, excitation);
    for (int k = 0; k < kSubframeSamples; ++k) now[k] = Add(excitation[k], prediction[k]);
  }
  std::copy(residual.begin() + kFrameSamples, residual.end(), residual.begin());
}

}  // namespace zeb::gsm610
