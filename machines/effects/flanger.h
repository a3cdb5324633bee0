// FlangerMachine (type 8): a delay line read at a distance that a sine LFO
// sweeps, interpolated linearly between two neighbouring taps, and combined
// with the input in one of five ways.
//
// Notes: the line records the left channel only; the same swept signal is
// combined with both channels. The LFO phase is not accumulated but
// recomputed every frame as frames processed x the per-frame increment, so a
// rate change moves the phase at once. The taps are read before the frame's
// own sample is written. It runs only when fed: line, write position and LFO
// count processed frames, not song time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/zeroed_line.h"
#include "engine/machine.h"
#include "engine/machine_kind.h"

namespace zeb {

class FlangerMachine final : public Machine {
 public:
  // Pattern columns; every row has all three, 255 meaning no change.
  enum Column : int {
    kRateColumn = 0,
    kDepthColumn = 1,
    kModeColumn = 2,
    kColumnCount = 3,
  };

  // How the swept signal y meets each input sample s.
  enum Mode : uint8_t {
    kReplace = 0,   // y
    kAdd = 1,       // y + s
    kSubtract = 2,  // s - y
    kInvert = 3,    // y - s
    kRing = 4,      // s x y
    // 5 and above leave the buffer unchanged; the line still records.
  };

  // The LFO's frequency for a rate byte: byte / 25.5 Hz, up to 9.96 Hz.
  static double RateHz(int byte) { return byte / 25.5; }

  FlangerMachine(int32_t rows, const uint8_t* pattern);

  void ApplyRow() override;
  bool ProcessBlock(float* buffer, int frames) override;
  std::unique_ptr<MachineState> SaveState() const override { return SaveCopy(*this); }
  void SaveStateInto(std::unique_ptr<MachineState>& slot) const override { SaveCopyInto(*this, slot); }
  void RestoreState(const MachineState& saved) override { RestoreCopy(*this, saved, &FlangerMachine::rows_); }

  // Parameter bytes in column order. All start at 0 until a row sets them
  // (rate 0, depth 0, mode REPLACE).
  uint8_t rate = 0;   // LFO frequency byte / 25.5 Hz, 0..9.96
  uint8_t depth = 0;  // sweep depth: distance from 0.01 x depth to 2.01 x depth frames
  uint8_t mode = 0;   // Mode; 5..254 pass the input

  // Audio state, never reset after construction.
  ZeroedLine line;  // kEffectLineFloats left-input samples
  int32_t writePos = 0;     // 0..kEffectLineFloats - 1
  // Frames processed since construction. After 2^31 - 1 frames (13.5 hours
  // of processed audio) it wraps to -2^31 as two's complement does, carrying
  // on with a negative phase instead of overflowing.
  int32_t lfoCounter = 0;

 private:
  RowTable rows_;
};

// The flanger's type code in a module.
inline constexpr uint8_t kFlanger = 8;
extern const MachineKind kFlangerKind;

}  // namespace zeb
