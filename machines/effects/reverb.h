// ReverbMachine (type 16): eight parallel feedback combs, summed and mixed
// with the dry input. Left and right pass through the same combs one after
// the other, so each comb's line interleaves both channels: the even-length
// combs keep each channel on its side, the odd-length ones swap sides on
// every pass. The mixer runs it every tick, fed or not, so its tail rings on.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/zeroed_line.h"
#include "engine/machine.h"
#include "engine/machine_kind.h"

namespace zeb {

class ReverbMachine final : public Machine {
 public:
  // Pattern columns; every row has all five, 255 meaning no change.
  enum Column : int {
    kDryColumn = 0,
    kWetColumn = 1,
    kFeedbackColumn = 2,
    kCombBlendColumn = 3,
    kUnused4Column = 4,
    kColumnCount = 5,
  };

  static constexpr int kCombCount = 8;
  // Samples each comb circulates; its line is allocated full length anyway.
  static constexpr std::array<int32_t, kCombCount> kCombLengths = {1116, 1139, 1188, 1211, 1277, 1300, 1356, 1379};

  ReverbMachine(int32_t rows, const uint8_t* pattern);

  // The comb feedback a feedback byte gives: byte / 1020 + 0.73 (0.73 as a float).
  static double Feedback(int byte) { return byte / 255.0 / 4.0 + static_cast<double>(0.73f); }

  void ApplyRow() override;
  // Runs the combs one frame at a time; always routes on.
  bool ProcessBlock(float* buffer, int frames) override;
  std::unique_ptr<MachineState> SaveState() const override { return SaveCopy(*this); }
  void SaveStateInto(std::unique_ptr<MachineState>& slot) const override { SaveCopyInto(*this, slot); }
  void RestoreState(const MachineState& saved) override { RestoreCopy(*this, saved, &ReverbMachine::rows_); }

  // Parameter bytes in column order. All start at 0 until a row sets them.
  uint8_t dry = 0;        // input level in the output, byte / 255
  uint8_t wet = 0;        // comb-sum level in the output, byte / 255
  uint8_t feedback = 0;   // comb feedback, byte / 1020 + 0.73, 0.73..0.979
  uint8_t combBlend = 0;  // share of the delayed sample in a comb's output, byte / 255
  uint8_t unused4 = 0;    // stored by rows, read by nothing

  // Levels derived from the bytes at the start of every block.
  float dryLevel = 0.0f;
  float wetLevel = 0.0f;
  float combFeedback = 0.0f;
  float combBlendLevel = 0.0f;

  // Audio state, never reset after construction.
  std::array<ZeroedLine, kCombCount> combLines;  // kEffectLineFloats samples each
  std::array<int32_t, kCombCount> combPositions = {};    // 0..kCombLengths[j] - 1

 private:
  void DeriveLevels();

  RowTable rows_;
};

// The reverb's type code in a module.
inline constexpr uint8_t kReverb = 16;
extern const MachineKind kReverbKind;

}  // namespace zeb
