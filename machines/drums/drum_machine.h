// DrumMachine: machine type 1, a percussion synthesizer of three layers that
// start independently and sum into one mono signal, written identically to
// both channels:
//   ToneLayer   a sine sweeping along a pitch envelope towards a base frequency;
//   NoiseLayer  noise from the shared noise table;
//   BlendLayer  noise blended with a sine that falls to 0 Hz.
// A non-zero byte in a layer's trigger column starts it and sets its level;
// there are no notes, tracks or voices, and a new trigger restarts the layer
// at once. Envelope lengths and curves come from the other columns.
//
// The noise read position is shared by every reader in the engine and kept
// between calls, so what a drum machine hears depends on everything that read
// noise before it, in the mixer's order.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/tables.h"
#include "engine/machine.h"
#include "engine/machine_kind.h"
#include "machines/drums/drum_layers.h"

namespace zeb {

// The 17 pattern columns (14 global and 3 per track in the module's count
// table; the section's track count is ignored). Every column treats 255 as
// "no change", so trigger levels are 1..254.
struct DrumColumn {
  static constexpr int kToneSweep = 0;         // x 21.5 Hz: sweep reference fs of the ToneLayer
  static constexpr int kToneBase = 1;          // x 21.5 Hz: ToneLayer frequency fb at the end of its sweep
  static constexpr int kTonePitchLength = 2;   // /256 s: ToneLayer pitch envelope; 0 lasts one frame
  static constexpr int kTonePitchCurve = 3;    // 0 cubic (holds, then drops) .. 255 root (drops at once)
  static constexpr int kToneAmpLength = 4;     // /256 s: ToneLayer amplitude envelope
  static constexpr int kToneAmpCurve = 5;      // curve blend of that envelope
  static constexpr int kBlendFrequency = 6;    // x 21.5 Hz: BlendLayer frequency fc at its start
  static constexpr int kBlendToneShare = 7;    // /256: share of the sine in the BlendLayer
  static constexpr int kBlendPitchLength = 8;  // /256 s: BlendLayer pitch envelope
  static constexpr int kBlendPitchCurve = 9;   // curve blend of that envelope
  static constexpr int kBlendAmpLength = 10;   // /256 s: BlendLayer amplitude envelope
  static constexpr int kBlendAmpCurve = 11;    // curve blend of that envelope
  static constexpr int kNoiseAmpLength = 12;   // /256 s: NoiseLayer amplitude envelope
  static constexpr int kNoiseAmpCurve = 13;    // curve blend of that envelope
  static constexpr int kToneTrigger = 14;      // /255: level; starts the ToneLayer in the next ProcessBlock
  static constexpr int kBlendTrigger = 15;     // /255: level; starts the BlendLayer
  static constexpr int kNoiseTrigger = 16;     // /255: level; starts the NoiseLayer
  static constexpr int kCount = 17;
};

// Hz per unit of a frequency byte.
inline constexpr double kDrumFrequencyStep = 21.5;
inline double DrumFrequencyHz(int byte) { return byte * kDrumFrequencyStep; }
// The pitch a layer's sine is heard at for a frequency byte: its phase
// advances by half the frequency per second (AdvancePhase). The song
// language's Hz for these columns are these, so that 440Hz sounds as A-4.
inline double DrumSoundingHz(int byte) { return DrumFrequencyHz(byte) / 2.0; }

class DrumMachine final : public Machine {
 public:
  // pattern: the section's 17 columns of rows bytes each. The machine reads
  // the shared tables and noise of dsp, which must outlive it.
  DrumMachine(int32_t patternRows, const uint8_t* pattern, DspContext& dsp);

  // Stores every byte but 255; triggers wait for the next ProcessBlock.
  void ApplyRow() override;

  // Starts the triggered layers, then overwrites frames stereo frames.
  // Returns whether any layer sounded on any frame.
  bool ProcessBlock(float* buffer, int frames) override;
  std::unique_ptr<MachineState> SaveState() const override;
  void RestoreState(const MachineState& saved) override;

  RowTable rows;                                         // rowCount x 17 bytes, row-major
  std::array<uint8_t, DrumColumn::kCount> parameters{};  // by DrumColumn; all 0 at creation
  ToneLayer tone;                                        // the sweeping sine
  BlendLayer blend;                                      // noise and a falling sine
  NoiseLayer noise;                                      // noise alone

 private:
  void StartTriggeredLayers();

  DspContext& dsp_;
};

// The drums's type code in a module.
inline constexpr uint8_t kDrums = 1;
extern const MachineKind kDrumKind;

}  // namespace zeb
