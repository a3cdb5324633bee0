/*
 * Replaces the file at path only after every byte has been written. mkstemp creates a uniquely
 * named temporary beside it, a loop writes the bytes, the mode is widened, and rename swaps the
 * file in. On any failure the temporary is unlinked and error names the path and strerror's text.
 */
#include "songs/language/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zeb::song {

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
  std::string temporary = path + ".partial-XXXXXX";
  // mkstemp rewrites the six X's in place, so it needs a writable copy that ends in a terminator.
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  // The name now holds mkstemp's real suffix, which unlink and rename both need.
  temporary = name.data();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      close(fd);
      unlink(temporary.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp makes the file private; an output file gets the usual mode.
  const mode_t mask = umask(0);
  // umask can only be read by setting it, so the old mask goes back at once; with a mask of 022
  // the file ends up 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  if (close(fd) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace zeb::song
