// The reference for the exact functions: MPFR's correctly rounded sine,
// cosine and power, and the error of a double-double against the truth.
// For tests and the long check only; the engine never links MPFR.
#pragma once

#include <mpfr.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/exact_math.h"
#include "dsp/sine_kernel.h"

namespace zeb::test {

enum class MathFunction { kSin, kCos };

inline double MpfrSinCos(MathFunction f, double x) {
  mpfr_t v;
  mpfr_init2(v, 53);
  mpfr_set_d(v, x, MPFR_RNDN);
  const int inexact = f == MathFunction::kSin ? mpfr_sin(v, v, MPFR_RNDN) : mpfr_cos(v, v, MPFR_RNDN);
  mpfr_subnormalize(v, inexact, MPFR_RNDN);
  const double out = mpfr_get_d(v, MPFR_RNDN);
  mpfr_clear(v);
  return out;
}

inline double MpfrPow(double x, double y) {
  mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  mpfr_set_emin(-1073);  // binary64's range, so that subnormals round once
  mpfr_set_emax(1024);
  mpfr_t a, b, v;
  mpfr_inits2(53, a, b, v, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(a, x, MPFR_RNDN);
  mpfr_set_d(b, y, MPFR_RNDN);
  const int inexact = mpfr_pow(v, a, b, MPFR_RNDN);
  mpfr_subnormalize(v, inexact, MPFR_RNDN);
  const double out = mpfr_get_d(v, MPFR_RNDN);
  mpfr_clears(a, b, v, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  return out;
}

// |high + low - f(x)| in units of |f(x)| 2^-53... as a plain double: the
// absolute error, computed with 300 bits.
inline double MpfrAbsoluteError(MathFunction f, double x, double high, double low) {
  mpfr_t v, w;
  mpfr_init2(v, 300);
  mpfr_init2(w, 300);
  mpfr_set_d(v, x, MPFR_RNDN);
  if (f == MathFunction::kSin) mpfr_sin(v, v, MPFR_RNDN);
  else mpfr_cos(v, v, MPFR_RNDN);
  mpfr_set_d(w, high, MPFR_RNDN);
  mpfr_add_d(w, w, low, MPFR_RNDN);
  mpfr_sub(v, v, w, MPFR_RNDN);
  const double out = mpfr_get_d(v, MPFR_RNDU);
  mpfr_clears(v, w, static_cast<mpfr_ptr>(nullptr));
  return out < 0 ? -out : out;
}

// Uniform over all finite doubles' bit patterns of one sign and magnitude
// range: every binade equally often.
inline double RandomBits(std::mt19937_64& random, double low, double high) {
  const uint64_t a = std::bit_cast<uint64_t>(low), b = std::bit_cast<uint64_t>(high);
  return std::bit_cast<double>(a + random() % (b - a + 1));
}

inline bool SameBits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (a != a && b != b);
}

struct Sweep {
  uint64_t checked = 0;
  uint64_t wrong = 0;
  uint64_t undecided = 0;  // arguments the scalar fast path handed to the accurate one
  uint64_t boundsChecked = 0;
  uint64_t quickUndecided = 0;  // of those, the vectors' quick form handed to the scalar
  uint64_t boundsExceeded = 0;  // the fast path's error above its own bound
  std::vector<double> wrongArguments;

  void Add(const Sweep& other) {
    checked += other.checked, wrong += other.wrong, undecided += other.undecided;
    boundsChecked += other.boundsChecked, boundsExceeded += other.boundsExceeded;
    quickUndecided += other.quickUndecided;
    wrongArguments.insert(wrongArguments.end(), other.wrongArguments.begin(), other.wrongArguments.end());
  }
};

// f at `count` arguments from next(): every result of the scalar and the
// array form (at the widest lanes) against MPFR's, and at every
// boundEvery-th argument in the Cody-Waite range each form of the fast path's
// double-double against its bound (0: never).
template <class Next>
Sweep SweepSinCos(MathFunction f, uint64_t count, uint64_t boundEvery, Next next) {
  Sweep sweep;
  const int offset = f == MathFunction::kSin ? 0 : 128;
  constexpr int kBatch = 256;
  double x[kBatch], array[kBatch];
  for (uint64_t done = 0; done < count; done += kBatch) {
    const int n = count - done < kBatch ? static_cast<int>(count - done) : kBatch;
    for (int i = 0; i < n; ++i) x[i] = next();
    if (f == MathFunction::kSin) ExactSin(x, array, n);
    else ExactCos(x, array, n);
    for (int i = 0; i < n; ++i) {
      const double expected = MpfrSinCos(f, x[i]);
      const double scalar = f == MathFunction::kSin ? ExactSin(x[i]) : ExactCos(x[i]);
      ++sweep.checked;
      if (!SameBits(scalar, expected) || !SameBits(array[i], expected)) {
        ++sweep.wrong;
        if (sweep.wrongArguments.size() < 20) sweep.wrongArguments.push_back(x[i]);
      }
      const double magnitude = x[i] < 0 ? -x[i] : x[i];
      if (!(magnitude >= sine_kernel::kTinyLimit && magnitude <= sine_kernel::kCodyWaiteLimit)) continue;
      double high, low, bound;
      sine_kernel::SineOrCosine<false>(x[i], offset, high, low, bound);
      if (!sine_kernel::Decided(high, low, bound)) ++sweep.undecided;
      if (boundEvery == 0 || (done + i) % boundEvery != 0) continue;
      // Both forms of the fast path.
      ++sweep.boundsChecked;
      if (MpfrAbsoluteError(f, x[i], high, low) > bound) ++sweep.boundsExceeded;
      sine_kernel::SineOrCosine<true>(x[i], offset, high, low, bound);
      if (!sine_kernel::Decided(high, low, bound)) ++sweep.quickUndecided;
      if (MpfrAbsoluteError(f, x[i], high, low) > bound) ++sweep.boundsExceeded;
    }
  }
  return sweep;
}

}  // namespace zeb::test
