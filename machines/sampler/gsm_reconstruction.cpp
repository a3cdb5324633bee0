#include "machines/sampler/gsm_reconstruction.h"

#include "machines/sampler/gsm_arithmetic.h"

namespace zeb::gsm610 {

namespace {

// INVA: 1 / A of the quantiser, Q15.
constexpr std::array<int16_t, 8> kLarInverseScale = {13107, 13107, 13107, 13107, 19223, 17476, 31454, 29708};

// FAC: the pulse scale for each mantissa of the block maximum, Q15.
constexpr std::array<int16_t, 8> kMantissaScale = {18431, 20479, 22527, 24575, 26623, 28671, 30719, 32767};

// The log-area ratio back to a reflection coefficient: the inverse of the
// encoder's three-piece linear approximation, odd in its argument.
int16_t LarToReflection(int16_t lar) {
  const int16_t magnitude = Abs(lar);
  const int16_t r = magnitude < 11059   ? static_cast<int16_t>(magnitude << 1)
                    : magnitude < 20070 ? static_cast<int16_t>(magnitude + 11059)
                                        : Add(static_cast<int16_t>(magnitude >> 2), 26112);
  return lar < 0 ? static_cast<int16_t>(-r) : r;
}

}  // namespace

void LogAreaRatioPair::Decode(const std::array<int16_t, 8>& coded) {
  previous = current;
  for (int i = 0; i < 8; ++i) {
    int16_t lar = static_cast<int16_t>(Add(coded[i], kLarLowest[i]) << 10);
    lar = Sub(lar, static_cast<int16_t>(kLarOffset[i] << 1));
    lar = MultRound(kLarInverseScale[i], lar);
    current[i] = Add(lar, lar);
  }
}

ReflectionCoefficients LogAreaRatioPair::ForSegment(int segment) const {
  ReflectionCoefficients rp;
  for (int i = 0; i < 8; ++i) {
    const int16_t last = previous[i];
    const int16_t now = current[i];
    int16_t lar = now;
    // Weights 3/4 and 1/4, 1/2 and 1/2, 1/4 and 3/4, each part shifted on
    // its own so that the rounding is the standard's.
    switch (segment) {
      case 0: lar = Add(Add(last >> 2, now >> 2), last >> 1); break;
      case 1: lar = Add(last >> 1, now >> 1); break;
      case 2: lar = Add(Add(last >> 2, now >> 2), now >> 1); break;
      default: break;
    }
    rp[i] = LarToReflection(lar);
  }
  return rp;
}

void BlockMaximumExponentAndMantissa(int16_t blockMaximum, int16_t& exponent, int16_t& mantissa) {
  int16_t exp = blockMaximum > 15 ? static_cast<int16_t>((blockMaximum >> 3) - 1) : 0;
  int16_t mant = static_cast<int16_t>(blockMaximum - (exp << 3));
  if (mant == 0) {
    exp = -4;
    mant = 7;
  } else {
    // Small codes carry their exponent in the position of the mantissa's
    // leading one: normalise it to 8..15.
    for (; mant <= 7; --exp) mant = static_cast<int16_t>(mant << 1 | 1);
    mant -= 8;
  }
  exponent = exp;
  mantissa = mant;
}

void DecodeExcitation(const GsmSubframe& subframe, int16_t* excitation) {
  int16_t exponent = 0;
  int16_t mantissa = 0;
  BlockMaximumExponentAndMantissa(subframe.blockMaximum, exponent, mantissa);
  const int16_t scale = kMantissaScale[mantissa];
  const int shift = 6 - exponent;  // 0..10
  // Half of the shift's unit, so that the shift rounds.
  const auto rounding = static_cast<int16_t>(shift > 0 ? 1 << (shift - 1) : 0);
  for (int k = 0; k < kSubframeSamples; ++k) excitation[k] = 0;
  for (int i = 0; i < kPulses; ++i) {
    // The 3-bit code is an odd level -7..7 in steps of 2, in the top bits.
    auto pulse = static_cast<int16_t>(((subframe.pulses[i] << 1) - 7) << 12);
    pulse = Add(MultRound(scale, pulse), rounding);
    excitation[subframe.grid + 3 * i] = static_cast<int16_t>(pulse >> shift);
  }
}

}  // namespace zeb::gsm610
