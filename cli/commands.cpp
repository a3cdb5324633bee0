// What every command shares: its messages and its checks of numbers.
#include <cstdio>

#include "cli/commands.h"

namespace zeb::cli {

int Fail(const char* command, int code, const std::string& message) {
  std::fprintf(stderr, "zeb %s: %s\n", command, message.c_str());
  return code;
}

CLI::Validator WholeNumber(int64_t lo, int64_t hi) {
  const std::string range = std::to_string(lo) + " to " + std::to_string(hi);
  return CLI::Validator(
      [lo, hi, range](std::string& text) -> std::string {
        const size_t digits = text.size() - (text.starts_with('-') ? 1 : 0);
        const bool plain = digits > 0 && digits <= 18 &&
                           text.find_first_not_of("0123456789", text.size() - digits) == std::string::npos;
        if (plain) {
          const int64_t value = std::stoll(text);
          if (value >= lo && value <= hi) return "";
        }
        // Whatever was typed is quoted short: the range says what is wanted.
        const std::string shown = text.size() > 24 ? text.substr(0, 20) + "..." : text;
        return "expected a whole number from " + range + ", not '" + shown + "'";
      },
      range);
}

}  // namespace zeb::cli
