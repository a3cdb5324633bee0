#include "dsp/wide_fixed.h"

#include <bit>

namespace zeb {

namespace {

using u128 = unsigned __int128;

// Bits start .. start + count - 1 of value (bit 0 is the top of limb 0), as
// an integer; count <= 64, bits past the last limb read as zero.
uint64_t Bits(const WideFixed& value, int start, int count) {
  // Each pass takes the bits left in the current limb, up to what is still wanted: the left shift
  // drops bits before start and the right shift keeps the top n. For example, start 60 and count 8
  // takes four bits from limb 0 and four from the top of limb 1.
  uint64_t out = 0;
  for (int taken = 0; taken < count;) {
    const int at = start + taken;
    const int limb = at / 64, offset = at % 64;
    const int n = count - taken < 64 - offset ? count - taken : 64 - offset;
    const uint64_t word = limb < value.limbs ? value.limb[limb] : 0;
    const uint64_t piece = (word << offset) >> (64 - n);
    // n reaches 64 only on the first pass, while out is still 0, so this case avoids a shift by
    // 64, which C++ leaves undefined.
    out = n == 64 ? piece : (out << n) | piece;
    taken += n;
  }
  return out;
}

bool AnyBitFrom(const WideFixed& value, int start) {
  const int limb = start / 64, offset = start % 64;
  if (limb >= value.limbs) return false;
  if ((value.limb[limb] << offset) != 0) return true;
  for (int i = limb + 1; i < value.limbs; ++i)
    if (value.limb[i] != 0) return true;
  return false;
}

// Index of the top set bit (bit 0 is the top of limb 0), or -1 for zero.
int TopBit(const WideFixed& value) {
  for (int i = 0; i < value.limbs; ++i)
    if (value.limb[i] != 0) return 64 * i + std::countl_zero(value.limb[i]);
  return -1;
}

// m x 2^e where the result is representable (so the two steps round nothing).
double Scaled(double m, int e) {
  // PowerOfTwo covers only 2^-1022..2^1023, so wider exponents are split into two factors inside
  // that range: for e = -1074 the factors are 2^-474, then 2^-600.
  if (e < -1022) return m * PowerOfTwo(e + 600) * PowerOfTwo(-600);
  if (e > 1023) return m * PowerOfTwo(e - 600) * PowerOfTwo(600);
  return m * PowerOfTwo(e);
}

}  // namespace

double PowerOfTwo(int e) { return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52); }

WideFixed WideFixed::Zero(int limbs) {
  WideFixed w;
  w.limbs = limbs;
  return w;
}

WideFixed WideFixed::Integer(int limbs, uint64_t value) {
  WideFixed w = Zero(limbs);
  w.limb[0] = value;
  return w;
}

WideFixed WideFixed::FromLimbs(int limbs, const uint64_t* source) {
  WideFixed w = Zero(limbs);
  for (int i = 0; i < limbs; ++i) w.limb[i] = source[i];
  return w;
}

bool WideFixed::IsZero() const { return TopBit(*this) < 0; }

bool WideFixed::operator<(const WideFixed& other) const {
  for (int i = 0; i < limbs; ++i)
    if (limb[i] != other.limb[i]) return limb[i] < other.limb[i];
  return false;
}

void WideFixed::Add(const WideFixed& other) {
  uint64_t carry = 0;
  for (int i = limbs - 1; i >= 0; --i) {
    // A carry out of limb 0 is not kept, so an integer part past 2^64 wraps.
    const u128 sum = static_cast<u128>(limb[i]) + other.limb[i] + carry;
    limb[i] = static_cast<uint64_t>(sum);
    carry = static_cast<uint64_t>(sum >> 64);
  }
}

void WideFixed::Subtract(const WideFixed& other) {
  uint64_t borrow = 0;
  for (int i = limbs - 1; i >= 0; --i) {
    // take is 128 bits wide, so a maximal limb plus a borrow does not wrap to 0; cast back, the
    // difference is the limb modulo 2^64.
    const u128 take = static_cast<u128>(other.limb[i]) + borrow;
    borrow = static_cast<u128>(limb[i]) < take ? 1 : 0;
    limb[i] = static_cast<uint64_t>(limb[i] - take);
  }
}

void WideFixed::MultiplySmall(uint64_t factor) {
  uint64_t carry = 0;
  for (int i = limbs - 1; i >= 0; --i) {
    const u128 product = static_cast<u128>(limb[i]) * factor + carry;
    limb[i] = static_cast<uint64_t>(product);
    carry = static_cast<uint64_t>(product >> 64);
  }
}

void WideFixed::DivideSmall(uint64_t divisor) {
  u128 remainder = 0;
  for (int i = 0; i < limbs; ++i) {
    // The remainder stays below divisor, so it fits beside the next limb in 128 bits; the final
    // remainder is discarded, which truncates the quotient.
    const u128 current = (remainder << 64) | limb[i];
    limb[i] = static_cast<uint64_t>(current / divisor);
    remainder = current % divisor;
  }
}

