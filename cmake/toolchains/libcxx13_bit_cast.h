// std::bit_cast for a libc++ older than 14 (Debian's emscripten ships 13),
// on the compiler's builtin, which is what newer libraries define it with.
// The WebAssembly toolchain includes this first in every file.
#pragma once

#include <bit>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000 && !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
