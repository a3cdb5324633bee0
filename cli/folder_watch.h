// Tells when any file in a folder is written, created, moved in or removed:
// a song and the wave files beside it. inotify, read without blocking.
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
  // True when something changed since the last call; reads every event waiting.
  bool Changed();

 private:
  int fd_ = -1;
};

}  // namespace zeb::cli
