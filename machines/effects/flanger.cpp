#include "machines/effects/flanger.h"

#include <cmath>

#include "dsp/constants.h"
#include "dsp/exact_math.h"
#include "machines/effects/parameter_columns.h"

namespace zeb {

namespace {

constexpr uint8_t FlangerMachine::* kFields[FlangerMachine::kColumnCount] = {
    &FlangerMachine::rate, &FlangerMachine::depth, &FlangerMachine::mode};

// The LFO's pi is this decimal, as a double; neither true pi nor its float.
constexpr double kLfoPi = 3.14159;

constexpr double kLineLength = kEffectLineFloats;

}  // namespace

FlangerMachine::FlangerMachine(int32_t rows, const uint8_t* pattern)
    : line(kEffectLineFloats, 0.0f), rows_(RowTable::FromColumns(pattern, rows, kColumnCount, kColumnCount)) {
  rowCount = rows;
}

void FlangerMachine::ApplyRow() {
  if (const uint8_t* row = TakeRow(rows_)) StoreColumns(row, *this, kFields);
}

bool FlangerMachine::ProcessBlock(float* buffer, int frames) {
  const double w = Store(RateHz(rate) * 2.0 * kLfoPi / kSampleRate);
  const double depthFrames = depth;
  float* const samples = line.data();
  int32_t pos = writePos;
  int32_t counter = lfoCounter;
  for (int n = 0; n < frames; ++n) {
    float* frame = buffer + 2 * n;
    // Distance 0.01 x depth .. 2.01 x depth frames: at most 510.54, so both
    // tap sums stay positive and well inside int range.
    const float d = Store((ExactSin(static_cast<double>(counter) * w) + 1.01) * depthFrames);
    const double back = static_cast<double>(pos) - static_cast<double>(d);
    const int32_t i1 = static_cast<int32_t>(back + kLineLength) % kEffectLineFloats;
    const int32_t i2 = static_cast<int32_t>(back - 1.0 + kLineLength) % kEffectLineFloats;
    const double frac = Store(static_cast<double>(d) - std::trunc(static_cast<double>(d)));
    const double y = Store((1.0 - frac) * static_cast<double>(samples[i1]) +
                           frac * static_cast<double>(samples[i2]) + static_cast<double>(kDenormalOffset));
    // Written after the taps are read, so depth 0 hears the slot about to be
    // overwritten: the left input of kEffectLineFloats frames ago.
    samples[pos] = frame[0];
    pos = pos + 1 == kEffectLineFloats ? 0 : pos + 1;

    const double left = frame[0], right = frame[1];
    switch (mode) {
      case kReplace:
        frame[0] = Store(y);
        frame[1] = Store(y);
        break;
      case kAdd:
        frame[0] = Store(y + left);
        frame[1] = Store(y + right);
        break;
      case kSubtract:
        frame[0] = Store(left - y);
        frame[1] = Store(right - y);
        break;
      case kInvert:
        frame[0] = Store(y - left);
        frame[1] = Store(y - right);
        break;
      case kRing:
        frame[0] = Store(left * y);
        frame[1] = Store(right * y);
        break;
      default:
        break;
    }
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
  }
  writePos = pos;
  lfoCounter = counter;
  return true;
}


// --- The kind ----------------------------------------------------------------

namespace {

using G = FlangerMachine;

constexpr ColumnUnit kRateUnits[] = {{"Hz", [](int b, const UnitContext&) { return G::RateHz(b); }}};
constexpr const char* kModes[] = {"replace", "add", "subtract", "invert", "ring"};

constexpr ColumnInfo kColumns[G::kColumnCount] = {
    {.name = "rate", .meaning = "LFO frequency, up to 9.96 Hz", .units = kRateUnits, .defaultByte = 13},
    {.name = "depth", .meaning = "sweep: the delay moves between 0.01 and 2.01 x depth frames", .defaultByte = 100},
    {.name = "mode", .meaning = "how the swept signal meets the input (above 4: input unchanged)", .names = kModes, .defaultByte = 1},
};

}  // namespace

constinit const MachineKind kFlangerKind = {
    .type = 8,
    .name = "flanger",
    .summary = "a delay line of the left input read at a sine-swept distance, combined in one of five ways",
    .columns = kColumns,
    .trackColumns = {},
    .create = CreateEffect<G>,
    .footprint = EffectFootprint<G, 1>,
    .warn = nullptr,
};

}  // namespace zeb
