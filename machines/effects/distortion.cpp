/*
 * Applies a stateless waveshaper to an interleaved stereo block. Pattern rows write the threshold,
 * ratio and gain bytes through the member-pointer table. Each block turns those bytes into a knee,
 * a divisor and a gain, bends every sample's magnitude above the knee, scales it and puts back its
 * sign. The kind record describes the three columns for editors and warns about rows whose ratio
 * byte is 0.
 */
#include "machines/effects/distortion.h"

#include <cmath>

#include "dsp/constants.h"
#include "machines/effects/parameter_columns.h"

namespace zeb {

namespace {

// Member pointers in column order: StoreColumns writes row byte c into the field at index c, so
// this order must match the Column enum.
constexpr uint8_t DistortionMachine::*kFields[DistortionMachine::kColumnCount] = {
    &DistortionMachine::threshold, &DistortionMachine::ratio, &DistortionMachine::gain};

}  // namespace

DistortionMachine::DistortionMachine(int32_t rows, const uint8_t* pattern)
    : rows_(RowTable::FromColumns(pattern, rows, kColumnCount, kColumnCount)) {
  rowCount = rows;
}

void DistortionMachine::ApplyRow() {
  // With no row from TakeRow the parameters stay as they were, and bytes of 255 are skipped by
  // StoreColumns.
  if (const uint8_t* row = TakeRow(rows_)) StoreColumns(row, *this, kFields);
}

bool DistortionMachine::ProcessBlock(float* buffer, int frames) {
  // Recomputed from the bytes on every call; nothing is cached across rows.
  const double t = Store(Threshold(threshold));
  const double g = Store(Gain(gain));
  // Ratio 0 would divide the excess by zero; it behaves as 1 (no bend).
  const double r = ratio == 0 ? 1.0 : static_cast<double>(ratio);
  // Samples are interleaved, so a block of frames holds 2 x frames samples, and both channels are
  // bent alike.
  const int samples = 2 * frames;
  for (int k = 0; k < samples; ++k) {
    // Example: with T = 0.5, ratio 4 and gain byte 13 (13 / 255 x 20 ≈ 1.02), an input of -0.9
    // gets magnitude 0.5 + 0.4 / 4 = 0.6 and comes out at about -0.61.
    const float x = buffer[k];
    float m = std::fabs(x);
    // Strictly above the knee: a sample exactly at T is not bent.
    if (static_cast<double>(m) > t) m = Store(t + (static_cast<double>(m) - t) / r);
    // +0.0 and -0.0 both count as positive.
    const double sign = x < 0.0f ? -1.0 : 1.0;
    buffer[k] = Store(static_cast<double>(m) * g * sign);
  }
  // Returns true whatever the buffer holds.
  return true;
}

// --- The kind ----------------------------------------------------------------

namespace {

using X = DistortionMachine;

// The editor unit uses the same Gain formula as the audio path, so byte 255 reads as 20 x.
constexpr ColumnUnit kGainUnits[] = {{"x", [](int b, const UnitContext&) { return X::Gain(b); }}};

constexpr ColumnInfo kColumns[X::kColumnCount] = {
    {.name = "threshold", .meaning = "knee: magnitudes above it are bent", .units = kPercentUnits, .defaultByte = 128},
    {.name = "ratio", .meaning = "divisor of the excess above the knee (0 acts as 1)", .defaultByte = 4},
    {.name = "gain", .meaning = "output gain, 0 to 19.92 times", .units = kGainUnits, .defaultByte = 13},
};

// Adds one warning per row whose ratio byte is exactly 0; 255 (no change) and every other value
// pass without a warning.
void Warn(const PatternView& pattern, std::vector<ParameterWarning>& out) {
  for (int32_t r = 0; r < pattern.rows; ++r)
    if (pattern.At(r, X::kRatioColumn) == 0) out.push_back({r, X::kRatioColumn, "distortion ratio 0 acts as 1"});
}

}  // namespace

constinit const MachineKind kDistortionKind = {
    .type = kDistortion,
    .name = "distortion",
    .summary = "a waveshaper: magnitudes above a knee are divided down, then amplified",
    .columns = kColumns,
    .trackColumns = {},
    .create = CreateEffect<X>,
    .footprint = EffectFootprint<X>,
    .warn = Warn,
};

}  // namespace zeb