void WideFixed::ShiftLeft(int bits) {
  const int whole = bits / 64, part = bits % 64;
  for (int i = 0; i < limbs; ++i) {
    const uint64_t high = i + whole < limbs ? limb[i + whole] : 0;
    const uint64_t low = i + whole + 1 < limbs ? limb[i + whole + 1] : 0;
    limb[i] = part == 0 ? high : (high << part) | (low >> (64 - part));
  }
}

void WideFixed::ShiftRight(int bits) {
  const int whole = bits / 64, part = bits % 64;
  for (int i = limbs - 1; i >= 0; --i) {
    const uint64_t low = i - whole >= 0 ? limb[i - whole] : 0;
    const uint64_t high = i - whole - 1 >= 0 ? limb[i - whole - 1] : 0;
    limb[i] = part == 0 ? low : (low >> part) | (high << (64 - part));
  }
}

void WideFixed::AddUlps(uint64_t ulps) {
  WideFixed step = Zero(limbs);
  step.limb[limbs - 1] = ulps;
  Add(step);
}

void WideFixed::SubtractUlps(uint64_t ulps) {
  WideFixed step = Zero(limbs);
  step.limb[limbs - 1] = ulps;
  Subtract(step);
}

WideFixed Multiply(const WideFixed& a, const WideFixed& b) {
  // The full product, least significant limb first, then the limbs from
  // the integer part down: the rest is what truncation drops.
  const int n = a.limbs;
  uint64_t product[2 * WideFixed::kMaxLimbs] = {};
  for (int i = 0; i < n; ++i) {
    const uint64_t ai = a.limb[n - 1 - i];
    uint64_t carry = 0;
    for (int j = 0; j < n; ++j) {
      // The largest value is (2^64 - 1)^2 + 2(2^64 - 1) = 2^128 - 1, so t never overflows.
      const u128 t = static_cast<u128>(ai) * b.limb[n - 1 - j] + product[i + j] + carry;
      product[i + j] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
    product[i + n] = carry;
  }
  WideFixed out = WideFixed::Zero(n);
  // Each factor has n - 1 limbs after the point, so the product has 2n - 2 of them and its integer
  // limb is product[2n - 2]. For n = 3, out takes product[4], [3] and [2]; product[2n - 1], the
  // integer bits above 2^64, is not kept.
  for (int i = 0; i < n; ++i) out.limb[i] = product[2 * n - 2 - i];
  return out;
}

double RoundToDouble(const WideFixed& value, int scale, bool negative) {
  const double sign = negative ? -1.0 : 1.0;
  const int top = TopBit(value);
  if (top < 0) return sign * 0.0;
  const int exponent = 63 - top + scale;  // of the top bit
  if (exponent > 1023) return sign * PowerOfTwo(1023) * 2.0;
  // Significant bits the result keeps: fewer below the normal range.
  const int keep = exponent >= -1022 ? 53 : exponent + 1075;
  if (keep < 0) return sign * 0.0;
  if (keep == 0)  // [2^-1075, 2^-1074): exactly the half-way point goes to 0
    return AnyBitFrom(value, top + 1) ? sign * PowerOfTwo(-1022) * PowerOfTwo(-52) : sign * 0.0;
  uint64_t mantissa = Bits(value, top, keep);
  const bool roundBit = Bits(value, top + keep, 1) != 0;
  // Ties to even: round up when the first dropped bit is set and either a later bit is set or the
  // kept mantissa is odd.
  if (roundBit && (AnyBitFrom(value, top + keep + 1) || (mantissa & 1) != 0)) ++mantissa;
  // The lowest kept bit is worth 2^(exponent - keep + 1); with 53 bits kept that is 2^(exponent -
  // 52).
  return sign * Scaled(static_cast<double>(mantissa), exponent - keep + 1);
}

void ToDoubleDouble(const WideFixed& value, double& high, double& low) {
  const int top = TopBit(value);
  if (top < 0) {
    high = low = 0.0;
    return;
  }
  high = Scaled(static_cast<double>(Bits(value, top, 53)), 63 - top - 52);
  low = Scaled(static_cast<double>(Bits(value, top + 53, 53)), 63 - top - 105);
}

void SplitDouble(double x, uint64_t& mantissa, int& exponent) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const int field = static_cast<int>((bits >> 52) & 0x7ff);
  mantissa = bits & ((uint64_t{1} << 52) - 1);
  // A zero field means a subnormal, with no implicit bit and weight 2^-1074. Otherwise the
  // implicit bit is added and the exponent is field - 1023 - 52, so 1.0 gives 2^52 x 2^-52.
  if (field == 0) {
    exponent = -1074;
  } else {
    mantissa |= uint64_t{1} << 52;
    exponent = field - 1075;
  }
}

}  // namespace zeb
