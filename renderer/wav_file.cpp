/*
 * Writes WAV files front to back. Open records the announced size and writes a header built by
 * WavHeader. Write appends little-endian samples while counting their bytes, and Finish checks
 * that count against the announced size. Callers must therefore know the sample byte count before
 * writing any sample.
 */
#include "renderer/wav_file.h"

#include <bit>
#include <cstring>

#include "dsp/constants.h"

namespace zeb {

namespace {

void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> WavHeader(uint32_t dataBytes, bool floatSamples) {
  const uint16_t bits = floatSamples ? 32 : 16;
  // Bytes per stereo frame: 4 for 16-bit and 8 for float, and the fact chunk's frame count divides
  // by this.
  const uint16_t blockAlign = 2 * bits / 8;
  const uint32_t formatBytes = floatSamples ? 18 : 16;  // with cbSize for a format other than PCM
  const uint32_t factBytes = floatSamples ? 12 : 0;
  // This is 44 bytes for 16-bit PCM (20+16+8) and 58 for float (20+18+12+8). The buffer is
  // zero-filled, so the high bytes of the 16-bit fields set below stay 0.
  std::vector<uint8_t> h(20 + formatBytes + factBytes + 8, 0);
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size counts everything after its own 8 bytes.
  PutU32(&h[4], dataBytes + static_cast<uint32_t>(h.size()) - 8);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  PutU32(&h[16], formatBytes);
  h[20] = floatSamples ? 3 : 1;  // PCM, or IEEE float
  h[22] = 2;                     // channels
  PutU32(&h[24], kSampleRate);
  PutU32(&h[28], uint32_t{kSampleRate} * blockAlign);
  h[32] = static_cast<uint8_t>(blockAlign);
  h[34] = static_cast<uint8_t>(bits);
  size_t at = 20 + formatBytes;  // cbSize, when there is one, stays 0
  if (floatSamples) {
    std::memcpy(&h[at], "fact", 4);
    PutU32(&h[at + 4], 4);
    PutU32(&h[at + 8], dataBytes / blockAlign);  // sample frames
    at += factBytes;
  }
  std::memcpy(&h[at], "data", 4);
  PutU32(&h[at + 4], dataBytes);
  return h;
}

bool WavFile::Open(const std::string& path, uint32_t dataBytes, bool floatSamples, const files::OutputOptions& options,
                   std::string& error) {
  expected_ = dataBytes;
  written_ = 0;
  const auto header = WavHeader(dataBytes, floatSamples);
  return output_.Open(path, options, error) && output_.Write(header.data(), header.size(), error);
}

namespace {

// Little-endian bytes of each value: as it lies in memory where the machine
// is little-endian, turned round into `swapped` where it is not.
template <class Sample, class Bits>
const void* LittleEndian(std::span<const Sample> samples, std::vector<uint8_t>& swapped) {
  // There is no copy on a little-endian machine. Elsewhere swapped_ is reused on each call and
  // holds the bytes for the output write that follows.
  if constexpr (std::endian::native == std::endian::little) return samples.data();
  swapped.resize(samples.size() * sizeof(Sample));
  for (size_t i = 0; i < samples.size(); ++i) {
    const Bits bits = std::bit_cast<Bits>(samples[i]);
    for (size_t b = 0; b < sizeof(Sample); ++b) swapped[i * sizeof(Sample) + b] = static_cast<uint8_t>(bits >> (8 * b));
  }
  return swapped.data();
}

}  // namespace

bool WavFile::Write(std::span<const int16_t> samples, std::string& error) {
  // The count grows before the write, so a failed write still adds to what Finish compares.
  written_ += samples.size_bytes();
  return output_.Write(LittleEndian<int16_t, uint16_t>(samples, swapped_), samples.size_bytes(), error);
}

bool WavFile::Write(std::span<const float> samples, std::string& error) {
  written_ += samples.size_bytes();
  return output_.Write(LittleEndian<float, uint32_t>(samples, swapped_), samples.size_bytes(), error);
}

bool WavFile::Finish(std::string& error) {
  // main announces frames * 4 bytes, and each 16-bit tick block adds 2 * frames samples of 2
  // bytes, so a render that delivers every frame matches exactly.
  if (written_ != expected_) {
    error = "the render gave " + std::to_string(written_) + " bytes of samples, not the " + std::to_string(expected_) +
            " the header of " + output_.Path() + " announced";
    output_.Abandon();
    return false;
  }
  return output_.Finish(error);
}

}  // namespace zeb
