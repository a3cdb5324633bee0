// Sampler waves: the wave block of a sampler's module section, the ten wave
// slots it fills, and their decoding from GSM 06.10 to 16-bit mono PCM.
//
// Block layout (little-endian, no padding): W, one byte, then W entries of a
// 29-byte head followed by the entry's stored bytes:
//   0  slot           1 byte, 0..9
//   1  storedSize     signed 32-bit, bytes of GSM data at offset 29
//   5  decodedLength  signed 32-bit, bytes of PCM the data decodes to
//   9  format         the 20-byte GSM610WAVEFORMAT record
//   29 data           storedSize bytes: whole 65-byte blocks
//
// Waves are decoded once, while the sampler is built; playback reads only
// the decoded samples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/constants.h"
#include "engine/machine_kind.h"

namespace zeb {

// The GSM610WAVEFORMAT record, field for field as stored.
struct Gsm610Format {
  uint16_t formatTag = 0;        // 49 for GSM 6.10
  uint16_t channels = 0;         // 1
  uint32_t samplesPerSec = 0;    // Hz; playback and decoding take the rate from here
  uint32_t avgBytesPerSec = 0;   // rate x 65 / 320, carried as stored
  uint16_t blockAlign = 0;       // 65
  uint16_t bitsPerSample = 0;    // 0
  uint16_t extraSize = 0;        // 2: the one field below
  uint16_t samplesPerBlock = 0;  // 320

  static Gsm610Format Read(const uint8_t* bytes);
  void Write(std::vector<uint8_t>& out) const;
  // The record an encoder writes for a mono wave at `rate` Hz.
  static Gsm610Format ForRate(uint32_t rate);
};

// One of a sampler's ten wave slots. Empty (every field zero, no samples)
// until an entry of the wave block fills it.
struct WaveSlot {
  // Decoded PCM. Sized 2 x decodedLength bytes, twice the declared output,
  // and zero-filled, so the sample just past the decoded ones reads 0.
  std::vector<int16_t> samples;
  bool hasSamples = false;      // false while the slot is empty
  std::vector<uint8_t> stored;  // the entry's GSM bytes; needed only for decoding
  uint32_t length = 0;          // PCM bytes: decodedLength until decoded, then the bytes decoding produced
  int32_t storedSize = 0;       // bytes, from the entry
  Gsm610Format format;          // as stored

  // Playable samples n: length / 2, rounding down.
  uint32_t SampleCount() const { return length / 2; }
};

using WaveSlots = std::array<WaveSlot, kWaveSlots>;

// Fills the slot's samples from its stored bytes and sets its length to the
// bytes decoded. Data that is not whole blocks, or does not fit the declared
// length, yields what decodes; nothing decodes to a length of 0.
void DecodeWave(WaveSlot& slot);

// The head of a wave entry, as stored.
struct WaveEntryHead {
  uint8_t slot = 0;
  int32_t storedSize = 0;     // bytes of GSM data after the head
  int32_t decodedLength = 0;  // bytes of PCM they decode to
  Gsm610Format format;
  static WaveEntryHead Read(const uint8_t* entry);
};

// Bytes one wave entry makes the sampler allocate: its stored copy and its
// decoded samples (decodedLength 16-bit samples, twice the declared bytes).
uint64_t WaveFootprint(int32_t storedSize, int32_t decodedLength);

// The wave block as the registry knows it: empty, it is W = 0; checked, it
// is bounded, its slots are 0 to W - 1 once each, its data whole GSM blocks
// that fit the declared lengths, its format mono GSM 6.10 at a positive rate.
extern const KindBlock kWaveBlockFormat;

// Reads a wave block into `slots`, decoding each entry in file order.
// Entries naming a slot of 10 or more lie outside the format and are stepped
// over unread. Returns the block's size in bytes (the B of the section); the
// pattern starts right after it. waveCount receives W.
size_t ReadWaveBlock(const uint8_t* block, WaveSlots& slots, int32_t& waveCount);

// A wave entry as a module stores it, for building wave blocks.
struct WaveEntry {
  uint8_t slot = 0;
  int32_t decodedLength = 0;  // bytes
  Gsm610Format format;
  std::vector<uint8_t> stored;  // GSM blocks
};

// Encodes 16-bit mono PCM at `rate` Hz into an entry for `slot`; the last
// block is padded with silence, and decodedLength covers the padded blocks.
WaveEntry EncodeWave(uint8_t slot, uint32_t rate, std::span<const int16_t> pcm);

// Serialises W = entries.size(), then every entry in the given order.
// Throws std::length_error for more than 255 entries.
std::vector<uint8_t> WriteWaveBlock(const std::vector<WaveEntry>& entries);

}  // namespace zeb
