/*
 * Draws a single self-overwriting progress line on standard error. Update measures time since
 * construction, throttles redraws and asks Line for text sized to TerminalWidth. Done ends the
 * line with a newline.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "dsp/constants.h"

namespace zeb::cli {

namespace {

std::string Clock(double seconds) {
  char text[16];
  // Rounds to the nearest second. Minutes past 99 simply widen the field.
  const int s = static_cast<int>(seconds + 0.5);
  std::snprintf(text, sizeof text, "%02d:%02d", s / 60, s % 60);
  return text;
}

}  // namespace

int TerminalWidth() {
  winsize size{};
  // When the width cannot be read, or is reported as 0, 80 columns are used.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

Progress::Progress(bool visible, int64_t totalFrames, std::string label)
    : visible_(visible), total_(totalFrames), label_(std::move(label)) {}

std::string Progress::Line(const std::string& label, double share, double elapsed, double factor, int width) {
  // Assumes a steady rate to estimate the remaining time: a quarter done after 10 s gives 10 /
  // 0.25 − 10 = 30 s left.
  const double left = share > 0 ? elapsed / share - elapsed : 0.0;
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "%3d%%", static_cast<int>(share * 100));
  char times[96];
  std::snprintf(times, sizeof times, " %s elapsed, %s left, %.1fx real time", Clock(elapsed).c_str(),
                Clock(left).c_str(), factor);
  std::string head = label.empty() ? " " : " " + label + " ";
  // The room left beside the numbers goes to the bar, up to 30 columns.
  const int fixed = static_cast<int>(head.size() + std::string(numbers).size() + std::string(times).size()) + 1;
  // The 3 columns are for the " [" and "]" around the bar. A bar shorter than 10 columns is left
  // out.
  const int bar = std::min(30, width - fixed - 3);
  std::string line = head + numbers;
  if (bar >= 10) {
    const int filled = static_cast<int>(share * bar);
    line += " [" + std::string(filled, '#') + std::string(bar - filled, '.') + "]";
  }
  if (static_cast<int>(line.size() + std::string(times).size()) < width) line += times;
  // Anything still too long loses its start, which holds the label, so the line stays at most
  // width − 1 columns.
  if (static_cast<int>(line.size()) >= width) line = line.substr(line.size() - (width - 1));
  return line;
}

void Progress::Update(int64_t framesDone) {
  if (!visible_) return;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Redraws at most every tenth of a second, but the final call is always shown. lastShown_ starts
  // at −1, so the first call always draws.
  if (framesDone < total_ && elapsed - lastShown_ < 0.1) return;
  lastShown_ = elapsed;
  const double share = total_ > 0 ? static_cast<double>(framesDone) / static_cast<double>(total_) : 1.0;
  // The real-time factor is the seconds of audio rendered per second of wall time.
  const double factor = elapsed > 0 ? static_cast<double>(framesDone) / kSampleRate / elapsed : 0.0;
  // Clearing to the end of the line keeps a shorter line from showing the tail of a longer one.
  std::fprintf(stderr, "\r%s\x1b[K", Line(label_, share, elapsed, factor, TerminalWidth()).c_str());
  std::fflush(stderr);
}

void Progress::Done() {
  if (visible_) std::fprintf(stderr, "\n");
}

}  // namespace zeb::cli
