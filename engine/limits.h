// Resource limits: the most a module may make the engine allocate and render.
//
// A module file is untrusted input. Validation refuses a module beyond any of
// these limits before anything large is allocated, so whatever bytes a file
// holds, loading and rendering it stay within known memory and time.
//
// - Machines and rows: at most 255 machines (the count is one byte) and at
//   most 65,535 rows per pattern (a 16-bit field); the format itself bounds
//   both. What they cost together is bounded by the memory limit.
// - Memory: everything the engine and its tick loop allocate for one module
//   (EngineFootprint) is at most kMaxEngineBytes, 256 MiB. That covers
//   the module's own copy; one two-second buffer per machine slot (705,600
//   bytes each, 180 MB for 255 slots); every machine's object, row table and
//   voices; the delay lines (a delay 705,600 bytes, a reverb 2,822,400, a
//   flanger 352,800); every sampler wave's stored copy and decoded samples;
//   and the fixed part: the shared DSP tables and the tick loop's two tick
//   buffers (5.3 MB). A player's device and ring are its own, not the
//   engine's. The embedded song (35 machines, 889 KB) needs 44.5 MB, a
//   sixth of the limit.
// - Waves: a wave's declared decoded length is at most the 640 bytes per
//   stored 65-byte block that the blocks decode to, so a sampler's samples
//   never take more than about 20 bytes per byte of the module.
// - Song length: the offline render of the whole song (every tick at its
//   tempo) is at most kMaxSongFrames frames, 1,073,741,814 (6 h 45 min 49 s
//   at 44,100 Hz), the most whose 16-bit stereo data size a WAV header's
//   32-bit fields can describe. A tick has at least 40 frames (255 ticks per
//   beat at 255 beats per minute), so this also bounds the ticks to under
//   27 million.
// - Module files: a file larger than kMaxEngineBytes is refused while it is
//   read, since its copy alone would exceed the memory limit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/module_format.h"

namespace zeb {

inline constexpr uint64_t kMaxEngineBytes = uint64_t{256} << 20;    // 268,435,456
inline constexpr int64_t kMaxSongFrames = (0xFFFFFFFFll - 36) / 4;  // 1,073,741,814
inline constexpr uint64_t kMaxModuleFileBytes = kMaxEngineBytes;

// Bytes the engine allocates for a module of moduleBytes bytes and
// machineCount slots apart from the machines themselves: the module's copy,
// the per-slot buffers, flags and tables, and the fixed part above.
uint64_t SongFootprint(size_t moduleBytes, int machineCount);

// Bytes a machine of this type allocates when created from a section of
// `rows` rows and `trackCount` tracks: its object, row table, voices and
// delay lines. What a kind's own block allocates (a sampler's waves) comes on
// top; its check counts it.
uint64_t MachineFootprint(uint8_t type, int32_t rows, int trackCount);

// Of the fixed part: the offline renderer's float and 16-bit tick buffers,
// sized for the longest tick there can be (88,200 frames). A render
// allocates 12 bytes per frame of its own longest tick.
inline constexpr uint64_t kRenderBufferBytesPerFrame = 2 * (sizeof(float) + sizeof(int16_t));
inline constexpr uint64_t kRenderBufferBytes = kRenderBufferBytesPerFrame * kMachineBufferFrames;

}  // namespace zeb
