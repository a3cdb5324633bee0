// WAV output for the renderers: a 44-byte RIFF/WAVE header and the sample
// data, written under a temporary name beside the destination and renamed
// over it only once complete, so a failed or interrupted render never leaves
// a truncated file that looks finished.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zeb {

// Largest data chunk whose RIFF size (data + 36) still fits 32 bits.
constexpr uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 36;

// The fixed header template: 16-bit stereo PCM at 44,100 Hz, with the sizes
// of a 1,344,000-byte data chunk as placeholders.
std::array<uint8_t, 44> WavHeaderTemplate();
// A complete header for dataBytes of 16-bit stereo PCM (or 32-bit float).
std::array<uint8_t, 44> WavHeader(uint32_t dataBytes, bool floatSamples = false);

class WavFile {
 public:
  WavFile() = default;
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;
  ~WavFile();  // abandons an unfinished file

  // Creates the temporary file in the destination's folder.
  bool Open(const std::string& path, std::string& error);
  bool Write(const void* bytes, size_t size, std::string& error);
  // Writes the two size fields, closes, and renames the file into place.
  bool Finish(uint32_t dataBytes, std::string& error);
  // Removes the temporary file.
  void Abandon();

 private:
  std::string path_;
  std::string temporaryPath_;
  std::FILE* file_ = nullptr;
};

}  // namespace zeb
