// SamplerMachine: not built yet; steps over its wave block and writes silence.
#pragma once

#include "engine/module_format.h"
#include "engine/placeholder_machine.h"

namespace zeb {

// Bytes of a validated wave block: W, then W entries of 29 + stored size.
inline size_t WaveBlockBytes(const uint8_t* block) {
  size_t at = 1;
  for (int w = 0; w < block[0]; ++w) at += 29 + static_cast<size_t>(ReadI32(block + at + 1));
  return at;
}

class SamplerMachine final : public PlaceholderMachine {
 public:
  SamplerMachine(int32_t rows, const uint8_t* block, int trackCount)
      : PlaceholderMachine(rows, block + WaveBlockBytes(block), 5 * trackCount, true),
        waveBlockSize_(WaveBlockBytes(block)) {}

  // B of the section: the wave block this sampler was built from.
  size_t WaveBlockSize() const { return waveBlockSize_; }

 private:
  size_t waveBlockSize_;
};

}  // namespace zeb
