/*
 * Reads, checks, decodes and writes the wave block of a sampler's module section. CheckWaveBlock
 * walks the raw bytes with the BlockCheck cursor, reporting each problem and adding every entry's
 * allocation to the footprint; it stops early only when a head or its data runs past the module,
 * or a stored size is negative. ReadWaveBlock walks the same layout without checks, copying each
 * entry's GSM bytes into its slot and decoding them at once through DecodeWave. EncodeWave and
 * WriteWaveBlock go the other way, building entries and the byte layout that the other two read.
 */
#include "machines/sampler/wave_block.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "engine/module_format.h"
#include "machines/sampler/gsm_codec.h"

namespace zeb {

// Offsets follow the 20-byte record, 2 + 2 + 4 + 4 + 2 + 2 + 2 + 2; Write appends the same fields
// in this order.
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
  // The product is taken in 64 bits so a large rate cannot overflow before the division; at 8000
  // Hz it gives 8000 x 65 / 320 = 1625.
  f.avgBytesPerSec = static_cast<uint32_t>(static_cast<uint64_t>(rate) * kGsmBlockBytes / kGsmBlockSamples);
  f.blockAlign = kGsmBlockBytes;
  f.bitsPerSample = 0;
  f.extraSize = 2;
  f.samplesPerBlock = kGsmBlockSamples;
  return f;
}

WaveEntryHead WaveEntryHead::Read(const uint8_t* entry) {
  return {entry[0], ReadI32(entry + 1), ReadI32(entry + 5), Gsm610Format::Read(entry + 9)};
}

// Negative sizes count as nothing; 130 stored bytes with a decodedLength of 1280 give 130 + 2 x
// 1280 = 2690 bytes.
uint64_t WaveFootprint(int32_t storedSize, int32_t decodedLength) {
  return static_cast<uint64_t>(std::max(storedSize, 0)) +
         sizeof(int16_t) * static_cast<uint64_t>(std::max(decodedLength, 0));
}

