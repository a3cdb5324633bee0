// Tells when any file in a folder is written, created, moved in or removed:
// a song and the wave files beside it. inotify, read without blocking. The
// watch follows the folder's path, not the folder: when the folder is
// moved away or removed and made again (as some editors and checkouts do),
// the new one is watched, and the change is said.
#pragma once

#include <string>

namespace zeb::cli {

class FolderWatch {
 public:
  FolderWatch() = default;
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // False with the reason when the folder cannot be watched.
  bool Open(const std::string& folder, std::string& error);
  // The file descriptor to wait on.
  int Descriptor() const { return fd_; }
  // True when something changed since the last call; reads every event
  // waiting, and watches the folder's path again once it was replaced.
  bool Changed();
  // What happened to the watch itself since the last call ("the folder
  // was replaced: ..."), or empty.
  std::string TakeNote();

 private:
  bool Watch();

  std::string folder_;
  int fd_ = -1;
  int watch_ = -1;  // -1 while the folder is gone
  std::string note_;
};

}  // namespace zeb::cli
