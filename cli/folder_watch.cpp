#include "cli/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zeb::cli {

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) close(fd_);
}

bool FolderWatch::Open(const std::string& folder, std::string& error) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // Editors save in place (close after write) or write a new file and move
  // it over the old one; both end in one of these events.
  const uint32_t events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM;
  if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), events) < 0) {
    error = "cannot watch " + folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool FolderWatch::Changed() {
  bool changed = false;
  alignas(inotify_event) char events[4096];
  while (read(fd_, events, sizeof events) > 0) changed = true;
  return changed;
}

}  // namespace zeb::cli
