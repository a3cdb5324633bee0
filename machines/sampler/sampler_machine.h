// SamplerMachine: machine type 18. Plays the GSM-compressed waves of its
// module section, decoded once at construction, on up to ten tracks. Each
// track owns two SamplerVoices, so a new note can start while the previous
// one's wave still plays. A note plays its wave once from the start, at a
// speed set by the note (note 65 plays the wave at its own rate) and with a
// per-note volume, in mono into both channels: no loops, envelopes, filters
// or panning.
//
// Pattern: five columns per track and none global; the columns of track 0
// come first. Unlike every other kind the sampler has no no-change byte:
// ApplyRow copies each track's five bytes as they stand, 255 included, so a
// note row carries its own wave and volume.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/constants.h"
#include "dsp/pitch_table.h"
#include "engine/machine.h"
#include "engine/machine_kind.h"
#include "machines/sampler/wave_block.h"

namespace zeb {

class SamplerMachine;

// Columns of one track: byte k of track t is column 5t + k.
inline constexpr int kSamplerNoteColumn = 0;    // 0 no event, 255 note-off, else a note byte
inline constexpr int kSamplerWaveColumn = 1;    // wave slot 0..9; any other value plays silence
inline constexpr int kSamplerVolumeColumn = 2;  // gain = byte / 128; 0 means 128
// Columns 3 and 4 have no effect.
inline constexpr int kSamplerColumnsPerTrack = 5;

// The note that plays a wave at its stored rate (octave 4, semitone 1).
inline constexpr uint8_t kSamplerRootNote = 65;
inline constexpr uint8_t kSamplerNoteOff = 255;

struct SamplerVoice {
  const SamplerMachine* owner = nullptr;  // source of the pitch table and the wave slots
  int32_t active = 0;                     // 1 from a note-on until a note-off, the wave's end or an empty slot
  uint8_t slot = 0;                       // wave slot of the current note; 10 and above play silence
  uint8_t volume = 0;                     // volume byte of the current note, 1..255
  float readPosition = 0;                 // samples into the wave, 0 at the note-on
  float step = 0;                         // samples per output frame
  float gain = 0;                         // volume / 128

  // trackBytes: the track's five bytes in the machine's parameters. A note
  // byte of 255 stops the voice; any other starts the note (and a volume
  // byte of 0 is rewritten to 128 in place).
  void PlayNote(uint8_t* trackBytes);

  // Adds frames stereo frames of the voice into buffer. Returns false, with
  // nothing added, when the note's slot holds no wave.
  bool Render(float* buffer, int frames);

  // A volume byte's gain: byte / 128, so 128 is unity and 255 is 1.9921875.
  static double Gain(int volumeByte) { return volumeByte / 128.0; }
};

class SamplerMachine final : public Machine {
 public:
  // block: the wave block, followed by the pattern (5 x trackCount columns of
  // rows bytes each). Tracks beyond the tenth lie outside the format and are
  // ignored.
  // The machine cannot be copied or moved: its voices point back at it.
  SamplerMachine(int32_t patternRows, const uint8_t* block, int tracks);

  void ApplyRow() override;
  bool ProcessBlock(float* buffer, int frames) override;
  std::unique_ptr<MachineState> SaveState() const override;
  void RestoreState(const MachineState& saved) override;

  // Starts and stops voices from the note bytes in parameters.
  void DispatchNotes();

  // B of the section: the bytes of the wave block this sampler was built from.
  size_t WaveBlockSize() const { return waveBlockSize_; }

  std::array<uint8_t, kSamplerColumnsPerTrack * kMaxTracks> parameters{};  // current bytes, track t at 5t
  int32_t trackCount = 0;                                                  // 0..10
  std::array<SamplerVoice, kMaxVoices> voices{};                           // voices 2t and 2t + 1 play track t
  std::array<int32_t, kMaxVoices> sounding{};                              // voices ProcessBlock renders
  PitchTable pitchTable{};                                                 // Hz, by note byte
  RowTable rows;          // the pattern, row-major, stride 5 x trackCount
  WaveSlots waveSlots{};  // slots 0..9
  int32_t waveCount = 0;  // W of the wave block

 private:
  size_t waveBlockSize_ = 0;
};

// The sampler's type code in a module.
inline constexpr uint8_t kSampler = 18;
extern const MachineKind kSamplerKind;

}  // namespace zeb