namespace {

// Messages longer than 255 characters are cut short by snprintf.
std::string Format(const char* format, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// One entry's head and data, at check.at; false when its data runs past the module.
bool CheckWaveEntry(BlockCheck& check, int w, int waves, bool (&slotSeen)[256]) {
  const size_t entry = check.at;
  if (!check.Need(entry, kWaveEntryHeadSize, "a wave entry head")) return false;
  const WaveEntryHead head = WaveEntryHead::Read(&check.module[entry]);
  // A negative size would turn into a huge size_t in the Need call below, so the entry is refused
  // before that call.
  if (head.storedSize < 0) {
    check.Problem(entry + 1, Format("wave entry %d has a negative stored size %d", w, head.storedSize));
    return false;
  }
  if (!check.Need(entry + kWaveEntryHeadSize, static_cast<size_t>(head.storedSize), "a wave's stored bytes"))
    return false;
  if (head.slot >= waves) {
    check.Problem(entry, Format("wave entry %d names slot %d; the %d entries must name slots 0 to %d", w, head.slot,
                                waves, waves - 1));
  } else if (slotSeen[head.slot]) {
    check.Problem(entry, Format("wave entry %d names slot %d a second time", w, head.slot));
  }
  // Marked even when out of range, so a repeated out-of-range slot is only reported as out of
  // range; slot is a byte, so the 256-entry array always holds it.
  slotSeen[head.slot] = true;
  if (head.storedSize % kGsmBlockBytes != 0)
    check.Problem(entry + 1,
                  Format("wave entry %d stores %d bytes, not a whole number of 65-byte blocks", w, head.storedSize));
  // For example, 130 stored bytes are 2 blocks, which need a decodedLength of at least 640 and at
  // most 1280.
  const int64_t blocks = head.storedSize / kGsmBlockBytes;
  if (head.decodedLength < 0 || int64_t{kGsmBlockSamples} * blocks > int64_t{head.decodedLength})
    check.Problem(entry + 5, Format("wave entry %d: decoded length %d cannot hold the %lld samples of its %lld blocks",
                                    w, head.decodedLength, static_cast<long long>(kGsmBlockSamples * blocks),
                                    static_cast<long long>(blocks)));
  // The sampler allocates room for decodedLength samples; no more than the
  // blocks can fill is ever needed.
  else if (head.decodedLength > 2 * kGsmBlockSamples * blocks)
    check.Problem(entry + 5, Format("wave entry %d: decoded length %d is more than the %lld bytes its %lld blocks "
                                    "decode to",
                                    w, head.decodedLength, static_cast<long long>(2 * kGsmBlockSamples * blocks),
                                    static_cast<long long>(blocks)));
  check.footprint += WaveFootprint(head.storedSize, head.decodedLength);
  const Gsm610Format& f = head.format;
  if (f.formatTag != kWaveFormatGsm610 || f.channels != 1 || f.blockAlign != kGsmBlockBytes ||
      f.samplesPerBlock != kGsmBlockSamples)
    check.Problem(entry + 9,
                  Format("wave entry %d is not GSM 6.10 mono (tag %d, %d channels, block align %d, %d samples per "
                         "block)",
                         w, f.formatTag, f.channels, f.blockAlign, f.samplesPerBlock));
  const int32_t rate = static_cast<int32_t>(f.samplesPerSec);
  if (rate <= 0) check.Problem(entry + 13, Format("wave entry %d has sample rate %d", w, rate));
  // The problems found so far are reported but do not stop the walk: the entry is recorded, and
  // the cursor moves past its data, which the Need calls above have placed inside the module.
  check.waves.push_back({check.machine, entry, head.slot, rate, head.storedSize, head.decodedLength});
  check.at = entry + kWaveEntryHeadSize + static_cast<size_t>(head.storedSize);
  return true;
}

bool CheckWaveBlock(BlockCheck& check) {
  if (!check.Need(check.at, 1, "the wave count")) return false;
  // W is read as a plain byte, 0..255, so a count above ten is reported but its entries are still
  // walked.
  const int waves = check.module[check.at];
  // Entries name slots 0 to W - 1, and a sampler has ten.
  if (waves > kWaveSlots)
    check.Problem(check.at, Format("wave count %d is above the %d wave slots", waves, kWaveSlots));
  check.at += 1;
  bool slotSeen[256] = {};
  for (int w = 0; w < waves; ++w)
    if (!CheckWaveEntry(check, w, waves, slotSeen)) return false;
  return true;
}

// The empty block: a single W of 0.
constexpr uint8_t kNoWaves[] = {0};

}  // namespace

constinit const KindBlock kWaveBlockFormat = {.empty = kNoWaves, .check = CheckWaveBlock};

void DecodeWave(WaveSlot& slot) {
  // Until decoding, length holds the entry's declared decodedLength, a signed
  // field; a negative one (which validation rejects) gets no room at all.
  const int32_t decodedLength = static_cast<int32_t>(slot.length);
  // 2 x decodedLength bytes: twice the declared output, all zero, so the
  // decoded samples are always followed by silence.
  slot.samples.assign(decodedLength > 0 ? static_cast<size_t>(decodedLength) : 0, 0);
  slot.hasSamples = true;
  const size_t written = DecodeGsmBlocks(slot.stored, slot.samples);
  // length becomes the bytes actually decoded, which may be fewer than declared; SampleCount
  // halves it back to samples for playback.
  slot.length = static_cast<uint32_t>(2 * written);
}

size_t ReadWaveBlock(const uint8_t* block, WaveSlots& slots, int32_t& waveCount) {
  waveCount = block[0];
  size_t at = 1;
  for (int w = 0; w < waveCount; ++w) {
    const uint8_t* entry = block + at;
    const WaveEntryHead head = WaveEntryHead::Read(entry);
    // A negative storedSize reads as no data, so the cursor still lands on the next head.
    const size_t storedBytes = head.storedSize > 0 ? static_cast<size_t>(head.storedSize) : 0;
    at += kWaveEntryHeadSize + storedBytes;
    // The cursor has already moved past this entry, so skipping it keeps the walk aligned.
    if (head.slot >= kWaveSlots) continue;
    WaveSlot& slot = slots[head.slot];
    // A slot named twice is reset and refilled, so the later entry wins.
    slot = WaveSlot{};
    slot.storedSize = head.storedSize;
    slot.length = static_cast<uint32_t>(head.decodedLength);
    slot.format = head.format;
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
  // Counts the padded blocks in bytes: 130 stored bytes are 2 blocks, 2 x 320 samples, 1280 bytes.
  entry.decodedLength = static_cast<int32_t>(entry.stored.size() / kGsmBlockBytes * kGsmBlockSamples * 2);
  return entry;
}

std::vector<uint8_t> WriteWaveBlock(const std::vector<WaveEntry>& entries) {
  // W is stored in one byte, so a larger count could not be written.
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
