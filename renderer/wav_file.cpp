#include "renderer/wav_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zeb {

namespace {

void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::array<uint8_t, 44> WavHeader(uint32_t dataBytes, bool floatSamples) {
  std::array<uint8_t, 44> h{};
  const uint16_t bits = floatSamples ? 32 : 16;
  const uint16_t blockAlign = 2 * bits / 8;
  std::memcpy(&h[0], "RIFF", 4);
  PutU32(&h[4], dataBytes + 36);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  PutU32(&h[16], 16);
  h[20] = floatSamples ? 3 : 1;  // PCM, or IEEE float
  h[22] = 2;                     // channels
  PutU32(&h[24], 44100);
  PutU32(&h[28], 44100u * blockAlign);
  h[32] = static_cast<uint8_t>(blockAlign);
  h[34] = static_cast<uint8_t>(bits);
  std::memcpy(&h[36], "data", 4);
  PutU32(&h[40], dataBytes);
  return h;
}

std::array<uint8_t, 44> WavHeaderTemplate() { return WavHeader(1344000); }

WavFile::~WavFile() { Abandon(); }

bool WavFile::Open(const std::string& path, std::string& error) {
  path_ = path;
  std::vector<char> name(path.begin(), path.end());
  const std::string suffix = ".partial-XXXXXX";
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = SystemError("cannot create", path);
    return false;
  }
  // mkstemp creates the file private; give it the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  temporaryPath_ = name.data();
  file_ = fdopen(fd, "wb");
  if (!file_) {
    error = SystemError("cannot open", path);
    close(fd);
    Abandon();
    return false;
  }
  return true;
}

bool WavFile::Write(const void* bytes, size_t size, std::string& error) {
  if (std::fwrite(bytes, 1, size, file_) == size) return true;
  error = SystemError("cannot write", path_);
  return false;
}

bool WavFile::Finish(uint32_t dataBytes, std::string& error) {
  uint8_t size[4];
  PutU32(size, dataBytes);
  bool ok = std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
  PutU32(size, dataBytes + 36);
  ok = ok && std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
  ok = ok && std::fflush(file_) == 0;
  if (!ok) error = SystemError("cannot write", path_);
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (ok && !closed) {
    ok = false;
    error = SystemError("cannot close", path_);
  }
  if (ok && std::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
    ok = false;
    error = SystemError("cannot rename the finished file to", path_);
  }
  if (ok) temporaryPath_.clear();
  Abandon();
  return ok;
}

void WavFile::Abandon() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporaryPath_.empty()) {
    std::remove(temporaryPath_.c_str());
    temporaryPath_.clear();
  }
}

}  // namespace zeb
