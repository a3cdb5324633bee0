#include "files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// Fills `piece` from the descriptor until it is full or the input ends.
ssize_t Fill(int fd, std::vector<uint8_t>& piece) {
  size_t filled = 0;
  while (filled < piece.size()) {
    const ssize_t n = read(fd, piece.data() + filled, piece.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  piece.resize(filled);
  return static_cast<ssize_t>(filled);
}

}  // namespace

bool RegularFileId(const std::string& path, FileId& id) {
  struct stat info{};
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

bool InputFile::Read(const std::string& path, uint64_t limit, const std::string& what) {
  bytes_.clear();
  id_ = {};
  problem_ = Problem::kNone;
  limit_ = limit;
  what_ = what;
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.Get() < 0) return Fail(Problem::kOpen, errno);
  struct stat info{};
  if (fstat(file.Get(), &info) != 0) return Fail(Problem::kRead, errno);
  if (S_ISDIR(info.st_mode)) return Fail(Problem::kFolder, 0);
  uint64_t expected = 0;
  if (S_ISREG(info.st_mode)) {
    id_ = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    expected = static_cast<uint64_t>(info.st_size);
    if (expected > limit) return Fail(Problem::kTooLarge, 0);
  }
  // One byte past the limit tells an input that is too long. A regular
  // file's first piece holds it whole; a file that grows, and any stream,
  // go on in pieces that double up to kLargestPiece.
  std::vector<std::vector<uint8_t>> pieces;
  uint64_t total = 0;
  size_t next = expected > 0 ? static_cast<size_t>(expected) + 1 : size_t{1} << 16;
  for (;;) {
    const uint64_t room = limit + 1 - total;
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(next, room)));
    const ssize_t n = Fill(file.Get(), piece);
    if (n < 0) return Fail(Problem::kRead, errno);
    total += static_cast<uint64_t>(n);
    if (total > limit) return Fail(Problem::kTooLarge, 0);
    const bool ended = piece.size() < piece.capacity();
    if (n > 0) pieces.push_back(std::move(piece));
    if (ended) break;
    next = std::min(kLargestPiece, 2 * next);
  }
  if (pieces.size() == 1) {
    bytes_ = std::move(pieces.front());
    return true;
  }
  bytes_.reserve(static_cast<size_t>(total));
  for (std::vector<uint8_t>& piece : pieces) {
    bytes_.insert(bytes_.end(), piece.begin(), piece.end());
    piece = {};
  }
  return true;
}

std::string InputFile::Error(const std::string& name) const {
  switch (problem_) {
    case Problem::kNone: return "";
    case Problem::kOpen: return "cannot open " + name + ": " + std::strerror(errorNumber_);
    case Problem::kFolder: return name + " is a folder, not a file";
    case Problem::kTooLarge:
      return name + " is larger than the " + std::to_string(limit_) + " bytes " + what_ + " may have";
    case Problem::kRead: return "cannot read " + name + ": " + std::strerror(errorNumber_);
  }
  return "";
}

}  // namespace zeb::files
