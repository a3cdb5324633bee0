#include "files/made_outputs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zeb::files {

namespace {

constexpr size_t kMaxNotes = 1000;

std::string NotesPath() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (cache && *cache) return std::string(cache) + "/zeb/made-outputs";
  if (home && *home) return std::string(home) + "/.cache/zeb/made-outputs";
  return "";
}

// "device inode size seconds nanoseconds", the file as it is now; empty for
// a path that is no regular file.
std::string Identity(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  std::ostringstream text;
  text << info.st_dev << ' ' << info.st_ino << ' ' << info.st_size << ' ' << info.st_mtim.tv_sec << ' '
       << info.st_mtim.tv_nsec;
  return text.str();
}

std::deque<std::string> ReadNotes(const std::string& file) {
  std::deque<std::string> notes;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) notes.push_back(line);
  return notes;
}

// Held from reading the list to putting the new one in place. The list is
// noted without it when the lock cannot be had: these notes only spare a
// --force, and a lost one costs no more than that.
class NotesLock {
 public:
  explicit NotesLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0)
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~NotesLock() {
    if (fd_ >= 0) close(fd_);
  }
  NotesLock(const NotesLock&) = delete;
  NotesLock& operator=(const NotesLock&) = delete;

 private:
  int fd_;
};

}  // namespace

bool IsMadeOutput(const std::string& path) {
  const std::string notes = NotesPath(), identity = Identity(path);
  if (notes.empty() || identity.empty()) return false;
  for (const std::string& line : ReadNotes(notes))
    if (line == identity) return true;
  return false;
}

void NoteMadeOutput(const std::string& path) {
  const std::string notes = NotesPath(), identity = Identity(path);
  if (notes.empty() || identity.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(notes).parent_path(), ignored);
  // Commands that finish together each read, add to and replace the list:
  // one at a time, or the last to replace it drops what the others added.
  const NotesLock lock(notes + ".lock");
  std::deque<std::string> lines = ReadNotes(notes);
  lines.push_back(identity);
  while (lines.size() > kMaxNotes) lines.pop_front();
  // Written aside and renamed, so that a command reading the list
  // meanwhile, without the lock, reads a whole one.
  const std::string temporary = notes + "." + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    if (!out) return (void)std::remove(temporary.c_str());
  }
  if (std::rename(temporary.c_str(), notes.c_str()) != 0) std::remove(temporary.c_str());
}

}  // namespace zeb::files
