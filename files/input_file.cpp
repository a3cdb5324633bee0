#include "files/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/process.h"

namespace zeb::files {

namespace {

// Pieces of a stream grow to this size; the join holds the input and one piece.
constexpr size_t kLargestPiece = size_t{4} << 20;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

// How often a wait for a pipe or a device looks whether the command was
// asked to stop.
constexpr int kStopCheckMs = 100;

// Reads into `data` until it is full or the input ends; -1 on an error. A
// regular file never blocks; anything else is opened without blocking and
// waited on here, so that a signal that asks the command to stop ends the
// wait however long the other end keeps silent (EINTR).
ssize_t Fill(int fd, bool regular, uint8_t* data, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    if (!regular) {
      pollfd ready = {fd, POLLIN, 0};
      const int n = poll(&ready, 1, kStopCheckMs);
      if (StopSignal() != 0) {
        errno = EINTR;
        return -1;
      }
      if (n == 0 || (n < 0 && errno == EINTR)) continue;
      if (n < 0) return -1;
    }
    const ssize_t n = read(fd, data + filled, size - filled);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(filled);
}

// A piece of a stream in memory of its own, which goes back to the system
// the moment the piece is joined (freed heap memory would stay with the
// process, and the join would hold the input twice).
class Piece {
 public:
  explicit Piece(size_t size)
      : data_(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)), size_(size) {}
  Piece(Piece&& other) noexcept : data_(other.data_), size_(other.size_), filled(other.filled) {
    other.data_ = MAP_FAILED;
  }
  Piece(const Piece&) = delete;
  Piece& operator=(const Piece&) = delete;
  ~Piece() { Release(); }
  void Release() {
    if (data_ != MAP_FAILED) munmap(data_, size_);
    data_ = MAP_FAILED;
  }
  bool Allocated() const { return data_ != MAP_FAILED; }
  uint8_t* Data() const { return static_cast<uint8_t*>(data_); }
  size_t Size() const { return size_; }

 private:
  void* data_;
  size_t size_;

 public:
  size_t filled = 0;
};

}  // namespace

bool RegularFileId(const std::string& path, FileId& id) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  id = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  return true;
}

bool InputFile::Fail(Problem problem, int number) {
  problem_ = problem;
  errorNumber_ = number;
  bytes_ = {};
  return false;
}

bool InputFile::Read(const std::string& path, uint64_t limit, const std::string& what, bool filesOnly) {
  bytes_.clear();
  id_ = {};
  problem_ = Problem::kNone;
  limit_ = limit;
  what_ = what;
  // Without O_NONBLOCK, opening a named pipe waits for a writer, and no
  // signal that only asks the command to stop could end that wait.
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.Get() < 0) return Fail(Problem::kOpen, errno);
  struct stat info {};
  if (fstat(file.Get(), &info) != 0) return Fail(Problem::kRead, errno);
  if (S_ISDIR(info.st_mode)) return Fail(Problem::kFolder, 0);
  if (filesOnly && !S_ISREG(info.st_mode)) {
    kindOfFile_ = S_ISFIFO(info.st_mode) ? "a named pipe" : S_ISSOCK(info.st_mode) ? "a socket" : "a device";
    return Fail(Problem::kNotAFile, 0);
  }
  uint64_t expected = 0;
  if (S_ISREG(info.st_mode)) {
    id_ = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    expected = static_cast<uint64_t>(info.st_size);
    if (expected > limit) return Fail(Problem::kTooLarge, 0);
  }
  // One byte past the limit tells an input that is too long. A regular
  // file is read into its place whole; a file that grows, and any stream,
  // go on in pieces that double up to kLargestPiece.
  uint64_t total = 0;
  if (S_ISREG(info.st_mode)) {
    bytes_.resize(static_cast<size_t>(expected) + 1);
    const ssize_t n = Fill(file.Get(), true, bytes_.data(), bytes_.size());
    if (n < 0) return Fail(Problem::kRead, errno);
    total = static_cast<uint64_t>(n);
    if (total > limit) return Fail(Problem::kTooLarge, 0);
    bytes_.resize(static_cast<size_t>(total));
    if (total <= expected) return true;
  }
  std::vector<Piece> pieces;
  for (size_t next = size_t{1} << 16;; next = std::min(kLargestPiece, 2 * next)) {
    Piece piece(static_cast<size_t>(std::min<uint64_t>(next, limit + 1 - total)));
    if (!piece.Allocated()) return Fail(Problem::kRead, ENOMEM);
    const ssize_t n = Fill(file.Get(), S_ISREG(info.st_mode), piece.Data(), piece.Size());
    if (n < 0) return Fail(errno == EINTR ? Problem::kStopped : Problem::kRead, errno);
    piece.filled = static_cast<size_t>(n);
    total += piece.filled;
    if (total > limit) return Fail(Problem::kTooLarge, 0);
    const bool ended = piece.filled < piece.Size();
    pieces.push_back(std::move(piece));
    if (ended) break;
  }
  bytes_.reserve(static_cast<size_t>(total));
  for (Piece& piece : pieces) {
    bytes_.insert(bytes_.end(), piece.Data(), piece.Data() + piece.filled);
    piece.Release();
  }
  return true;
}

std::string InputFile::Error(const std::string& name) const {
  switch (problem_) {
    case Problem::kNone: return "";
    case Problem::kOpen: return "cannot open " + name + ": " + std::strerror(errorNumber_);
    case Problem::kFolder: return name + " is a folder, not a file";
    case Problem::kNotAFile: return name + " is " + kindOfFile_ + ", not a file";
    case Problem::kTooLarge:
      return name + " is larger than the " + std::to_string(limit_) + " bytes " + what_ + " may have";
    case Problem::kRead: return "cannot read " + name + ": " + std::strerror(errorNumber_);
    case Problem::kStopped: return "stopped while waiting for " + name;
  }
  return "";
}

}  // namespace zeb::files
