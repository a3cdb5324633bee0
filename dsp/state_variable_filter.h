// StateVariableFilter: a two-integrator (Chamberlin) state-variable filter
// with four simultaneous outputs, shared by the filter machine (one per
// channel) and the equalizer (three in series).
//
// Notes: the input enters the high-pass sum scaled by q rather than at unit
// gain, so a constant input settles to low = notch = q x input and the
// band-pass peak stays near 1 whatever the resonance. The update order (low
// from the old band, high, band from the new high, notch) is part of the
// sound: another order is another filter. Every stored state carries the
// denormal offset so that a silent filter never decays into denormals.
#pragma once

#include <bit>
#include <cstdint>

#include "dsp/constants.h"
#include "dsp/exact_math.h"

namespace zeb {

// Output selector, passed as the owner's parameter byte.
enum SvfOutput : int32_t {
  kSvfBypass = 0,  // the input, untouched; the state does not advance
  kSvfLow = 1,
  kSvfHigh = 2,
  kSvfBand = 3,
  kSvfNotch = 4,
  kSvfUnity = 5,  // a constant 1.0; the state advances as for 1 to 4
};

// Single-precision pi / 88,200. Built from its bits because the double
// quotient rounded to float is one unit in the last place lower.
inline constexpr float kSvfFrequencyScale = std::bit_cast<float>(uint32_t{0x38156593});

struct StateVariableFilter {
  // Fields in record order. The coefficients and notch start at 0 here,
  // before any SetCoefficients or Process gives them a value.
  float f = 0.0f;      // frequency coefficient, sin(pi x cutoff / 88,200), 0..1
  float q = 0.0f;      // damping, 1 - resonance, 0..1
  float low = 0.0f;    // low-pass output, first integrator
  float high = 0.0f;   // high-pass output
  float band = 0.0f;   // band-pass output, second integrator
  float notch = 0.0f;  // notch output, high + low
  float unity = 0.0f;  // 1.0 once Init has run

  // Clears the state and sets unity; leaves f, q and notch as they are.
  void Init() {
    Clear();
    unity = 1.0f;
  }

  // Zeroes low, high and band; leaves f, q, notch and unity.
  void Clear() {
    low = 0.0f;
    high = 0.0f;
    band = 0.0f;
  }

  // cutoff: nominal Hz, 0..44,100 keeps f rising monotonically from 0 to
  // just under 1 (it is not where the response turns). resonance: 0..1.
  // Leaves the state running.
  void SetCoefficients(float cutoff, float resonance) {
    const float a = Store(static_cast<double>(cutoff) * static_cast<double>(kSvfFrequencyScale));
    f = Store(ExactSin(static_cast<double>(a)));
    f = Store(static_cast<double>(f) + static_cast<double>(kDenormalOffset));
    q = Store(1.0 - static_cast<double>(resonance));
    q = Store(static_cast<double>(q) + static_cast<double>(kDenormalOffset));
  }

  // One sample. Selectors above 5 name no output; they act as bypass, so a
  // stray parameter byte leaves the signal and the state untouched.
  float Process(float x, int32_t output) {
    if (output == kSvfBypass || output > kSvfUnity || output < 0) return x;
    Advance(x);
    switch (output) {
      case kSvfLow: return low;
      case kSvfHigh: return high;
      case kSvfBand: return band;
      case kSvfNotch: return notch;
      default: return unity;
    }
  }

  // The state update of one sample, without choosing an output.
  void Advance(float x) {
    const double in = StoredSum(x, kDenormalOffset);
    const double fd = f, qd = q;
    low = Store(fd * static_cast<double>(band) + static_cast<double>(low));
    low = StoredSum(low, kDenormalOffset);
    // The new low and the old band.
    high = Store(in * qd - static_cast<double>(low) - qd * static_cast<double>(band));
    high = StoredSum(high, kDenormalOffset);
    band = Store(fd * static_cast<double>(high) + static_cast<double>(band));
    band = StoredSum(band, kDenormalOffset);
    notch = StoredSum(StoredSum(high, low), kDenormalOffset);
  }
};

}  // namespace zeb
