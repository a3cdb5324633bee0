// Keys typed on a terminal, one at a time and without echo, while a command
// runs: raw mode on standard input for the object's lifetime, restored
// afterwards.
#pragma once

#include <termios.h>

namespace zeb::cli {

enum class Key { kNone, kSpace, kQuit, kLeft, kRight, kDigit, kSolo, kOther };

class TerminalKeys {
 public:
  // Does nothing when standard input is not a terminal.
  TerminalKeys();
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  // The file descriptor to wait on, or -1 when keys are not read.
  int Descriptor() const { return active_ ? 0 : -1; }
  // The next key typed, kNone when none is waiting; for kDigit, digit
  // receives it (0 to 9).
  Key Read(int* digit = nullptr);

 private:
  bool active_ = false;
  termios saved_{};
};

}  // namespace zeb::cli
