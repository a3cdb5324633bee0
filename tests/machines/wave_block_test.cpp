#include "machines/sampler/wave_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "machines/sampler/gsm_codec.h"
#include "tests/fixtures.h"
#include "tests/wave_fixtures.h"

namespace zeb {
namespace wave_block_test {

uint64_t Fnv1a(const std::vector<int16_t>& samples) { return test::Fnv1a(samples.data(), 2 * samples.size()); }

// Signal-to-error ratio in dB over [from, to).
double SignalToErrorDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, size_t from,
                       size_t to) {
  double signal = 0, error = 0;
  for (size_t j = from; j < to; ++j) {
    signal += static_cast<double>(reference[j]) * reference[j];
    const double e = static_cast<double>(reference[j]) - decoded[j];
    error += e * e;
  }
  return 10.0 * std::log10(signal / error);
}

TEST(GsmCodec, RoundTripKeepsTheSignalAndDecodesToFixedSamples) {
  // 20 blocks of a 441 Hz triangle at 22,050 Hz.
  const std::vector<int16_t> pcm = test::TriangleWave(20 * kGsmBlockSamples, 50, 12000);
  const std::vector<uint8_t> stored = EncodeGsmBlocks(pcm);
  ASSERT_EQ(stored.size(), 20u * kGsmBlockBytes);

  std::vector<int16_t> decoded(pcm.size(), 0);
  ASSERT_EQ(DecodeGsmBlocks(stored, decoded), pcm.size());
  // GSM 06.10 is lossy at 13 kbit/s: expect the waveform, in place, with an
  // error well below the signal once the predictor has settled after the
  // first frame (27 dB for this signal). A wrong block layout or a shift in
  // time would leave the error as loud as the signal.
  EXPECT_GT(SignalToErrorDb(pcm, decoded, kGsmFrameSamples, pcm.size()), 20.0);
  // Pins the decoder's exact output, so a different codec build is noticed.
  EXPECT_EQ(Fnv1a(decoded), 0xe79c6893224ad4d9ull);
}

TEST(GsmCodec, DecodesWholeBlocksThatFitAndNothingElse) {
  const std::vector<uint8_t> stored = EncodeGsmBlocks(test::TriangleWave(3 * kGsmBlockSamples, 64, 8000));
  ASSERT_EQ(stored.size(), 3u * kGsmBlockBytes);
  std::vector<int16_t> all(3 * kGsmBlockSamples);
  ASSERT_EQ(DecodeGsmBlocks(stored, all), all.size());

  struct Case {
    const char* what;
    size_t storedBytes;
    size_t room;  // samples
    size_t expected;
  };
  const Case cases[] = {
      {"a trailing partial block is dropped", 2 * kGsmBlockBytes + 40, 3 * kGsmBlockSamples, 2 * kGsmBlockSamples},
      {"less than one block", 64, 3 * kGsmBlockSamples, 0},
      {"output room for one and a half blocks", 3 * kGsmBlockBytes, 480, kGsmBlockSamples},
      {"no output room", 3 * kGsmBlockBytes, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int16_t> out(c.room, 0x5555);
    EXPECT_EQ(DecodeGsmBlocks(std::span(stored.data(), c.storedBytes), out), c.expected);
    // What decodes is the same as from the whole stream; the rest is untouched.
    for (size_t j = 0; j < c.room; ++j) EXPECT_EQ(out[j], j < c.expected ? all[j] : 0x5555) << "sample " << j;
  }
}

TEST(GsmCodec, ArbitraryBytesDecodeToFullBlocks) {
  // The block layout has no check bits: damaged data decodes to noise.
  std::vector<uint8_t> stored(4 * kGsmBlockBytes);
  uint32_t state = 12345;
  for (uint8_t& b : stored) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  std::vector<int16_t> out(4 * kGsmBlockSamples);
  EXPECT_EQ(DecodeGsmBlocks(stored, out), out.size());
  std::memset(stored.data(), 0xFF, stored.size());
  EXPECT_EQ(DecodeGsmBlocks(stored, out), out.size());
}

TEST(WaveBlock, EmptyBlockIsOneByteAndLeavesEverySlotEmpty) {
  const uint8_t block[] = {0, 0xAA, 0xBB};  // the pattern follows
  WaveSlots slots;
  int32_t count = -1;
  EXPECT_EQ(ReadWaveBlock(block, slots, count), 1u);
  EXPECT_EQ(count, 0);
  for (const WaveSlot& slot : slots) {
    EXPECT_FALSE(slot.hasSamples);
    EXPECT_EQ(slot.length, 0u);
  }
}

TEST(WaveBlock, ReadsEveryFieldAndDecodesEachEntryIntoItsSlot) {
  // Two 15-block waves, in slot order 1 then 0: 1 + 2 x (29 + 975) bytes.
  const std::vector<uint8_t> block = WriteWaveBlock({test::StandardWave(1, 40), test::StandardWave(0, 50)});
  ASSERT_EQ(block.size(), 2009u);
  WaveSlots slots;
  int32_t count = 0;
  EXPECT_EQ(ReadWaveBlock(block.data(), slots, count), 2009u);
  EXPECT_EQ(count, 2);
  for (int s : {0, 1}) {
    SCOPED_TRACE(s);
    const WaveSlot& slot = slots[s];
    EXPECT_TRUE(slot.hasSamples);
    EXPECT_EQ(slot.storedSize, 975);
    EXPECT_EQ(slot.length, 9600u);
    EXPECT_EQ(slot.SampleCount(), 4800u);
    EXPECT_EQ(slot.stored.size(), 975u);
    const Gsm610Format& f = slot.format;
    EXPECT_EQ(f.formatTag, 49);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.samplesPerSec, 22050u);
    EXPECT_EQ(f.avgBytesPerSec, 4478u);
    EXPECT_EQ(f.blockAlign, 65);
    EXPECT_EQ(f.bitsPerSample, 0);
    EXPECT_EQ(f.extraSize, 2);
    EXPECT_EQ(f.samplesPerBlock, 320);
    // Room for twice the declared output, the second half silent.
    ASSERT_EQ(slot.samples.size(), 9600u);
    size_t nonZero = 0;
    for (size_t j = 0; j < 4800; ++j) nonZero += slot.samples[j] != 0;
    EXPECT_GT(nonZero, 4000u);
    for (size_t j = 4800; j < 9600; ++j) ASSERT_EQ(slot.samples[j], 0) << j;
  }
  // Each slot holds its own entry's decoding.
  std::vector<int16_t> expected(4800);
  DecodeGsmBlocks(test::StandardWave(1, 40).stored, expected);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), slots[1].samples.begin()));
  for (int s = 2; s < kWaveSlots; ++s) EXPECT_FALSE(slots[s].hasSamples);
}

