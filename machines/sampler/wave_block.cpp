#include "machines/sampler/wave_block.h"

#include <algorithm>
#include <stdexcept>

#include "engine/module_format.h"
#include "machines/sampler/gsm_codec.h"

namespace zeb {

Gsm610Format Gsm610Format::Read(const uint8_t* bytes) {
  Gsm610Format f;
  f.formatTag = ReadU16(bytes);
  f.channels = ReadU16(bytes + 2);
  f.samplesPerSec = ReadU32(bytes + 4);
  f.avgBytesPerSec = ReadU32(bytes + 8);
  f.blockAlign = ReadU16(bytes + 12);
  f.bitsPerSample = ReadU16(bytes + 14);
  f.extraSize = ReadU16(bytes + 16);
  f.samplesPerBlock = ReadU16(bytes + 18);
  return f;
}

void Gsm610Format::Write(std::vector<uint8_t>& out) const {
  AppendU16(out, formatTag);
  AppendU16(out, channels);
  AppendU32(out, samplesPerSec);
  AppendU32(out, avgBytesPerSec);
  AppendU16(out, blockAlign);
  AppendU16(out, bitsPerSample);
  AppendU16(out, extraSize);
  AppendU16(out, samplesPerBlock);
}

Gsm610Format Gsm610Format::ForRate(uint32_t rate) {
  Gsm610Format f;
  f.formatTag = kWaveFormatGsm610;
  f.channels = 1;
  f.samplesPerSec = rate;
  f.avgBytesPerSec = static_cast<uint32_t>(static_cast<uint64_t>(rate) * kGsmBlockBytes / kGsmBlockSamples);
  f.blockAlign = kGsmBlockBytes;
  f.bitsPerSample = 0;
  f.extraSize = 2;
  f.samplesPerBlock = kGsmBlockSamples;
  return f;
}

void DecodeWave(WaveSlot& slot) {
  // Until decoding, length holds the entry's declared decodedLength, a signed
  // field; a negative one (which validation rejects) gets no room at all.
  const int32_t decodedLength = static_cast<int32_t>(slot.length);
  // 2 x decodedLength bytes: twice the declared output, all zero, so the
  // decoded samples are always followed by silence.
  slot.samples.assign(decodedLength > 0 ? static_cast<size_t>(decodedLength) : 0, 0);
  slot.hasSamples = true;
  const size_t written = DecodeGsmBlocks(slot.stored, slot.samples);
  slot.length = static_cast<uint32_t>(2 * written);
}

size_t ReadWaveBlock(const uint8_t* block, WaveSlots& slots, int32_t& waveCount) {
  waveCount = block[0];
  size_t at = 1;
  for (int w = 0; w < waveCount; ++w) {
    const uint8_t* entry = block + at;
    const int32_t storedSize = static_cast<int32_t>(ReadU32(entry + 1));
    const size_t storedBytes = storedSize > 0 ? static_cast<size_t>(storedSize) : 0;
    at += kWaveEntryHeadSize + storedBytes;
    if (entry[0] >= kWaveSlots) continue;
    WaveSlot& slot = slots[entry[0]];
    slot = WaveSlot{};
    slot.storedSize = storedSize;
    slot.length = ReadU32(entry + 5);
    slot.format = Gsm610Format::Read(entry + 9);
    slot.stored.assign(entry + kWaveEntryHeadSize, entry + kWaveEntryHeadSize + storedBytes);
    DecodeWave(slot);
  }
  return at;
}

WaveEntry EncodeWave(uint8_t slot, uint32_t rate, std::span<const int16_t> pcm) {
  WaveEntry entry;
  entry.slot = slot;
  entry.format = Gsm610Format::ForRate(rate);
  entry.stored = EncodeGsmBlocks(pcm);
  entry.decodedLength = static_cast<int32_t>(entry.stored.size() / kGsmBlockBytes * kGsmBlockSamples * 2);
  return entry;
}

std::vector<uint8_t> WriteWaveBlock(const std::vector<WaveEntry>& entries) {
  if (entries.size() > 255) throw std::length_error("a wave block holds at most 255 entries");
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>(entries.size()));
  for (const WaveEntry& e : entries) {
    out.push_back(e.slot);
    AppendU32(out, static_cast<uint32_t>(e.stored.size()));
    AppendU32(out, static_cast<uint32_t>(e.decodedLength));
    e.format.Write(out);
    out.insert(out.end(), e.stored.begin(), e.stored.end());
  }
  return out;
}

}  // namespace zeb
