// Test waves and section bytes for the sampler tests. Signals are made with
// integer arithmetic only, so their bytes, and every hash over their
// encoding and decoding, are the same on every platform.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/module_writer.h"
#include "machines/sampler/wave_block.h"

namespace zeb::test {

// A triangle wave of `period` samples between -peak and +peak.
inline std::vector<int16_t> TriangleWave(size_t samples, int period, int peak) {
  std::vector<int16_t> out(samples);
  for (size_t j = 0; j < samples; ++j) {
    const int phase = static_cast<int>(j % period);
    const int rising = phase < period / 2 ? phase : period - phase;  // 0..period/2
    out[j] = static_cast<int16_t>(-peak + 4 * peak * rising / period);
  }
  return out;
}

// Pattern bytes as a module stores them: column by column.
inline std::vector<uint8_t> ColumnMajor(const std::vector<Row>& rows, size_t columns) {
  std::vector<uint8_t> out;
  for (size_t c = 0; c < columns; ++c)
    for (const Row& row : rows) out.push_back(row.at(c));
  return out;
}

// What a sampler is built from: its wave block followed by its pattern.
inline std::vector<uint8_t> SamplerData(const std::vector<uint8_t>& block, const std::vector<Row>& rows, int tracks) {
  std::vector<uint8_t> data = block;
  const std::vector<uint8_t> pattern = ColumnMajor(rows, 5 * static_cast<size_t>(tracks));
  data.insert(data.end(), pattern.begin(), pattern.end());
  return data;
}

// 15 blocks at 22,050 Hz, 4,800 samples: the size of a typical sampler wave.
inline WaveEntry StandardWave(uint8_t slot, int period = 50) {
  return EncodeWave(slot, 22050, TriangleWave(4800, period, 12000));
}

}  // namespace zeb::test