TEST(WaveBlock, DecodedLengthFollowsWhatDecodes) {
  struct Case {
    const char* what;
    size_t storedBytes;
    int32_t decodedLength;
    uint32_t expectedLength;
  };
  const Case cases[] = {
      {"no data", 0, 0, 0},
      {"no data but a declared length", 0, 640, 0},
      {"not whole blocks", 2 * 65 + 7, 3 * 640, 2 * 640},
      {"declared length holds one block of two", 2 * 65, 400, 640},
  };
  const WaveEntry wave = test::StandardWave(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaveSlot slot;
    slot.stored.assign(wave.stored.begin(), wave.stored.begin() + c.storedBytes);
    slot.storedSize = static_cast<int32_t>(c.storedBytes);
    slot.length = static_cast<uint32_t>(c.decodedLength);
    DecodeWave(slot);
    EXPECT_TRUE(slot.hasSamples);
    EXPECT_EQ(slot.samples.size(), static_cast<size_t>(c.decodedLength));
    EXPECT_EQ(slot.length, c.expectedLength);
  }
}

TEST(WaveBlock, EntriesBeyondTheTenSlotsAreSteppedOver) {
  WaveEntry outside = test::StandardWave(0);
  outside.slot = 10;
  const std::vector<uint8_t> block = WriteWaveBlock({outside, test::StandardWave(3)});
  WaveSlots slots;
  int32_t count = 0;
  EXPECT_EQ(ReadWaveBlock(block.data(), slots, count), block.size());
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(slots[3].hasSamples);
  EXPECT_EQ(slots[3].length, 9600u);
  for (int s = 0; s < kWaveSlots; ++s) EXPECT_EQ(slots[s].hasSamples, s == 3) << s;
}

}  // namespace wave_block_test
}  // namespace zeb
