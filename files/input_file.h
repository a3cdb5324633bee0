// The one way zeb reads an input file: whole, and never more than a cap.
//
// A path may name a pipe or a device that never ends, so a file is read in
// pieces and refused as soon as it passes its cap; the pieces are joined
// only once the input has ended, and memory never holds much more than the
// cap. A folder is refused with its own message. A pipe that keeps silent is
// waited on only until the command is asked to stop (files/process.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zeb::files {

// What a path names on the disk: outputs are checked against the inputs.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// The regular file a path names, following links; false when there is none.
bool RegularFileId(const std::string& path, FileId& id);

class InputFile {
 public:
  // Reads the file at `path`: at most `limit` bytes of `what` ("a module").
  // With filesOnly, a named pipe, a device or a socket is refused at once
  // rather than waited on: for a reader that must not be held (zeb play's
  // watch), which looks at the path again later.
  bool Read(const std::string& path, uint64_t limit, const std::string& what, bool filesOnly = false);

  std::vector<uint8_t>& Bytes() { return bytes_; }
  // The file read, when it is a regular file (device 0 and inode 0 otherwise).
  const FileId& Id() const { return id_; }
  // Why Read failed, calling the file `name` ("cannot open NAME: ...").
  std::string Error(const std::string& name) const;

 private:
  enum class Problem { kNone, kOpen, kFolder, kNotAFile, kTooLarge, kRead, kStopped };
  bool Fail(Problem problem, int number);

  std::vector<uint8_t> bytes_;
  FileId id_;
  Problem problem_ = Problem::kNone;
  int errorNumber_ = 0;
  uint64_t limit_ = 0;
  std::string what_;
  std::string kindOfFile_;  // "a named pipe", for kNotAFile
};

}  // namespace zeb::files
