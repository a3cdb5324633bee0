// EqualizerMachine (type 9): a three-stage tone control, low, mid and high
// state-variable filters in series, each stage cutting (blending towards a
// filtered signal) or boosting (adding a scaled filter output).
//
// Notes: the three filters are shared by both channels. The interleaved
// buffer runs through each stage as one stream (L0 R0 L1 R1 ...), so each
// filter runs at 88,200 samples per second and the channels leak into each
// other through the filter states. Every stage filter advances on every
// sample, whatever its amount, so its state always follows the signal.
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/state_variable_filter.h"
#include "engine/machine.h"
#include "engine/machine_kind.h"

namespace zeb {

class EqualizerMachine final : public Machine {
 public:
  // Pattern columns; every row has all nine, 255 meaning no change.
  enum Column : int {
    kLowAmountColumn = 0,
    kMidAmountColumn = 1,
    kHighAmountColumn = 2,
    kLowCutoffColumn = 3,
    kLowResonanceColumn = 4,
    kMidCutoffColumn = 5,
    kMidResonanceColumn = 6,
    kHighCutoffColumn = 7,
    kHighResonanceColumn = 8,
    kColumnCount = 9,
  };

  // An amount at this value passes the stage's input; below it cuts, above it boosts.
  static constexpr uint8_t kNeutralAmount = 128;
  // Nominal cutoffs: the low stage's is twice its byte, for a range that
  // stays low; the others span the whole scale.
  static double LowCutoffHz(int byte) { return byte * 2.0; }
  static double CutoffHz(int byte) { return byte / 255.0 * kSampleRate; }
  // A boost's gain: (amount - 128) / 127 x 20, up to 19.84 times.
  static double BoostGain(int amount) { return (amount - 128) / 127.0 * 20.0; }

  EqualizerMachine(int32_t rows, const uint8_t* pattern);

  // A row carrying a stage's cutoff or resonance recomputes that stage's
  // coefficients from both stored bytes; amounts never recompute anything.
  void ApplyRow() override;
  // Runs every sample through the three stages in buffer order; always
  // routes on.
  bool ProcessBlock(float* buffer, int frames) override;
  std::unique_ptr<MachineState> SaveState() const override { return SaveCopy(*this); }
  void SaveStateInto(std::unique_ptr<MachineState>& slot) const override { SaveCopyInto(*this, slot); }
  void RestoreState(const MachineState& saved) override { RestoreCopy(*this, saved, &EqualizerMachine::rows_); }

  // Parameter bytes in column order. All start at 0 until a row sets them:
  // an amount of 0 is a full cut, so until the first row the stages replace
  // the signal by their cut outputs.
  uint8_t lowAmount = 0;      // low stage: 0 high-pass only, 128 neutral, 254 low-pass x 19.84 added
  uint8_t midAmount = 0;      // mid stage: 0 notch only, 128 neutral, 254 band-pass x 19.84 added
  uint8_t highAmount = 0;     // high stage: 0 low-pass only, 128 neutral, 254 high-pass x 19.84 added
  uint8_t lowCutoff = 0;      // nominal cutoff byte x 2 Hz, 0..508
  uint8_t lowResonance = 0;   // byte / 255
  uint8_t midCutoff = 0;      // nominal cutoff byte / 255 x 44,100 Hz, 0..43,927
  uint8_t midResonance = 0;   // byte / 255
  uint8_t highCutoff = 0;     // nominal cutoff byte / 255 x 44,100 Hz, 0..43,927
  uint8_t highResonance = 0;  // byte / 255

  // f and q are 0 until a row sets them.
  StateVariableFilter lowStage;
  StateVariableFilter midStage;
  StateVariableFilter highStage;

 private:
  RowTable rows_;
};

// The equalizer's type code in a module.
inline constexpr uint8_t kEqualizer = 9;
extern const MachineKind kEqualizerKind;

}  // namespace zeb
