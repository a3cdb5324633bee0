#include "cli/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zeb::cli {

namespace {

// Editors save in place (close after write) or write a new file and move it
// over the old one; both end in one of these events. The folder itself
// going away ends its watch (IN_IGNORED follows).
constexpr uint32_t kEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVE_SELF | IN_DELETE_SELF;

}  // namespace

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) close(fd_);
}

bool FolderWatch::Watch() {
  watch_ = inotify_add_watch(fd_, folder_.c_str(), kEvents);
  return watch_ >= 0;
}

bool FolderWatch::Open(const std::string& folder, std::string& error) {
  folder_ = folder;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0 || !Watch()) {
    error = "cannot watch " + folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool FolderWatch::Changed() {
  bool changed = false;
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = read(fd_, events, sizeof events)) > 0;) {
    changed = true;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      // Moved away or removed: what is at the path now is another folder.
      if (event->wd == watch_ && (event->mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED))) {
        inotify_rm_watch(fd_, watch_);
        watch_ = -1;
        note_ = folder_ + " was moved or removed; watching its path for a new one";
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (watch_ < 0 && Watch()) {
    note_ = folder_ + " is back (a new folder at the same path): watching it";
    changed = true;
  }
  return changed;
}

std::string FolderWatch::TakeNote() {
  std::string note;
  note.swap(note_);
  return note;
}

}  // namespace zeb::cli
