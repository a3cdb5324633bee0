#include "files/process.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace zeb::files {

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A slot is in use while `folder` holds a descriptor; the name is written
// before the descriptor is published, so the handler never reads half a name.
struct Slot {
  std::atomic<int> folder{-1};
  bool isFolder = false;
  char name[NAME_MAX + 1] = {};
};
Slot slots[1024];
static_assert(std::atomic<int>::is_always_lock_free);

void RemoveAll(int signal) {
  const int saved = errno;
  for (const bool folders : {false, true})
    for (size_t i = std::size(slots); i-- > 0;) {
      const int folder = slots[i].folder.load(std::memory_order_acquire);
      if (folder >= 0 && slots[i].isFolder == folders) unlinkat(folder, slots[i].name, folders ? AT_REMOVEDIR : 0);
    }
  // SA_RESETHAND has put back the default action; the signal, blocked while
  // this runs, ends the process as soon as the handler returns.
  raise(signal);
  errno = saved;
}

std::atomic<int> notedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void Note(int signal) { notedSignal.store(signal); }

// Installs `handler` for the cleanup signals, with them all blocked while it
// runs; a signal the caller ignores (nohup, a background job) stays ignored.
void Handle(void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  for (int s : kCleanupSignals) sigaddset(&action.sa_mask, s);
  for (int s : kCleanupSignals) {
    struct sigaction previous {};
    if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

}  // namespace

void NoteStopSignals() { Handle(Note, 0); }

int StopSignal() { return notedSignal.load(); }

void EndByNotedSignal() {
  const int signal = notedSignal.load();
  if (signal == 0) return;
  std::fflush(stdout);
  std::fflush(stderr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

SignalsHeld::SignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kCleanupSignals) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int RemoveOnSignal(int folder, const std::string& name, bool isFolder) {
  if (name.size() > NAME_MAX) return -1;
  // The first free slot: a folder made after its parent gets a later one.
  for (size_t i = 0; i < std::size(slots); ++i) {
    if (slots[i].folder.load(std::memory_order_relaxed) >= 0) continue;
    std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
    slots[i].isFolder = isFolder;
    slots[i].folder.store(folder, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void Forget(int ticket) {
  if (ticket >= 0) slots[ticket].folder.store(-1, std::memory_order_release);
}

void PrepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
  // A closed pipe and a file that may grow no further are write errors, met
  // like any other, rather than an end without cleaning up.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  Handle(RemoveAll, SA_RESETHAND);
}

bool StandardOutputWritten(std::string& error) {
  // C first: flushing std::cout flushes stdout too, and would take the reason.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  std::cout.flush();
  if (flushed && !std::ferror(stdout) && std::cout.good()) return true;
  int reason = errno;
  error = "cannot write to standard output";
  // A closed standard output is held read-only (PrepareProcess): say so, whichever write found it.
  if ((fcntl(STDOUT_FILENO, F_GETFL) & O_ACCMODE) == O_RDONLY) {
    error += ": it is not open for writing";
    return false;
  }
  // A write inside an earlier printf failed (its text was larger than the
  // buffer), and its reason is gone: one more byte, written straight, meets
  // the same full disk, size limit or closed pipe and says which.
  if (flushed) reason = std::ferror(stdout) && write(STDOUT_FILENO, "\n", 1) < 0 ? errno : 0;
  if (reason != 0) error += std::string(": ") + std::strerror(reason);
  return false;
}

bool StandardOutputReaderGone() {
  struct stat info {};
  if (fstat(STDOUT_FILENO, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) return false;
  // The writing end of a pipe with no reader left polls as an error.
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  return poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace zeb::files
