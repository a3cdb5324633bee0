// DelayMachine (type 5): two independent feedback delay lines, one per
// channel, each with its own dry level, echo level, length and feedback.
// The mixer runs it every tick, fed or not, so echoes outlive their input.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/zeroed_line.h"
#include "engine/machine.h"
#include "engine/machine_kind.h"

namespace zeb {

class DelayMachine final : public Machine {
 public:
  // Pattern columns; every row has all ten, 255 meaning no change.
  enum Column : int {
    kDryLeftColumn = 0,
    kDryRightColumn = 1,
    kWetLeftColumn = 2,
    kWetRightColumn = 3,
    kLengthLeftColumn = 4,
    kLengthRightColumn = 5,
    kUnused6Column = 6,
    kUnused7Column = 7,
    kFeedbackLeftColumn = 8,
    kFeedbackRightColumn = 9,
    kColumnCount = 10,
  };

  // Frames of delay per step of a length byte.
  static constexpr int32_t kLengthStep = 340;
  // Frames of delay a length byte gives: 340..86,360 (0 acts as 1).
  static int32_t LengthFrames(int lengthByte) { return (lengthByte == 0 ? 1 : lengthByte) * kLengthStep; }

  DelayMachine(int32_t rows, const uint8_t* pattern);

  void ApplyRow() override;
  // Runs both lines one frame at a time; always routes on.
  bool ProcessBlock(float* buffer, int frames) override;
  std::unique_ptr<MachineState> SaveState() const override { return SaveCopy(*this); }
  void SaveStateInto(std::unique_ptr<MachineState>& slot) const override { SaveCopyInto(*this, slot); }
  void RestoreState(const MachineState& saved) override { RestoreCopy(*this, saved, &DelayMachine::rows_); }

  // Parameter bytes in column order. All start at 0 until a row sets them.
  uint8_t dryLeft = 0;        // left input level, byte / 255
  uint8_t dryRight = 0;       // right input level, byte / 255
  uint8_t wetLeft = 0;        // left echo level, byte / 255
  uint8_t wetRight = 0;       // right echo level, byte / 255
  uint8_t lengthLeft = 0;     // left length, byte x 340 frames, 340..86,360; 0 acts as 1
  uint8_t lengthRight = 0;    // right length, as lengthLeft
  uint8_t unused6 = 0;        // stored by rows, read by nothing
  uint8_t unused7 = 0;        // stored by rows, read by nothing
  uint8_t feedbackLeft = 0;   // left feedback, byte / 255
  uint8_t feedbackRight = 0;  // right feedback, byte / 255

  // Audio state, never reset after construction.
  ZeroedLine lineLeft;   // kEffectLineFloats samples
  ZeroedLine lineRight;  // kEffectLineFloats samples
  int32_t posLeft = 0;           // 0..length - 1, read and written this frame
  int32_t posRight = 0;

 private:
  RowTable rows_;
};

// The delay's type code in a module.
inline constexpr uint8_t kDelay = 5;
extern const MachineKind kDelayKind;

}  // namespace zeb
