#include "machines/sampler/gsm_codec.h"

#include <gsm.h>

#include <algorithm>
#include <array>

namespace zeb {

namespace {

// One libgsm state in WAV49 mode, released on every path.
class GsmStream {
 public:
  GsmStream() : handle_(gsm_create()) {
    int one = 1;
    // gsm_option answers -1 when the library was built without WAV49.
    if (handle_ && gsm_option(handle_, GSM_OPT_WAV49, &one) < 0) {
      gsm_destroy(handle_);
      handle_ = nullptr;
    }
  }
  ~GsmStream() {
    if (handle_) gsm_destroy(handle_);
  }
  GsmStream(const GsmStream&) = delete;
  GsmStream& operator=(const GsmStream&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  gsm get() const { return handle_; }

 private:
  gsm handle_;
};

// In WAV49 mode libgsm alternates between the two halves of a block on its
// own: the first call of a pair reads 33 bytes (the last one shared with the
// second frame), the second continues at byte 33; when encoding, the first
// writes 32 bytes plus a pending half byte, the second writes from byte 32.
constexpr int kSecondFrameDecodeOffset = 33;
constexpr int kSecondFrameEncodeOffset = 32;

}  // namespace

size_t DecodeGsmBlocks(std::span<const uint8_t> stored, std::span<int16_t> out) {
  const size_t blocks = std::min(stored.size() / kGsmBlockBytes, out.size() / kGsmBlockSamples);
  if (blocks == 0) return 0;
  GsmStream stream;
  if (!stream) return 0;
  std::array<gsm_byte, kGsmBlockBytes> block;
  size_t written = 0;
  for (size_t b = 0; b < blocks; ++b) {
    // libgsm takes non-const pointers; it reads the block but copy it anyway.
    std::copy_n(stored.data() + b * kGsmBlockBytes, kGsmBlockBytes, block.begin());
    gsm_signal* samples = out.data() + written;
    if (gsm_decode(stream.get(), block.data(), samples) < 0) break;
    if (gsm_decode(stream.get(), block.data() + kSecondFrameDecodeOffset, samples + kGsmFrameSamples) < 0) break;
    written += kGsmBlockSamples;
  }
  return written;
}

std::vector<uint8_t> EncodeGsmBlocks(std::span<const int16_t> pcm) {
  const size_t blocks = (pcm.size() + kGsmBlockSamples - 1) / kGsmBlockSamples;
  std::vector<uint8_t> stored(blocks * kGsmBlockBytes, 0);
  if (blocks == 0) return stored;
  GsmStream stream;
  if (!stream) return {};
  std::array<gsm_signal, kGsmBlockSamples> samples;
  for (size_t b = 0; b < blocks; ++b) {
    samples.fill(0);
    const size_t from = b * kGsmBlockSamples;
    std::copy_n(pcm.data() + from, std::min<size_t>(kGsmBlockSamples, pcm.size() - from), samples.begin());
    gsm_byte* block = stored.data() + b * kGsmBlockBytes;
    gsm_encode(stream.get(), samples.data(), block);
    gsm_encode(stream.get(), samples.data() + kGsmFrameSamples, block + kSecondFrameEncodeOffset);
  }
  return stored;
}

}  // namespace zeb
