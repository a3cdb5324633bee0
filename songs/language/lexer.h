// The song language's first step: text into lines of tokens, and the small
// readers of token text the later steps share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "songs/language/diagnostics.h"

namespace zeb::song {

struct Token {
  std::string text;
  int column = 0;       // 1-based
  bool quoted = false;  // written in double quotes
};

struct Line {
  int number = 0;
  std::vector<Token> tokens;
};

// The lines of the song that hold a token, in order. A line whose quote is
// not closed is reported and left out.
std::vector<Line> Lex(std::string_view text, Diagnostics& diagnostics);

// A letter or '_', then letters, digits and '_'.
bool IsName(std::string_view s);
// A whole number of at most 12 digits, with an optional sign.
bool ParseInt(std::string_view s, int64_t& value);
// "a..b" into a and b.
bool SplitRange(std::string_view s, std::string_view& a, std::string_view& b);
// "name=value" into its halves.
bool SplitAssignment(std::string_view s, std::string_view& name, std::string_view& value);

}  // namespace zeb::song
