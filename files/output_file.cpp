#include "files/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace zeb::files {

namespace {

// --- Temporary files the signal handler removes ----------------------------------

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kNameSize = 12;  // ".zeb-XXXXXX" and its terminator

// A slot is in use while `folder` holds a descriptor; the name is written
// before the descriptor is published, so the handler never reads half a name.
struct Slot {
  std::atomic<int> folder{-1};
  char name[kNameSize] = {};
};
Slot slots[1024];
static_assert(std::atomic<int>::is_always_lock_free);

// Folders made for outputs, in the order they were made: a folder in slot k
// lies in the one of slot k - 1 or in a folder that was there before.
struct FolderSlot {
  std::atomic<int> parent{-1};
  char name[NAME_MAX + 1] = {};
};
FolderSlot folderSlots[64];

void RemoveTemporaries(int signal) {
  const int saved = errno;
  for (Slot& slot : slots) {
    const int folder = slot.folder.load(std::memory_order_acquire);
    if (folder >= 0) unlinkat(folder, slot.name, 0);
  }
  for (size_t i = std::size(folderSlots); i-- > 0;) {
    const int parent = folderSlots[i].parent.load(std::memory_order_acquire);
    if (parent >= 0) unlinkat(parent, folderSlots[i].name, AT_REMOVEDIR);
  }
  // SA_RESETHAND has put back the default action; the signal, blocked while
  // this runs, ends the process as soon as the handler returns.
  raise(signal);
  errno = saved;
}

// Holds SIGINT, SIGTERM and SIGHUP back while temporary files are created,
// registered, put in place or removed, so none is left between two steps.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

Slot* Register(int folder, const char* name) {
  for (Slot& slot : slots) {
    if (slot.folder.load(std::memory_order_relaxed) >= 0) continue;
    std::memcpy(slot.name, name, kNameSize);
    slot.folder.store(folder, std::memory_order_release);
    return &slot;
  }
  return nullptr;
}

// ".zeb-" and six random letters or digits: short, so that any target name
// that fits its folder leaves room for it.
void RandomName(char (&name)[kNameSize]) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t fallback = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull;
  unsigned char random[6];
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    fallback = fallback * 6364136223846793005ull + 1442695040888963407ull;
    for (size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(fallback >> (8 * i + 16));
  }
  std::memcpy(name, ".zeb-", 5);
  for (size_t i = 0; i < sizeof random; ++i) name[5 + i] = kAlphabet[random[i] % 62];
  name[kNameSize - 1] = '\0';
}

// Creates a new file under a random name in `folder`, never through a link;
// its mode is 0666 less the umask, as for any new file.
int CreateUnique(int folder, char (&name)[kNameSize]) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    RandomName(name);
    const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

FileId IdOf(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string Reason() { return std::strerror(errno); }

}  // namespace

struct OutputFile::State {
  std::string path;
  bool force = false;
  int fd = -1;
  bool ownsFd = false;       // not standard output
  int folder = -1;           // the target's folder, for a regular file
  std::string name;          // the target's name in it
  char temporary[kNameSize] = {};
  Slot* slot = nullptr;      // registered while the temporary file exists
  FileId written;            // the temporary file
  char backup[kNameSize] = {};  // the replaced file, until its group is committed
  bool finished = false, placed = false, failed = false;
  std::vector<char> buffer;

  std::string Describe() const { return path == "-" ? "standard output" : path; }
  bool Fail(std::string& error, const std::string& what) {
    error = what + " " + Describe() + ": " + Reason();
    failed = true;
    return false;
  }
  bool Flush(std::string& error) {
    if (!buffer.empty() && !WriteAll(fd, buffer.data(), buffer.size()))
      return Fail(error, path == "-" ? "cannot write to" : "cannot write");
    buffer.clear();
    return true;
  }
  void RemoveTemporary() {
    if (!slot) return;
    const SignalsHeld held;
    unlinkat(folder, temporary, 0);
    slot->folder.store(-1, std::memory_order_release);
    slot = nullptr;
  }
  void Close() {
    if (ownsFd && fd >= 0) close(fd);
    fd = -1;
  }
  bool Place(std::string& error);
  void TakeBack();
};

OutputFile::OutputFile() : state_(std::make_unique<State>()) {}
OutputFile::~OutputFile() { Abandon(); }

const std::string& OutputFile::Path() const { return state_->path; }
bool OutputFile::Replaceable() const { return state_->folder >= 0; }

