// WAV output for the renderers: a RIFF/WAVE header (44 bytes for 16-bit PCM;
// 58 for float, whose format chunk carries its extension size and which has
// a fact chunk, as WAVE_FORMAT_IEEE_FLOAT asks) and the sample data. The header carries the final sizes from the start,
// so the file is written front to back and may as well be a pipe or a device; a regular file is written whole or not at
// all (files/output_file.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/output_file.h"

namespace zeb {

// Largest data chunk whose RIFF size (data + 50 with the longer float
// header) still fits 32 bits.
constexpr uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 50;

// A complete header for dataBytes of 16-bit stereo PCM (or 32-bit float).
std::vector<uint8_t> WavHeader(uint32_t dataBytes, bool floatSamples = false);

class WavFile {
 public:
  // Opens the output and writes the header for dataBytes of samples.
  bool Open(const std::string& path, uint32_t dataBytes, bool floatSamples, const files::OutputOptions& options,
            std::string& error);
  // Samples, stored little-endian as WAV has them on any machine.
  bool Write(std::span<const int16_t> samples, std::string& error);
  bool Write(std::span<const float> samples, std::string& error);
  // Fails unless exactly the samples the header announced were written.
  bool Finish(std::string& error);
  files::OutputFile& Output() { return output_; }

 private:
  files::OutputFile output_;
  uint64_t expected_ = 0;
  uint64_t written_ = 0;
  std::vector<uint8_t> swapped_;  // a big-endian machine's samples, turned round
};

}  // namespace zeb
