// BiquadFilter: the resonant two-pole, two-zero filter of every synth voice,
// direct form I, with the low-pass, high-pass, band-pass, notch and all-pass
// coefficient formulas of the Audio EQ Cookbook (R. Bristow-Johnson). The
// voice moves the cutoff on every sample, so coefficients are recomputed per
// sample; no denormal offset is added anywhere here.
#pragma once

#include "dsp/constants.h"
#include "dsp/exact_math.h"

namespace zeb {

enum FilterType : int {
  kBypass = 0,
  kLowPass = 1,
  kHighPass = 2,
  kBandPassSkirt = 3,  // peak gain equals q
  kBandPassPeak = 4,   // 0 dB peak
  kNotch = 5,
  kAllPass = 6,
};

// Resonance 0 would make alpha infinite; any q below this acts as it. Every
// q the synth can otherwise produce (10/255 and up) lies above it.
inline constexpr float kMinimumQ = 0.01f;

struct BiquadCoefficients {
  float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // all divided by a0

  // The angle of a cutoff in Hz: 3.14159274 is pi in single precision.
  static float Angle(float cutoff) {
    return Store(2.0 * static_cast<double>(3.14159274f) * static_cast<double>(cutoff) / kSampleRate);
  }

  // type 1..6, cutoff in Hz, q the quality factor.
  static BiquadCoefficients Compute(int type, float cutoff, float q) {
    // Separate sine and cosine: a joint sincos gives other bits.
    const double w = Angle(cutoff);
    return FromSineCosine(type, ExactSin(w), ExactCos(w), q);
  }

  // The rest of Compute, from the sine and cosine of the cutoff's angle.
  static BiquadCoefficients FromSineCosine(int type, double sine, double cosine, float q) {
    if (!(q >= kMinimumQ)) q = kMinimumQ;
    const double sn = Store(sine), cs = Store(cosine);
    const double alpha = Store(sn / (2.0 * static_cast<double>(q)));
    double b0, b1, b2;
    switch (type) {
      case kLowPass: b0 = Store((1.0 - cs) / 2.0), b1 = Store(1.0 - cs), b2 = Store((1.0 - cs) / 2.0); break;
      case kHighPass: b0 = Store((1.0 + cs) / 2.0), b1 = Store(-(1.0 + cs)), b2 = Store((1.0 + cs) / 2.0); break;
      case kBandPassSkirt: b0 = Store(sn / 2.0), b1 = 0.0, b2 = Store(-sn / 2.0); break;
      case kBandPassPeak: b0 = alpha, b1 = 0.0, b2 = -alpha; break;
      case kNotch: b0 = 1.0, b1 = Store(-2.0 * cs), b2 = 1.0; break;
      default: b0 = Store(1.0 - alpha), b1 = Store(-2.0 * cs), b2 = Store(1.0 + alpha); break;  // all-pass
    }
    const double a0 = Store(1.0 + alpha), a1 = Store(-2.0 * cs), a2 = Store(1.0 - alpha);
    return {Store(b0 / a0), Store(b1 / a0), Store(b2 / a0), Store(a1 / a0), Store(a2 / a0)};
  }
};

struct BiquadFilter {
  float b0 = 0, b1 = 0, b2 = 0;  // feed-forward, divided by a0
  float a1 = 0, a2 = 0;          // feedback, divided by a0
  float y1 = 0, y2 = 0;          // previous outputs
  float x1 = 0, x2 = 0;          // previous inputs

  void Reset() { *this = BiquadFilter{}; }

  void SetCoefficients(const BiquadCoefficients& c) { b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2; }

  float Process(float x) { return Process(x, {b0, b1, b2, a1, a2}); }

  // One sample with the given coefficients; the stored ones stay.
  float Process(float x, const BiquadCoefficients& c) {
    const float y =
        Store(static_cast<double>(c.b0) * x + static_cast<double>(c.b1) * x1 + static_cast<double>(c.b2) * x2 -
              static_cast<double>(c.a1) * y1 - static_cast<double>(c.a2) * y2);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// True for the filter types that touch the signal; 0 and codes above 6 bypass.
inline bool Filters(int type) { return type >= kLowPass && type <= kAllPass; }

}  // namespace zeb
