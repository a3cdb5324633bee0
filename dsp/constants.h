// The facts every part of zeb shares, each with its one home: the output
// rate, the lengths of the buffers, lines and ring, the track and unison
// limits, the GSM wave layout, and the exact constants of the DSP code.
// Everything else is derived from these.
#pragma once

#include <bit>
#include <cstdint>

namespace zeb {

// --- Time ---------------------------------------------------------------------

// Frames per second of everything zeb renders; no other output rate exists.
inline constexpr int kSampleRate = 44100;
// 60 x the rate: a tick lasts kSamplesPerMinute / (ticks per beat x beats per minute) frames.
inline constexpr int kSamplesPerMinute = 60 * kSampleRate;
// The highest frequency the rate carries.
inline constexpr double kNyquistHz = kSampleRate / 2.0;
// Frames per millisecond, for units written in milliseconds.
inline constexpr double kFramesPerMs = kSampleRate / 1000.0;

// --- Buffers ------------------------------------------------------------------

// Every machine buffer holds two seconds, the most one mixer call handles.
inline constexpr int kMachineBufferFrames = 2 * kSampleRate;
// Length of every delay line the effects allocate: two seconds of floats.
inline constexpr int kEffectLineFloats = kMachineBufferFrames;
// The audio output's ring: two seconds of 16-bit stereo frames.
inline constexpr int kRingFrames = 2 * kSampleRate;
// The streaming player mixes at most one second into the ring at a time.
inline constexpr int kStreamBlockFrames = kSampleRate;

// --- Machines -----------------------------------------------------------------

// Tracks of a synth or a sampler; each track plays through two voices.
inline constexpr int kMaxTracks = 10;
inline constexpr int kVoicesPerTrack = 2;
inline constexpr int kMaxVoices = kVoicesPerTrack * kMaxTracks;
// Unison copies of a synth oscillator.
inline constexpr int kMaxUnison = 32;
// In a parameter column this byte means "no change".
inline constexpr uint8_t kNoChange = 255;

// --- Sampler waves: GSM 06.10 in 65-byte blocks of 320 samples -----------------

inline constexpr int kWaveSlots = 10;
inline constexpr int kWaveEntryHeadSize = 29;  // slot, stored size, decoded length, format record
inline constexpr int kGsm610FormatSize = 20;
inline constexpr uint16_t kWaveFormatGsm610 = 49;
inline constexpr int kGsmBlockBytes = 65;     // two 32.5-byte frames
inline constexpr int kGsmBlockSamples = 320;  // two frames of 160 samples
inline constexpr int kGsmBlockDecodedBytes = 2 * kGsmBlockSamples;

// --- Exact DSP constants --------------------------------------------------------

// 1e-24 in single precision, added to filter and delay states so that they
// never decay into denormals.
inline constexpr float kDenormalOffset = std::bit_cast<float>(uint32_t{0x179ABE15});

inline constexpr double kPi = 3.141592653589793;

// Rounds a double-precision intermediate to the float that is stored.
inline float Store(double value) { return static_cast<float>(value); }

// Store(double(a) + double(b)) for two floats, computed in single
// precision: the same float, for a double carries more than twice a
// float's 24 bits plus two, so rounding the sum first to double and then
// to float never differs from rounding it to float at once (double
// rounding is innocuous for one addition). Two conversions fewer in a
// filter's feedback path. Needs single-precision arithmetic that rounds
// each operation (no x87 excess precision), as every target zeb builds
// for has.
inline float StoredSum(float a, float b) { return a + b; }

}  // namespace zeb
