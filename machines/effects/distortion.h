// DistortionMachine (type 6): a stateless piecewise-linear waveshaper. Each
// sample's magnitude is bent at a knee, amplified, and keeps its sign; the
// knee does not clip, it only divides the excess above it by the ratio.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/machine.h"
#include "engine/machine_kind.h"

namespace zeb {

class DistortionMachine final : public Machine {
 public:
  // Pattern columns; every row has all three, 255 meaning no change.
  enum Column : int {
    kThresholdColumn = 0,
    kRatioColumn = 1,
    kGainColumn = 2,
    kColumnCount = 3,
  };

  DistortionMachine(int32_t rows, const uint8_t* pattern);

  // The knee, as a share of full scale, and the output gain of their bytes.
  static double Threshold(int byte) { return ByteLevel(byte); }
  static double Gain(int byte) { return byte / 255.0 * 20.0; }

  void ApplyRow() override;
  // Bends left and right alike, in buffer order; always routes on.
  bool ProcessBlock(float* buffer, int frames) override;
  std::unique_ptr<MachineState> SaveState() const override { return SaveCopy(*this); }
  void SaveStateInto(std::unique_ptr<MachineState>& slot) const override { SaveCopyInto(*this, slot); }
  void RestoreState(const MachineState& saved) override { RestoreCopy(*this, saved, &DistortionMachine::rows_); }

  // Parameter bytes in column order. All start at 0 until a row sets them;
  // with gain 0 the machine outputs (signed) zeros until then.
  uint8_t threshold = 0;  // knee at byte / 255 of full scale, 0..254
  uint8_t ratio = 0;      // divisor of the excess above the knee, 1..254; 0 acts as 1
  uint8_t gain = 0;       // output gain byte / 255 x 20, 0..19.92

 private:
  RowTable rows_;
};

// The distortion's type code in a module.
inline constexpr uint8_t kDistortion = 6;
extern const MachineKind kDistortionKind;

}  // namespace zeb
