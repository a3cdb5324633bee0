// Exact constants shared by the DSP code.
#pragma once

#include <bit>
#include <cstdint>

namespace zeb {

// 1e-24 in single precision, added to filter and delay states so that they
// never decay into denormals.
inline constexpr float kDenormalOffset = std::bit_cast<float>(uint32_t{0x179ABE15});

// Length of every delay line the effects allocate: two seconds.
inline constexpr int kEffectLineFloats = 88200;

// Rounds a double-precision intermediate to the float that is stored.
inline float Store(double value) { return static_cast<float>(value); }

}  // namespace zeb
