#include "cli/terminal_keys.h"

#include <poll.h>
#include <unistd.h>

namespace zeb::cli {

namespace {

bool Waiting() {
  pollfd in{0, POLLIN, 0};
  return poll(&in, 1, 0) > 0 && (in.revents & POLLIN);
}

int ReadByte() {
  unsigned char c = 0;
  return Waiting() && read(0, &c, 1) == 1 ? c : -1;
}

}  // namespace

TerminalKeys::TerminalKeys() {
  if (!isatty(0) || tcgetattr(0, &saved_) != 0) return;
  termios raw = saved_;
  // Signals stay on, so that Ctrl-C still interrupts.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  active_ = tcsetattr(0, TCSANOW, &raw) == 0;
}

TerminalKeys::~TerminalKeys() {
  if (active_) tcsetattr(0, TCSANOW, &saved_);
}

Key TerminalKeys::Read(int* digit) {
  if (!active_) return Key::kNone;
  const int c = ReadByte();
  if (c < 0) return Key::kNone;
  if (c == ' ') return Key::kSpace;
  if (c == 'q' || c == 'Q') return Key::kQuit;
  if (c == 's' || c == 'S') return Key::kSolo;
  if (c >= '0' && c <= '9') {
    if (digit) *digit = c - '0';
    return Key::kDigit;
  }
  // Arrow keys arrive as ESC [ C and ESC [ D (ESC O C in application mode).
  if (c == 0x1b) {
    const int introducer = ReadByte();
    const int code = introducer == '[' || introducer == 'O' ? ReadByte() : -1;
    if (code == 'C') return Key::kRight;
    if (code == 'D') return Key::kLeft;
  }
  return Key::kOther;
}

}  // namespace zeb::cli
