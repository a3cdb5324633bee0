#include "machines/effects/reverb.h"

#include <algorithm>
#include <bit>

#include "dsp/constants.h"
#include "machines/effects/parameter_columns.h"

namespace zeb {

namespace {

constexpr uint8_t ReverbMachine::*kFields[ReverbMachine::kColumnCount] = {
    &ReverbMachine::dry, &ReverbMachine::wet, &ReverbMachine::feedback, &ReverbMachine::combBlend,
    &ReverbMachine::unused4};

constexpr double kOffset = kDenormalOffset;

// Quiet NaNs of either sign (exponent all ones, top fraction bit set) become
// +0.0 so that one bad input cannot poison the combs for good. Infinities and
// signalling NaNs are let through untouched.
inline float Sanitise(float x) { return (std::bit_cast<uint32_t>(x) & 0x7FC00000u) == 0x7FC00000u ? 0.0f : x; }

// Samples a comb takes at a time: fewer than the shortest comb holds, so
// that nothing it reads in a run was written in the same run, and a run is
// one independent step per sample.
constexpr int kRunSamples = 512;
static_assert(kRunSamples < ReverbMachine::kCombLengths[0]);

// `count` samples of one comb (left and right alternating, as the buffer
// holds them) from position pos, no wrap inside; each output is added into
// its sample's sum.
void CombRun(float* __restrict line, const float* __restrict input, int count, double blend, double feedback,
             float* __restrict sums) {
  for (int k = 0; k < count; ++k) {
    const double in = StoredSum(input[k], kDenormalOffset);
    const double delayed = line[k];
    // The output blends the comb's own input with what the line returns.
    const float out = Store((1.0 - blend) * in + blend * delayed + kOffset);
    const float fed = Store(delayed * feedback + in);
    line[k] = StoredSum(fed, kDenormalOffset);
    sums[k] = StoredSum(sums[k], out);
  }
}

}  // namespace

ReverbMachine::ReverbMachine(int32_t rows, const uint8_t* pattern)
    : rows_(RowTable::FromColumns(pattern, rows, kColumnCount, kColumnCount)) {
  rowCount = rows;
  for (auto& line : combLines) line = ZeroedLine(kEffectLineFloats);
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
  const int samples = 2 * frames;
  float sums[kRunSamples];
  // Comb by comb over runs of samples: left enters each comb before right,
  // so each comb advances twice a frame, and every sample's sum takes the
  // combs in order.
  for (int start = 0; start < samples; start += kRunSamples) {
    const int count = std::min(kRunSamples, samples - start);
    float* run = buffer + start;
    for (int k = 0; k < count; ++k) run[k] = Sanitise(run[k]);
    std::fill_n(sums, count, 0.0f);
    for (int j = 0; j < kCombCount; ++j) {
      float* line = combLines[j].data();
      int32_t& pos = combPositions[j];
      for (int done = 0; done < count;) {
        const int piece = std::min(count - done, kCombLengths[j] - pos);
        CombRun(line + pos, run + done, piece, blend, feedbackLevel, sums + done);
        done += piece;
        pos = pos + piece == kCombLengths[j] ? 0 : pos + piece;
      }
    }
    for (int k = 0; k < count; ++k) {
      const float sum = StoredSum(sums[k], kDenormalOffset);
      run[k] = Store(static_cast<double>(sum) * wetGain + static_cast<double>(run[k]) * dryGain);
    }
  }
  return true;
}

// --- The kind ----------------------------------------------------------------

namespace {

using R = ReverbMachine;

constexpr ColumnUnit kFeedbackUnits[] = {{"%", [](int b, const UnitContext&) { return R::Feedback(b) * 100.0; }}};

constexpr ColumnInfo kColumns[R::kColumnCount] = {
    {.name = "dry", .meaning = "input level in the output", .units = kPercentUnits, .defaultByte = 254},
    {.name = "wet", .meaning = "level of the eight combs' sum", .units = kPercentUnits, .defaultByte = 20},
    {.name = "feedback",
     .meaning = "comb feedback, 73 to 97.9 %: the tail's length",
     .units = kFeedbackUnits,
     .defaultByte = 128},
    {.name = "combBlend",
     .meaning = "share of the delayed sample in each comb's output",
     .units = kPercentUnits,
     .defaultByte = 128},
    {.name = "unused4", .meaning = "stored, read by nothing"},
};

// As a send the reverb returns only its tail; the combs' sum at 20 % gives
// back about as much as is sent (a sine's tail peaks within 1 dB of it).
constexpr KindPreset kPresets[] = {
    {"send", "dry=0 wet=20%", "the tail only (dry off, wet on): a send bus"},
};

}  // namespace

constinit const MachineKind kReverbKind = {
    .type = kReverb,
    .name = "reverb",
    .summary = "eight parallel feedback combs shared by both channels; runs every tick, so its tail rings on",
    .runsUnfed = true,
    .columns = kColumns,
    .trackColumns = {},
    .presets = kPresets,
    .create = CreateEffect<R>,
    .footprint = EffectFootprint<R, R::kCombCount>,
    .warn = nullptr,
};

}  // namespace zeb
