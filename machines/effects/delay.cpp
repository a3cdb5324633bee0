#include "machines/effects/delay.h"

#include "dsp/constants.h"
#include "machines/effects/parameter_columns.h"

namespace zeb {

namespace {

constexpr uint8_t DelayMachine::* kFields[DelayMachine::kColumnCount] = {
    &DelayMachine::dryLeft,      &DelayMachine::dryRight,    &DelayMachine::wetLeft,
    &DelayMachine::wetRight,     &DelayMachine::lengthLeft,  &DelayMachine::lengthRight,
    &DelayMachine::unused6,      &DelayMachine::unused7,     &DelayMachine::feedbackLeft,
    &DelayMachine::feedbackRight};

// One channel's line at fixed levels for the length of a block. The levels
// are double quotients byte / 255, never rounded to float.
struct DelayChannel {
  float* line;
  double dry, wet, feedback;
  int32_t length;

  float Step(float x, int32_t& pos) const {
    constexpr double kOffset = kDenormalOffset;
    const int32_t i = pos;
    const double d = line[i];
    const float y = Store(static_cast<double>(x) * dry + d * wet + kOffset);
    line[i] = Store(d * feedback + static_cast<double>(x));
    line[i] = Store(static_cast<double>(line[i]) + kOffset);
    // The length counts only here: after a shrink below the position, this
    // frame still used the old slot and the position wraps from there.
    const int32_t next = i + 1;
    pos = next < length ? next : next % length;
    return y;
  }
};

// A length byte of 0 would take the position modulo zero; it acts as 1.
int32_t LineLength(uint8_t lengthByte) {
  return (lengthByte == 0 ? 1 : lengthByte) * DelayMachine::kLengthStep;
}

}  // namespace

DelayMachine::DelayMachine(int32_t rows, const uint8_t* pattern)
    : lineLeft(kEffectLineFloats, 0.0f),
      lineRight(kEffectLineFloats, 0.0f),
      rows_(RowTable::FromColumns(pattern, rows, kColumnCount, kColumnCount)) {
  rowCount = rows;
}

void DelayMachine::ApplyRow() {
  if (rowCursor >= rowCount) return;
  StoreColumns(rows_.Row(rowCursor++), *this, kFields);
}

bool DelayMachine::ProcessBlock(float* buffer, int frames, float) {
  const DelayChannel left{lineLeft.data(), dryLeft / 255.0, wetLeft / 255.0, feedbackLeft / 255.0,
                          LineLength(lengthLeft)};
  const DelayChannel right{lineRight.data(), dryRight / 255.0, wetRight / 255.0, feedbackRight / 255.0,
                           LineLength(lengthRight)};
  int32_t pl = posLeft, pr = posRight;
  for (int n = 0; n < frames; ++n) {
    float* frame = buffer + 2 * n;
    frame[0] = left.Step(frame[0], pl);
    frame[1] = right.Step(frame[1], pr);
  }
  posLeft = pl;
  posRight = pr;
  return true;
}

}  // namespace zeb
