#include "machines/sampler/gsm_frame.h"

namespace zeb::gsm610 {

namespace {

// Fills bytes from their lowest bit up; a block's 520 bits end on a byte.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : out_(out) {}
  void Put(int16_t value, int bits) {
    pending_ |= (static_cast<uint32_t>(value) & ((1u << bits) - 1)) << count_;
    for (count_ += bits; count_ >= 8; count_ -= 8, pending_ >>= 8) *out_++ = static_cast<uint8_t>(pending_);
  }

 private:
  uint8_t* out_;
  uint32_t pending_ = 0;
  int count_ = 0;
};

class BitReader {
 public:
  explicit BitReader(const uint8_t* in) : in_(in) {}
  int16_t Take(int bits) {
    for (; count_ < bits; count_ += 8) pending_ |= static_cast<uint32_t>(*in_++) << count_;
    const auto value = static_cast<int16_t>(pending_ & ((1u << bits) - 1));
    pending_ >>= bits;
    count_ -= bits;
    return value;
  }

 private:
  const uint8_t* in_;
  uint32_t pending_ = 0;
  int count_ = 0;
};

// The frame's fields in stream order, each with its width, for either
// direction: `field(value, bits)` is called on every one.
template <typename Frame, typename Field>
void ForEachField(Frame& frame, Field field) {
  for (int i = 0; i < 8; ++i) field(frame.logAreaRatios[i], kLogAreaRatioBits[i]);
  for (auto& sub : frame.subframes) {
    field(sub.lag, 7);
    field(sub.gain, 2);
    field(sub.grid, 2);
    field(sub.blockMaximum, 6);
    for (auto& pulse : sub.pulses) field(pulse, 3);
  }
}

}  // namespace

void PackBlock(const GsmFrame& first, const GsmFrame& second, uint8_t* block) {
  BitWriter writer(block);
  for (const GsmFrame* frame : {&first, &second})
    ForEachField(*frame, [&](int16_t value, int bits) { writer.Put(value, bits); });
}

void UnpackBlock(const uint8_t* block, GsmFrame& first, GsmFrame& second) {
  BitReader reader(block);
  for (GsmFrame* frame : {&first, &second})
    ForEachField(*frame, [&](int16_t& value, int bits) { value = reader.Take(bits); });
}

}  // namespace zeb::gsm610
