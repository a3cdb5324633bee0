/*
 * Records compile errors and warnings for Diagnostics and turns song text into numbered lines of
 * tokens. Lex splits the text into lines, Tokenize splits each line into tokens and reports an
 * unclosed quote through Diagnostics, and IsName, ParseInt, SplitRange and SplitAssignment check
 * or split a single token.
 */
#include "songs/language/lexer.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace zeb::song {

void Diagnostics::Error(const Where& at, std::string message) {
  errors_.push_back({file_, at.line ? at.line->number : 0, at.line ? at.column : 0, std::move(message)});
  // The error is stored before the throw, so the hundredth one still appears in the list.
  if (errors_.size() >= kMaxErrors) throw TooManyErrors{};
}

void Diagnostics::Error(const Line& line, const Token& token, std::string message) {
  Error(Where{&line, token.column}, std::move(message));
}

void Diagnostics::Warning(const Where& at, std::string message) {
  warnings_.push_back({file_, at.line ? at.line->number : 0, at.line ? at.column : 0, std::move(message)});
}

namespace {

// Splits a line into tokens at blanks and commas. A '#' that starts a token
// starts a comment; inside a token it is a sharp (C#4).
std::vector<Token> Tokenize(const std::string& text, std::string& error, int& errorColumn) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Reached only at a token's start, because the inner loop consumes a '#' inside a token as a
    // sharp.
    if (c == '#') break;
    if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
      ++i;
      continue;
    }
    Token t;
    t.column = static_cast<int>(i) + 1;
    // A quoted token keeps its blanks, commas and '#'; it has no escapes, so it ends at the next
    // quote.
    if (c == '"') {
      const size_t close = text.find('"', i + 1);
      if (close == std::string::npos) {
        error = "a quoted name is not closed";
        errorColumn = t.column;
        return {};
      }
      t.text = text.substr(i + 1, close - i - 1);
      t.quoted = true;
      i = close + 1;
    } else {
      // An unquoted token runs to a blank or comma, so a '"' inside it is kept as text.
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != ',')
        t.text += text[i++];
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

}  // namespace

std::vector<Line> Lex(std::string_view text, Diagnostics& diagnostics) {
  // The byte-order mark some editors put before UTF-8 text: unseen in the
  // editor, so it is no part of the first line's first word.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<Line> lines;
  std::istringstream in{std::string(text)};
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    // Drops the carriage return of CRLF line endings so it never ends up in a token.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    Line line;
    line.number = number;
    std::string error;
    int column = 0;
    line.tokens = Tokenize(raw, error, column);
    if (!error.empty()) {
      // Error copies the line's number, so the local line need not outlive the call; the line
      // itself is then dropped.
      diagnostics.Error(&line, column, error);
      continue;
    }
    // Blank and comment-only lines are dropped, but number still counts them, so diagnostics match
    // the file's line numbers.
    if (!line.tokens.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

bool IsName(std::string_view s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

bool ParseInt(std::string_view s, int64_t& value) {
  if (s.empty()) return false;
  size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
  // At most 12 digits keeps strtoll far inside int64, e.g. "-999999999999".
  if (i == s.size() || s.size() - i > 12) return false;
  for (size_t k = i; k < s.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
  value = std::strtoll(std::string(s).c_str(), nullptr, 10);
  return true;
}

bool SplitRange(std::string_view s, std::string_view& a, std::string_view& b) {
  const size_t dots = s.find("..");
  // Splits at the first "..": "1..4" gives "1" and "4", while "..4" and "1.." fail.
  if (dots == std::string_view::npos || dots == 0 || dots + 2 >= s.size()) return false;
  a = s.substr(0, dots);
  b = s.substr(dots + 2);
  return true;
}

bool SplitAssignment(std::string_view s, std::string_view& name, std::string_view& value) {
  const size_t eq = s.find('=');
  // Splits at the first '=', so "a=b=c" gives name "a" and value "b=c".
  if (eq == std::string_view::npos || eq == 0 || eq + 1 >= s.size()) return false;
  name = s.substr(0, eq);
  value = s.substr(eq + 1);
  return true;
}

}  // namespace zeb::song
