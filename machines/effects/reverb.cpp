#include "machines/effects/reverb.h"

#include <bit>

#include "dsp/constants.h"
#include "machines/effects/parameter_columns.h"

namespace zeb {

namespace {

constexpr uint8_t ReverbMachine::* kFields[ReverbMachine::kColumnCount] = {
    &ReverbMachine::dry, &ReverbMachine::wet, &ReverbMachine::feedback, &ReverbMachine::combBlend,
    &ReverbMachine::unused4};

constexpr double kOffset = kDenormalOffset;

// Quiet NaNs of either sign (exponent all ones, top fraction bit set) become
// +0.0 so that one bad input cannot poison the combs for good. Infinities and
// signalling NaNs are let through untouched.
inline float Sanitise(float x) {
  return (std::bit_cast<uint32_t>(x) & 0x7FC00000u) == 0x7FC00000u ? 0.0f : x;
}

// One comb step with the block's blend and feedback held in registers.
struct Comb {
  float* line;
  int32_t length;
  int32_t pos;

  float Step(float x, double blend, double feedback) {
    const int32_t i = pos;
    const double in = Store(static_cast<double>(x) + kOffset);
    const double delayed = line[i];
    // The output blends the comb's own input with what the line returns.
    const float out = Store((1.0 - blend) * in + blend * delayed + kOffset);
    line[i] = Store(delayed * feedback + in);
    line[i] = Store(static_cast<double>(line[i]) + kOffset);
    pos = i + 1 == length ? 0 : i + 1;
    return out;
  }
};

}  // namespace

ReverbMachine::ReverbMachine(int32_t rows, const uint8_t* pattern)
    : rows_(RowTable::FromColumns(pattern, rows, kColumnCount, kColumnCount)) {
  rowCount = rows;
  for (auto& line : combLines) line.assign(kEffectLineFloats, 0.0f);
}

void ReverbMachine::ApplyRow() {
  if (const uint8_t* row = TakeRow(rows_)) StoreColumns(row, *this, kFields);
}

void ReverbMachine::DeriveLevels() {
  dryLevel = Store(ByteLevel(dry));
  wetLevel = Store(ByteLevel(wet));
  combFeedback = Store(Feedback(feedback));
  combBlendLevel = Store(ByteLevel(combBlend));
}

bool ReverbMachine::ProcessBlock(float* buffer, int frames) {
  DeriveLevels();
  const double blend = combBlendLevel, feedbackLevel = combFeedback;
  const double dryGain = dryLevel, wetGain = wetLevel;
  std::array<Comb, kCombCount> combs;
  for (int j = 0; j < kCombCount; ++j) combs[j] = {combLines[j].data(), kCombLengths[j], combPositions[j]};

  for (int n = 0; n < frames; ++n) {
    float* frame = buffer + 2 * n;
    frame[0] = Sanitise(frame[0]);
    frame[1] = Sanitise(frame[1]);
    const float left = frame[0], right = frame[1];
    float sumL = 0.0f, sumR = 0.0f;
    // Left enters each comb before right, so each comb advances twice a frame.
    for (int j = 0; j < kCombCount; ++j) {
      sumL = Store(static_cast<double>(sumL) + combs[j].Step(left, blend, feedbackLevel));
      sumR = Store(static_cast<double>(sumR) + combs[j].Step(right, blend, feedbackLevel));
    }
    sumL = Store(static_cast<double>(sumL) + kOffset);
    sumR = Store(static_cast<double>(sumR) + kOffset);
    frame[0] = Store(static_cast<double>(sumL) * wetGain + static_cast<double>(left) * dryGain);
    frame[1] = Store(static_cast<double>(sumR) * wetGain + static_cast<double>(right) * dryGain);
  }

  for (int j = 0; j < kCombCount; ++j) combPositions[j] = combs[j].pos;
  return true;
}


// --- The kind ----------------------------------------------------------------

namespace {

using R = ReverbMachine;

constexpr ColumnUnit kFeedbackUnits[] = {{"%", [](int b, const UnitContext&) { return R::Feedback(b) * 100.0; }}};

constexpr ColumnInfo kColumns[R::kColumnCount] = {
    {.name = "dry", .meaning = "input level in the output", .units = kPercentUnits, .defaultByte = 254},
    {.name = "wet", .meaning = "level of the eight combs' sum", .units = kPercentUnits, .defaultByte = 20},
    {.name = "feedback", .meaning = "comb feedback, 73 to 97.9 %: the tail's length", .units = kFeedbackUnits, .defaultByte = 128},
    {.name = "combBlend", .meaning = "share of the delayed sample in each comb's output", .units = kPercentUnits, .defaultByte = 128},
    {.name = "unused4", .meaning = "stored, read by nothing"},
};

}  // namespace

constinit const MachineKind kReverbKind = {
    .type = 16,
    .name = "reverb",
    .summary = "eight parallel feedback combs shared by both channels; runs every tick, so its tail rings on",
    .columns = kColumns,
    .trackColumns = {},
    .create = CreateEffect<R>,
    .footprint = EffectFootprint<R, R::kCombCount>,
    .warn = nullptr,
};

}  // namespace zeb
