#include "files/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "files/process.h"

namespace zeb::files {

namespace {

constexpr size_t kNameSize = 12;  // ".zeb-XXXXXX" and its terminator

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

// Whether a name for `file` in `folder` could be removed by this process: in
// a sticky folder only its owner, the folder's or the superuser may.
bool MayRemove(int folder, const struct stat& file) {
  struct stat info {};
  if (fstat(folder, &info) != 0) return false;
  const uid_t self = geteuid();
  return !(info.st_mode & S_ISVTX) || self == 0 || file.st_uid == self || info.st_uid == self;
}

}  // namespace

struct OutputFile::State {
  std::string path;
  bool force = false;
  int fd = -1;
  bool ownsFd = false;  // not standard output
  int folder = -1;      // the target's folder, for a regular file
  std::string name;     // the target's name in it
  char temporary[kNameSize] = {};
  int ticket = -1;              // the signal handler's, while the temporary file exists
  FileId written;               // the temporary file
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
    if (ticket < 0) return;
    const SignalsHeld held;
    unlinkat(folder, temporary, 0);
    Forget(ticket);
    ticket = -1;
  }
  void Close() {
    if (ownsFd && fd >= 0) close(fd);
    fd = -1;
  }
  bool Place(std::string& error);
  bool ReplaceByLink(const char* target);
  void TakeBack();
};

OutputFile::OutputFile() : state_(std::make_unique<State>()) {}
OutputFile::~OutputFile() { Abandon(); }

const std::string& OutputFile::Path() const { return state_->path; }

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
  struct stat target {};
  const bool exists = stat(path.c_str(), &target) == 0;
  if (exists && S_ISDIR(target.st_mode)) return error = path + " is a folder", false;
  if (exists && S_ISREG(target.st_mode))
    for (const FileId& input : options.inputs)
      if (input == IdOf(target)) return error = path + " is one of the inputs; it is never written over", false;
  struct stat standardOutput {};
  const bool isStandardOutput =
      exists && fstat(STDOUT_FILENO, &standardOutput) == 0 && IdOf(standardOutput) == IdOf(target);
  if (isStandardOutput) {
    // /dev/stdout and its like: the file the shell opened, as "-" is.
    return Open("-", options, error);
  }
  struct stat name {};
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
  struct stat created {};
  fstat(s.fd, &created);
  s.written = IdOf(created);
  s.ticket = RemoveOnSignal(s.folder, s.temporary, false);
  if (s.ticket < 0) {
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
    struct stat old {};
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
    // An exchange keeps the replaced file under the temporary name, and is
    // refused, making no name at all, where the file may not be replaced (a
    // sticky folder, another user's file).
    done = renameat2(folder, temporary, folder, target, RENAME_EXCHANGE) == 0;
    if (done) std::memcpy(backup, temporary, kNameSize);
    else if (errno == ENOENT) done = renameat(folder, temporary, folder, target) == 0;
    else if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) done = ReplaceByLink(target);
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
  Forget(ticket);
  ticket = -1;
  placed = true;
  return true;
}

// Replaces the target where the file system cannot exchange two names: a
// hard link keeps the replaced file until the group is in place. It is made
// only where it could be removed again.
bool OutputFile::State::ReplaceByLink(const char* target) {
  struct stat old {};
  if (fstatat(folder, target, &old, AT_SYMLINK_NOFOLLOW) == 0 && MayRemove(folder, old)) {
    RandomName(backup);
    if (linkat(folder, target, folder, backup, 0) != 0) backup[0] = '\0';
  }
  return renameat(folder, temporary, folder, target) == 0;
}

// Takes a placed file back: the replaced file returns, a new one goes.
void OutputFile::State::TakeBack() {
  if (!placed) return;
  struct stat now {};
  const bool ours = fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && IdOf(now) == written;
  if (backup[0]) renameat(folder, backup, folder, name.c_str());
  else if (ours) unlinkat(folder, name.c_str(), 0);
  backup[0] = '\0';
  placed = false;
}

namespace {

// Holds every folder of a group locked (flock, exclusive) while the group is
// put in place, so that runs writing the same group take turns: the files on
// disk always come from one run. Folders are locked in the order of their
// identities, so two groups never wait on each other.
class GroupLock {
 public:
  explicit GroupLock(std::span<const int> folders) {
    std::map<std::pair<uint64_t, uint64_t>, int> byId;  // device and inode
    for (int folder : folders) {
      struct stat info {};
      if (folder >= 0 && fstat(folder, &info) == 0)
        byId.emplace(std::pair<uint64_t, uint64_t>(info.st_dev, info.st_ino), folder);
    }
    // The signals stay free while this waits: their handler removes the
    // temporary files, and the process's end releases every lock.
    for (const auto& [id, folder] : byId) {
      // A description of its own, which the files' closing leaves locked.
      const int own = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (own < 0) continue;
      while (flock(own, LOCK_EX) != 0 && errno == EINTR) {
      }
      locked_.push_back(own);
    }
  }
  ~GroupLock() {
    for (int folder : locked_) close(folder);
  }
  GroupLock(const GroupLock&) = delete;
  GroupLock& operator=(const GroupLock&) = delete;

 private:
  std::vector<int> locked_;
};

}  // namespace

bool CommitAll(std::span<OutputFile* const> outputs, std::string& error) {
  bool ok = true;
  for (OutputFile* output : outputs) ok = ok && output->Finish(error);
  std::vector<int> folders;
  for (OutputFile* output : outputs) folders.push_back(output->state_->folder);
  const GroupLock lock(folders);
  const SignalsHeld held;
  for (size_t i = 0; ok && i < outputs.size(); ++i) {
    OutputFile::State& s = *outputs[i]->state_;
    // Two outputs of one run under one name: the second would replace the first.
    struct stat there {};
    const bool named = s.folder >= 0 && fstatat(s.folder, s.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    for (size_t k = 0; named && ok && k < i; ++k)
      if (outputs[k]->state_->placed && outputs[k]->state_->written == IdOf(there)) {
        error = s.path + " is written twice by this run";
        ok = false;
      }
    ok = ok && s.Place(error);
  }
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
  for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
    if (!kept_) unlinkat(made->parent, made->name.c_str(), AT_REMOVEDIR);
    Forget(made->ticket);
    close(made->parent);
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
    const bool made = mkdirat(parent, name.c_str(), 0777) == 0;
    // Another command making the same folders (renders started together)
    // may have made this one since it was found missing: a folder there is
    // as good as one made here, but it is theirs to remove.
    if (!made && errno != EEXIST) {
      close(parent);
      parent = -1;
      break;
    }
    if (made) made_.push_back({parent, name, RemoveOnSignal(parent, name, true)});
    const int folder = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int openError = errno;
    if (!made) close(parent);
    parent = folder;
    errno = openError;
    if (parent < 0 && !made && (openError == ENOTDIR || openError == ELOOP))
      return error = "cannot create " + path + ": " + missing[i].string() + " is not a folder", false;
  }
  if (parent < 0) return error = "cannot create " + path + ": " + Reason(), false;
  close(parent);
  return true;
}

}  // namespace zeb::files