bool OutputFile::Open(const std::string& path, const OutputOptions& options, std::string& error) {
  Abandon();
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.path = path;
  s.force = options.force;
  s.buffer.reserve(size_t{1} << 16);
  if (path == "-") {
    std::fflush(stdout);
    s.fd = STDOUT_FILENO;
    return true;
  }
  struct stat target{};
  const bool exists = stat(path.c_str(), &target) == 0;
  if (exists && S_ISDIR(target.st_mode)) return error = path + " is a folder", false;
  if (exists && S_ISREG(target.st_mode))
    for (const FileId& input : options.inputs)
      if (input == IdOf(target)) return error = path + " is one of the inputs; it is never written over", false;
  struct stat standardOutput{};
  const bool isStandardOutput = exists && fstat(STDOUT_FILENO, &standardOutput) == 0 &&
                                IdOf(standardOutput) == IdOf(target);
  if (isStandardOutput) {
    // /dev/stdout and its like: the file the shell opened, as "-" is.
    return Open("-", options, error);
  }
  struct stat name{};
  const bool named = lstat(path.c_str(), &name) == 0;
  const bool stream = exists && !S_ISREG(target.st_mode) && !S_ISBLK(target.st_mode);
  if (named && !stream && !options.force) return error = path + " exists; use --force to overwrite it", false;
  if (exists && !S_ISREG(target.st_mode)) {
    // A device or a pipe takes the bytes as they come; there is nothing to replace.
    s.fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    s.ownsFd = true;
    return s.fd >= 0 || s.Fail(error, "cannot open");
  }
  const size_t slash = path.find_last_of('/');
  s.name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (s.name.empty()) return error = path + " is a folder", false;
  s.folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (s.folder < 0) return s.Fail(error, "cannot create");
  const SignalsHeld held;
  s.fd = CreateUnique(s.folder, s.temporary);
  if (s.fd < 0) return s.Fail(error, "cannot create");
  s.ownsFd = true;
  struct stat created{};
  fstat(s.fd, &created);
  s.written = IdOf(created);
  s.slot = Register(s.folder, s.temporary);
  if (!s.slot) {
    unlinkat(s.folder, s.temporary, 0);
    error = "cannot create " + path + ": too many outputs at once";
    s.failed = true;
    return false;
  }
  return true;
}

bool OutputFile::Write(const void* bytes, size_t size, std::string& error) {
  State& s = *state_;
  if (s.failed || s.fd < 0) return error = "cannot write " + s.Describe() + ": it is not open", false;
  const char* data = static_cast<const char*>(bytes);
  if (s.buffer.size() + size <= s.buffer.capacity()) {
    s.buffer.insert(s.buffer.end(), data, data + size);
    return true;
  }
  if (!s.Flush(error)) return false;
  if (size < s.buffer.capacity()) {
    s.buffer.insert(s.buffer.end(), data, data + size);
    return true;
  }
  return WriteAll(s.fd, data, size) || s.Fail(error, s.path == "-" ? "cannot write to" : "cannot write");
}

