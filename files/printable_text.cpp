#include "files/printable_text.h"

#include <cstdint>

namespace zeb::files {

namespace {

// How many bytes the UTF-8 character at `at` takes, or 0 for a byte that
// starts none (a stray continuation, an overlong form, a surrogate, a cut).
size_t CharacterBytes(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<uint8_t>(text[at + i]) : 0; };
  const auto continues = [&](size_t i, uint8_t lo = 0x80, uint8_t hi = 0xBF) { return byte(i) >= lo && byte(i) <= hi; };
  const uint8_t lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
  if (lead == 0xE0) return continues(1, 0xA0) && continues(2) ? 3 : 0;
  if (lead == 0xED) return continues(1, 0x80, 0x9F) && continues(2) ? 3 : 0;
  if (lead >= 0xE1 && lead <= 0xEF) return continues(1) && continues(2) ? 3 : 0;
  if (lead == 0xF0) return continues(1, 0x90) && continues(2) && continues(3) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return continues(1) && continues(2) && continues(3) ? 4 : 0;
  if (lead == 0xF4) return continues(1, 0x80, 0x8F) && continues(2) && continues(3) ? 4 : 0;
  return 0;
}

void AddEscape(std::string& out, uint8_t byte) {
  static const char kDigits[] = "0123456789abcdef";
  static const char kNamed[] = "0......abtnvfr";  // \0 and \a to \r
  if (byte < 14 && kNamed[byte] != '.') {
    out += '\\';
    out += kNamed[byte];
    return;
  }
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 15];
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const uint8_t byte = static_cast<uint8_t>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += text[at++];
      continue;
    }
    const size_t n = byte < 0x80 ? 0 : CharacterBytes(text, at);
    // U+0080 to U+009F are control characters too (U+009B starts a sequence
    // on some terminals, as ESC [ does).
    if (n == 0 || (n == 2 && byte == 0xC2 && static_cast<uint8_t>(text[at + 1]) < 0xA0)) {
      for (size_t i = 0; i < (n == 0 ? 1 : n); ++i) AddEscape(out, static_cast<uint8_t>(text[at + i]));
      at += n == 0 ? 1 : n;
      continue;
    }
    out.append(text.substr(at, n));
    at += n;
  }
  return out;
}

}  // namespace zeb::files
