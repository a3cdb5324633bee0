// Where a song's errors and warnings are collected while it is compiled, each
// with the line and column of the token it concerns.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zeb::song {

struct Line;
struct Token;

struct Diagnostic {
  std::string file;
  int line = 0;    // 1-based; 0 when the message concerns the whole song
  int column = 0;  // 1-based
  std::string message;

  // "file:line:column: message"
  std::string Describe() const;
};

// A place in the song: a line and a 1-based column; no line for the whole song.
struct Where {
  const Line* line = nullptr;
  int column = 1;
};

class Diagnostics {
 public:
  // Past this many errors the rest is noise, and the work each error stands
  // for (a placement written over another, again and again) has no bound.
  static constexpr size_t kMaxErrors = 100;
  // Thrown at the 100th error; the compiler catches it and stops.
  struct TooManyErrors {};

  // Into the lists of a result (CompileResult's errors and warnings).
  Diagnostics(std::string file, std::vector<Diagnostic>& errors, std::vector<Diagnostic>& warnings)
      : file_(std::move(file)), errors_(errors), warnings_(warnings) {}

  void Error(const Where& at, std::string message);
  void Error(const Line* line, int column, std::string message) { Error(Where{line, column}, std::move(message)); }
  void Error(const Line& line, const Token& token, std::string message);
  void Warning(const Where& at, std::string message);
  bool Failed() const { return !errors_.empty(); }
  size_t ErrorCount() const { return errors_.size(); }
  const std::string& File() const { return file_; }

 private:
  std::string file_;
  std::vector<Diagnostic>& errors_;
  std::vector<Diagnostic>& warnings_;
};

}  // namespace zeb::song
