// The exact sine and cosine where the Cody-Waite fast path does not go:
// arguments beyond 2^24 (Payne-Hanek, then the same double-double fast
// path), and the rare arguments whose rounding the fast path leaves open
// (a Ziv loop in fixed point, dsp/wide_fixed.h).
#pragma once

#include <cstdint>

#include "dsp/wide_fixed.h"

namespace zeb {

// Payne-Hanek: |x| (2 / pi) 2^(indexBits - 2) = integer + fraction; index is
// the integer mod 2^indexBits, fraction gets fractionLimbs limbs after the
// point (below the truth by at most 2 units of its last bit). x must be
// finite and nonzero.
void ReduceByQuarterTurns(double x, int indexBits, int fractionLimbs, uint64_t& index, WideFixed& fraction);

// sin x (cosine false) or cos x, correctly rounded, for finite |x| > 2^24.
double LargeSineOrCosine(double x, bool cosine);

// sin x or cos x, correctly rounded, for finite |x| >= 2^-27: precision
// doubles until the rounding is decided.
double AccurateSineOrCosine(double x, bool cosine);

}  // namespace zeb
