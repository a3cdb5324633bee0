// Progress on standard error while a command renders: the file, the
// percentage, a bar, elapsed and remaining time and the real-time factor,
// on one line that fits the terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zeb::cli {

class Progress {
 public:
  // Shown only when `visible`; `label` (a file name, or empty) leads the line.
  Progress(bool visible, int64_t totalFrames, std::string label);
  void Update(int64_t framesDone);
  void Done();

  // The line for a state, cut to `width` columns; the bar gives way first,
  // then the times, then the label.
  static std::string Line(const std::string& label, double share, double elapsed, double factor, int width);

 private:
  bool visible_;
  int64_t total_;
  std::string label_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  double lastShown_ = -1.0;
};

// The terminal's width in columns when standard error is one, else 80.
int TerminalWidth();

}  // namespace zeb::cli
