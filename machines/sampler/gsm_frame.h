// The coded parameters of one GSM 06.10 frame, and their bit packing in the
// block layout of WAVE_FORMAT_GSM610 ("WAV49").
//
// A 65-byte block is one stream of 520 bits, read from the lowest bit of
// each byte up: the first frame's 260 bits, then the second's, which starts
// in the upper half of byte 32. Within a frame the fields follow each other
// in the order of the standard's frame table, each field lowest bit first.
#pragma once

#include <array>
#include <cstdint>

namespace zeb::gsm610 {

inline constexpr int kSubframes = 4;
inline constexpr int kSubframeSamples = 40;
inline constexpr int kFrameSamples = kSubframes * kSubframeSamples;
inline constexpr int kPulses = 13;  // excitation pulses per subframe

// The widths of LARc[1..8], the coded log-area ratios.
inline constexpr std::array<int, 8> kLogAreaRatioBits = {6, 6, 5, 5, 4, 4, 3, 3};

// One 40-sample subframe's excitation. The standard's names follow each field.
struct GsmSubframe {
  int16_t lag = 0;                        // Nc, 40..120; a decoder meets 0..127 and keeps the last valid one
  int16_t gain = 0;                       // bc, 0..3, coded long-term prediction gain
  int16_t grid = 0;                       // Mc, 0..3, the first sample of the regular pulse grid
  int16_t blockMaximum = 0;               // xmaxc, 0..63, coded largest pulse amplitude
  std::array<int16_t, kPulses> pulses{};  // xMc, 0..7 each, amplitudes relative to blockMaximum
};

struct GsmFrame {
  std::array<int16_t, 8> logAreaRatios{};  // LARc, widths as in kLogAreaRatioBits
  std::array<GsmSubframe, kSubframes> subframes;
};

inline constexpr int kFrameBits = 260;
inline constexpr int kBlockBytes = 2 * kFrameBits / 8;

// Writes two frames into one 65-byte block; every field keeps only the
// bits of its width.
void PackBlock(const GsmFrame& first, const GsmFrame& second, uint8_t* block);

// Reads the two frames of a 65-byte block. Every bit pattern is a frame.
void UnpackBlock(const uint8_t* block, GsmFrame& first, GsmFrame& second);

}  // namespace zeb::gsm610
