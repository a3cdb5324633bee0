// What every zeb program sets up before it writes: temporary files and new
// folders that a signal removes, and standard descriptors whose failures
// are seen.
#pragma once

#include <signal.h>

#include <string>

namespace zeb::files {

// For a program's start: SIGINT, SIGTERM and SIGHUP remove every temporary
// file and new folder of this process, then end it by the same signal (the
// shell sees 130, 143 or 129); SIGPIPE and SIGXFSZ are ignored, so a closed
// pipe and the file size limit are write errors; and a closed standard
// descriptor is held by /dev/null opened the wrong way, so that no file
// opened later lands on it and writes to it fail.
void PrepareProcess();

// For a command that must put things back before it ends (play restores
// the terminal and closes the audio device): from now on SIGINT, SIGTERM and
// SIGHUP are only noted, interrupt whatever call waits (they do not restart
// it), and end any wait for an input (InputFile); the command then returns
// and the program ends by the signal with EndByNotedSignal. Use only where
// no temporary file is made.
void NoteStopSignals();
// The signal noted, or 0.
int StopSignal();
// Ends the process by the noted signal, as the shell expects (130, 143 or
// 129); returns when none was noted.
void EndByNotedSignal();

// Flushes standard output (C and C++ streams); false, with the reason, when
// anything written to it was lost.
bool StandardOutputWritten(std::string& error);
// Whether standard output is a pipe or socket whose reader has closed it
// (`zeb columns | head`): what it read was all it wanted.
bool StandardOutputReaderGone();

// Holds SIGINT, SIGTERM and SIGHUP back while a file is created and
// registered, put in place or removed, so none is left between two steps.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Has the signal handler remove `name` in the folder open as `folder`: a
// file, or an empty folder (folders go after the files, the latest first).
// Returns a ticket for Forget, or -1 when too many are registered. Call
// with the signals held.
int RemoveOnSignal(int folder, const std::string& name, bool isFolder);
void Forget(int ticket);

}  // namespace zeb::files