bool OutputFile::Finish(std::string& error) {
  State& s = *state_;
  if (s.finished) return true;
  if (s.failed || s.fd < 0) return error = "cannot write " + s.Describe() + ": it is not open", false;
  if (!s.Flush(error)) return false;
  if (s.folder >= 0) {
    // A replaced file's permission bits carry over to the new one.
    struct stat old{};
    if (s.force && fstatat(s.folder, s.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
      fchmod(s.fd, old.st_mode & 0777);
    if (fsync(s.fd) != 0) return s.Fail(error, "cannot write");
    const int fd = s.fd;
    s.fd = -1;
    if (close(fd) != 0) return s.Fail(error, "cannot write");
  } else if (s.ownsFd) {
    const int fd = s.fd;
    s.fd = -1;
    if (close(fd) != 0) return s.Fail(error, "cannot write");
  }
  s.finished = true;
  return true;
}

void OutputFile::Abandon() {
  if (!state_) return;
  State& s = *state_;
  s.Close();
  s.RemoveTemporary();
  if (s.folder >= 0) close(s.folder);
  s.folder = -1;
}

// Puts one finished file in place; a file it replaces is kept under a
// backup name until the whole group is in place.
bool OutputFile::State::Place(std::string& error) {
  if (folder < 0) return true;
  const char* target = name.c_str();
  bool done = false;
  if (force) {
    struct stat old{};
    if (fstatat(folder, target, &old, AT_SYMLINK_NOFOLLOW) == 0) {
      RandomName(backup);
      if (linkat(folder, target, folder, backup, 0) != 0) backup[0] = '\0';
    }
    done = renameat(folder, temporary, folder, target) == 0;
  } else {
    done = renameat2(folder, temporary, folder, target, RENAME_NOREPLACE) == 0;
    if (!done && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
      // No RENAME_NOREPLACE here: a hard link is created only where no file is.
      done = linkat(folder, temporary, folder, target, 0) == 0;
      if (done) unlinkat(folder, temporary, 0);
    }
  }
  if (!done) {
    if (errno == EEXIST) error = path + " exists; use --force to overwrite it";
    else error = "cannot put " + path + " in place: " + Reason();
    if (backup[0]) unlinkat(folder, backup, 0);
    backup[0] = '\0';
    return false;
  }
  slot->folder.store(-1, std::memory_order_release);
  slot = nullptr;
  placed = true;
  return true;
}

// Takes a placed file back: the replaced file returns, a new one goes.
void OutputFile::State::TakeBack() {
  if (!placed) return;
  struct stat now{};
  const bool ours = fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && IdOf(now) == written;
  if (backup[0]) renameat(folder, backup, folder, name.c_str());
  else if (ours) unlinkat(folder, name.c_str(), 0);
  backup[0] = '\0';
  placed = false;
}

bool CommitAll(std::span<OutputFile* const> outputs, std::string& error) {
  bool ok = true;
  for (OutputFile* output : outputs) ok = ok && output->Finish(error);
  const SignalsHeld held;
  for (size_t i = 0; ok && i < outputs.size(); ++i) ok = outputs[i]->state_->Place(error);
  for (OutputFile* output : outputs) {
    OutputFile::State& s = *output->state_;
    if (!ok) s.TakeBack();
    if (s.backup[0]) unlinkat(s.folder, s.backup, 0);
    s.backup[0] = '\0';
    if (ok && s.folder >= 0) fsync(s.folder);
    output->Abandon();
  }
  return ok;
}

bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes, const OutputOptions& options,
                    std::string& error) {
  OutputFile file;
  return file.Open(path, options, error) && file.Write(bytes.data(), bytes.size(), error) && Commit(file, error);
}

NewFolders::~NewFolders() {
  const SignalsHeld held;
  for (size_t i = made_.size(); i-- > 0;) {
    FolderSlot& slot = folderSlots[made_[i]];
    const int parent = slot.parent.load(std::memory_order_relaxed);
    if (!kept_) unlinkat(parent, slot.name, AT_REMOVEDIR);
    slot.parent.store(-1, std::memory_order_release);
    close(parent);
  }
}

bool NewFolders::Create(const std::string& path, std::string& error) {
  std::filesystem::path at(path);
  if (!at.has_filename()) at = at.parent_path();  // "stems/"
  std::vector<std::filesystem::path> missing;     // the deepest first
  std::error_code unknown;
  for (; !at.empty() && !std::filesystem::exists(at, unknown); at = at.parent_path()) {
    if (unknown) return error = "cannot create " + path + ": " + unknown.message(), false;
    missing.push_back(at);
  }
  if (!at.empty() && !std::filesystem::is_directory(at, unknown))
    return error = "cannot create " + path + ": " + at.string() + " is not a folder", false;
  int parent = open(at.empty() ? "." : at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t i = missing.size(); i-- > 0 && parent >= 0;) {
    const std::string name = missing[i].filename().string();
    const SignalsHeld held;
    size_t free = 0;
    while (free < std::size(folderSlots) && folderSlots[free].parent.load(std::memory_order_relaxed) >= 0) ++free;
    if (free == std::size(folderSlots)) errno = EMFILE;
    if (free == std::size(folderSlots) || mkdirat(parent, name.c_str(), 0777) != 0) {
      close(parent);
      parent = -1;
      break;
    }
    // mkdirat refuses a name longer than NAME_MAX, so it fits its slot.
    std::memcpy(folderSlots[free].name, name.c_str(), name.size() + 1);
    folderSlots[free].parent.store(parent, std::memory_order_release);
    made_.push_back(free);
    parent = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (parent < 0) return error = "cannot create " + path + ": " + Reason(), false;
  close(parent);
  return true;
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
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action{};
  action.sa_handler = RemoveTemporaries;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int s : kCleanupSignals) sigaddset(&action.sa_mask, s);
  for (int s : kCleanupSignals) {
    struct sigaction previous{};
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

bool StandardOutputWritten(std::string& error) {
  // C first: flushing std::cout flushes stdout too, and would take the reason.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  std::cout.flush();
  if (flushed && !std::ferror(stdout) && std::cout.good()) return true;
  const int reason = errno;
  error = "cannot write to standard output";
  // A closed standard output is held read-only (PrepareProcess): say so, whichever write found it.
  if ((fcntl(STDOUT_FILENO, F_GETFL) & O_ACCMODE) == O_RDONLY) error += ": it is not open for writing";
  else if (!flushed && reason != 0) error += std::string(": ") + std::strerror(reason);
  return false;
}

}  // namespace zeb::files
