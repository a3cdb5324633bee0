// The fixed-point operations of GSM 06.10 (ETSI EN 300 961): 16-bit words
// and 32-bit long words, Q15 products, saturating sums, normalisation and
// the restoring division.
//
// Notes: the codec is defined by this arithmetic, so every step of the
// encoder and decoder is written with these operations and with plain
// shifts where the standard shifts. A value the standard keeps in a word is
// kept in an int16_t, converted modulo 2^16 (as C++20 defines it, and as
// the reference implementations store a word) wherever it is narrowed, so
// that even a step the signal cannot drive out of range would wrap as
// theirs do rather than saturate.
#pragma once

#include <bit>
#include <cstdint>

namespace zeb::gsm610 {

inline constexpr int16_t kMinWord = INT16_MIN;
inline constexpr int16_t kMaxWord = INT16_MAX;

inline int16_t SaturateToWord(int32_t v) {
  return v > kMaxWord ? kMaxWord : v < kMinWord ? kMinWord : static_cast<int16_t>(v);
}

inline int16_t Add(int16_t a, int16_t b) { return SaturateToWord(int32_t{a} + b); }
inline int16_t Sub(int16_t a, int16_t b) { return SaturateToWord(int32_t{a} - b); }

// Q15 product, truncated toward minus infinity; -1 x -1 saturates to the
// largest word instead of overflowing to -1.
inline int16_t Mult(int16_t a, int16_t b) {
  if (a == kMinWord && b == kMinWord) return kMaxWord;
  return static_cast<int16_t>((int32_t{a} * b) >> 15);
}

// Q15 product, rounded half up.
inline int16_t MultRound(int16_t a, int16_t b) {
  if (a == kMinWord && b == kMinWord) return kMaxWord;
  return static_cast<int16_t>((int32_t{a} * b + 16384) >> 15);
}

inline int32_t LongAdd(int32_t a, int32_t b) {
  const int64_t sum = int64_t{a} + b;
  return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

// |a|, with |-32768| saturated to 32767.
inline int16_t Abs(int16_t a) { return a >= 0 ? a : a == kMinWord ? kMaxWord : static_cast<int16_t>(-a); }

// The left shifts that bring a non-zero long word to [2^30, 2^31), or a
// negative one to [-2^31, -2^30). Every caller has ruled 0 out.
inline int Norm(int32_t a) {
  if (a < 0) {
    if (a <= -1073741824) return 0;
    a = ~a;
  }
  return std::countl_zero(static_cast<uint32_t>(a)) - 1;
}

// num / denom in Q15 for 0 <= num <= denom, denom > 0: fifteen steps of
// restoring division, so the quotient is truncated (and 1 comes out as 32767).
inline int16_t Div(int16_t num, int16_t denom) {
  if (num == 0) return 0;
  int32_t remainder = num;
  int16_t quotient = 0;
  for (int k = 0; k < 15; ++k) {
    quotient = static_cast<int16_t>(quotient << 1);
    remainder <<= 1;
    if (remainder >= denom) {
      remainder -= denom;
      ++quotient;
    }
  }
  return quotient;
}

}  // namespace zeb::gsm610
