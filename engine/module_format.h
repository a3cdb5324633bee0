// Module format: the byte layout of a song module and the tables its section
// sizes come from. All multi-byte integers are little-endian; there is no
// padding anywhere.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/constants.h"

namespace zeb {

// The master's type code; every other kind declares its own (the registry
// in engine/machine_kind.h knows them all).
inline constexpr uint8_t kMaster = 0;

constexpr int kMagicSize = 4;
constexpr int kHeaderFixedSize = 11;  // magic, bpm, tpb, song length, N
constexpr int kSectionHeadSize = 7;   // first tick, last tick, rows, tracks
constexpr int kMasterColumns = 3;     // volume, ticks per beat, beats per minute
constexpr int kConnectionSize = 3;    // source, destination, gain
// The machine count is one byte: no module has more slots than this.
constexpr int kMaxMachineSlots = 256;

// The registry's answers by type code, for code that holds only a module's bytes.
// True for the type codes that have a section (master included).
bool HasSection(uint8_t type);
// True for the type codes that create a machine object.
bool HasMachine(uint8_t type);
// True for the type codes the mixer treats as generators.
bool IsGenerator(uint8_t type);
// True for the kinds whose rows widen with their track count.
bool HasTracks(uint8_t type);
// The kind's name ("synth", "delay", ...), "unknown" for a type without one.
const char* MachineKindName(uint8_t type);

// Columns per pattern row K for a section of the given type and track count
// (the master's three included).
int ColumnCount(uint8_t type, int trackCount);

// samplesPerTick for a tempo; ticksPerBeat x beatsPerMinute must not be 0.
inline int32_t SamplesPerTick(int32_t ticksPerBeat, int32_t beatsPerMinute) {
  return kSamplesPerMinute / (ticksPerBeat * beatsPerMinute);
}

// Little-endian fields, as every multi-byte integer of a module is stored.
inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void AppendU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The bytes a module starts with (a song may choose others; the engine reads
// no further than it needs).
inline constexpr std::array<uint8_t, kMagicSize> kModuleMagic = {'Z', 'E', 'Q', 0};
inline bool StartsWithModuleMagic(std::span<const uint8_t> bytes) {
  return bytes.size() >= kMagicSize && std::equal(kModuleMagic.begin(), kModuleMagic.end(), bytes.begin());
}

// Fixed offsets of the module header.
struct HeaderLayout {
  static constexpr size_t kBeatsPerMinute = 4;
  static constexpr size_t kTicksPerBeat = 5;
  static constexpr size_t kSongLength = 6;
  static constexpr size_t kMachineCount = 10;
  static constexpr size_t kMachineTypes = 11;
  static size_t ProcessingOrder(int n) { return 11 + n; }
  static size_t ConnectionCount(int n) { return 11 + 2 * static_cast<size_t>(n); }
  static size_t Connections(int n) { return 12 + 2 * static_cast<size_t>(n); }
  static size_t Sections(int n, int m) { return 12 + 2 * static_cast<size_t>(n) + 3 * static_cast<size_t>(m); }
};

// The module's head, read in one place: its magic, tempo, length, machine
// count and connection count. Read needs HeaderLayout::ConnectionCount(N) + 1
// bytes (validation checks them first); Complete tells whether they are there.
struct ModuleHeader {
  std::array<uint8_t, kMagicSize> magic{};
  uint8_t beatsPerMinute = 0;
  uint8_t ticksPerBeat = 0;
  int32_t songLength = 0;
  int machineCount = 0;
  int connectionCount = 0;

  static bool Complete(std::span<const uint8_t> module) {
    return module.size() >= kHeaderFixedSize &&
           module.size() > HeaderLayout::ConnectionCount(module[HeaderLayout::kMachineCount]);
  }
  static ModuleHeader Read(std::span<const uint8_t> module) {
    ModuleHeader h;
    std::copy_n(module.begin(), kMagicSize, h.magic.begin());
    h.beatsPerMinute = module[HeaderLayout::kBeatsPerMinute];
    h.ticksPerBeat = module[HeaderLayout::kTicksPerBeat];
    h.songLength = ReadI32(&module[HeaderLayout::kSongLength]);
    h.machineCount = module[HeaderLayout::kMachineCount];
    h.connectionCount = module[HeaderLayout::ConnectionCount(h.machineCount)];
    return h;
  }
  bool HasModuleMagic() const { return magic == kModuleMagic; }
  // Where the sections begin: the master's first.
  size_t SectionsOffset() const { return HeaderLayout::Sections(machineCount, connectionCount); }
};

}  // namespace zeb
