// FilterMachine (type 4): a stereo multi-mode filter, one state-variable
// filter per channel with shared coefficients and one output selector.
// It runs only when fed, so its states stand still in silent ticks.
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/state_variable_filter.h"
#include "engine/machine.h"
#include "engine/machine_kind.h"

namespace zeb {

class FilterMachine final : public Machine {
 public:
  // Pattern columns; every row has all three, 255 meaning no change.
  enum Column : int {
    kOutputColumn = 0,
    kCutoffColumn = 1,
    kResonanceColumn = 2,
    kColumnCount = 3,
  };

  // Hz per cutoff step: the double 44,100 / 255.
  static constexpr double kCutoffStep = 172.94117647058823;
  static double CutoffHz(int byte) { return byte * kCutoffStep; }

  FilterMachine(int32_t rows, const uint8_t* pattern);

  // A row carrying the cutoff or the resonance (even an unchanged value)
  // recomputes the coefficients; one carrying only the output does not.
  void ApplyRow() override;
  // Filters left then right of each frame; always routes on.
  bool ProcessBlock(float* buffer, int frames) override;
  std::unique_ptr<MachineState> SaveState() const override { return SaveCopy(*this); }
  void SaveStateInto(std::unique_ptr<MachineState>& slot) const override { SaveCopyInto(*this, slot); }
  void RestoreState(const MachineState& saved) override { RestoreCopy(*this, saved, &FilterMachine::rows_); }

  // Parameter bytes in column order. All start at 0 until a row sets them, so
  // the machine bypasses until then.
  uint8_t output = 0;     // SvfOutput: 0 bypass, 1 low, 2 high, 3 band, 4 notch, 5 unity; above 5 bypass
  uint8_t cutoff = 0;     // nominal cutoff, byte x 44,100 / 255 Hz, 0..43,927
  uint8_t resonance = 0;  // byte / 255, 0..0.996

  // Same coefficients on both; f and q are 0 until a row sets them.
  StateVariableFilter filterLeft;
  StateVariableFilter filterRight;

 private:
  RowTable rows_;
};

// The filter's type code in a module.
inline constexpr uint8_t kFilter = 4;
extern const MachineKind kFilterKind;

}  // namespace zeb
