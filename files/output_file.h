// The one way zeb writes an output file: whole or not at all.
//
// A regular file is written under a temporary name of its own (".zeb-" and
// six random characters, created exclusively beside the target, never through
// a link) and put in place only when complete. Without `force` it is put in
// place only where no file is (renameat2 with RENAME_NOREPLACE, or link and
// unlink where the file system lacks it), so a file that appeared during a
// long render is never replaced; with `force` the new file is exchanged with
// the old (RENAME_EXCHANGE), which keeps the old one under the temporary name
// until the group is in place, makes no name where the old may not be
// replaced, and gives the new one the old one's permission bits. Standard output ("-"),
// character devices, pipes and sockets are written straight through and
// never replaced. A temporary file is removed on every failure, when its
// OutputFile is destroyed unfinished, and on SIGINT, SIGTERM and SIGHUP
// (files/process.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "files/input_file.h"

namespace zeb::files {

struct OutputOptions {
  bool force = false;          // replace an existing file
  std::vector<FileId> inputs;  // what the command reads: never written over, even with force
};

class OutputFile {
 public:
  OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // abandons an output that was not committed

  // "-" is standard output. Fails when the target is one of the inputs, is a
  // folder, or (without force) exists.
  bool Open(const std::string& path, const OutputOptions& options, std::string& error);
  bool Write(const void* bytes, size_t size, std::string& error);
  // Writes out what is buffered, and a regular file to the disk.
  bool Finish(std::string& error);
  // Removes the temporary file.
  void Abandon();

  const std::string& Path() const;

 private:
  friend bool CommitAll(std::span<OutputFile* const> outputs, std::string& error);
  struct State;
  std::unique_ptr<State> state_;
};

// Puts finished outputs in place, all or none: on a failure part-way, those
// already in place are taken back (a replaced file returns) and the rest are
// abandoned. SIGINT, SIGTERM and SIGHUP wait until it is done. Processes
// committing into the same folders take turns (an exclusive flock on each
// folder of the group meanwhile), so the files of a group on disk always
// come from one commit.
bool CommitAll(std::span<OutputFile* const> outputs, std::string& error);
inline bool Commit(OutputFile& output, std::string& error) {
  OutputFile* one[] = {&output};
  return CommitAll(one, error);
}

// Makes a folder for outputs, and the folders above it that are missing;
// they are removed again, while empty, unless kept (on a signal too).
class NewFolders {
 public:
  NewFolders() = default;
  NewFolders(const NewFolders&) = delete;
  NewFolders& operator=(const NewFolders&) = delete;
  ~NewFolders();
  bool Create(const std::string& path, std::string& error);
  void Keep() { kept_ = true; }

 private:
  struct Made {
    int parent;  // open, for removal by name
    std::string name;
    int ticket;  // the signal handler's
  };
  std::vector<Made> made_;
  bool kept_ = false;
};

// Open, Write, Finish and Commit in one.
bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes, const OutputOptions& options,
                    std::string& error);

}  // namespace zeb::files
