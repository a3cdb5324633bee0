/*
 * Filters an interleaved stereo block with two state-variable filters, one per channel, that share
 * coefficients and an output selector. Rows write the output, cutoff and resonance bytes. A row
 * that writes cutoff or resonance computes the left filter's coefficients and copies them to the
 * right one. ProcessBlock runs on local copies and stores them back, so filter states persist
 * between blocks. The kind record names the output choices and warns about output bytes above 5.
 */
#include "machines/effects/filter.h"

#include "dsp/stereo_frames.h"

#include "dsp/constants.h"
#include "machines/effects/parameter_columns.h"

namespace zeb {

namespace {

constexpr uint8_t FilterMachine::*kFields[FilterMachine::kColumnCount] = {
    &FilterMachine::output, &FilterMachine::cutoff, &FilterMachine::resonance};

// Cutoff is column 1 and resonance is column 2, so the mask is 0b110.
constexpr uint32_t kCoefficientColumns = 1u << FilterMachine::kCutoffColumn | 1u << FilterMachine::kResonanceColumn;

}  // namespace

FilterMachine::FilterMachine(int32_t rows, const uint8_t* pattern)
    : rows_(RowTable::FromColumns(pattern, rows, kColumnCount, kColumnCount)) {
  rowCount = rows;
  filterLeft.Init();
  filterRight.Init();
}

void FilterMachine::ApplyRow() {
  const uint8_t* row = TakeRow(rows_);
  if (!row) return;
  const uint32_t stored = StoreColumns(row, *this, kFields);
  // A row that carries only the output byte, or no byte at all, leaves the coefficients alone.
  if ((stored & kCoefficientColumns) == 0) return;
  // For example, cutoff 40 gives 40 x 172.94 ≈ 6917.6 Hz.
  const float cutoffHz = Store(CutoffHz(cutoff));
  const float res = Store(ByteLevel(resonance));
  filterLeft.SetCoefficients(cutoffHz, res);
  // Copied rather than recomputed: the channels share one set, and the
  // states run on untouched.
  filterRight.f = filterLeft.f;
  filterRight.q = filterLeft.q;
}

bool FilterMachine::ProcessBlock(float* buffer, int frames) {
  // The selector is read once per block, so both filters use the same output for the whole block.
  const int32_t selector = output;
  // Local copies: the buffer could alias the members, which would force
  // every state through memory on every sample.
  StateVariableFilter left = filterLeft, right = filterRight;
  // Each frame's left sample goes through the left copy and its right sample through the right
  // copy, with the same selector.
  ProcessStereoFrames(
      buffer, frames, [&](float x) { return left.Process(x, selector); },
      [&](float x) { return right.Process(x, selector); });
  // Writing back after the loop lets the next block continue from these states.
  filterLeft = left;
  filterRight = right;
  return true;
}

// --- The kind ----------------------------------------------------------------

namespace {

using F = FilterMachine;

constexpr ColumnUnit kCutoffUnits[] = {{"Hz", [](int b, const UnitContext&) { return F::CutoffHz(b); }}};
constexpr const char* kOutputs[] = {"bypass", "low", "high", "band", "notch", "unity"};

constexpr ColumnInfo kColumns[F::kColumnCount] = {
    {.name = "output",
     .meaning = "which output of the filter is heard (above 5: bypass)",
     .names = kOutputs,
     .defaultByte = 1},
    {.name = "cutoff",
     .meaning = "nominal cutoff, in steps of 44,100 / 255 Hz",
     .units = kCutoffUnits,
     .defaultByte = 40},
    {.name = "resonance", .meaning = "resonance, 0 to 99.6 %", .units = kPercentUnits, .defaultByte = 0},
};

void Warn(const PatternView& pattern, std::vector<ParameterWarning>& out) {
  for (int32_t r = 0; r < pattern.rows; ++r) {
    const uint8_t v = pattern.At(r, F::kOutputColumn);
    // kNoChange is excluded because it sets nothing; any other byte from 6 upwards gets a warning.
    if (v != kNoChange && v > 5)
      out.push_back({r, F::kOutputColumn, "filter output " + std::to_string(v) + " acts as bypass"});
  }
}

}  // namespace

constinit const MachineKind kFilterKind = {
    .type = kFilter,
    .name = "filter",
    .summary = "a stereo state-variable filter with one output selector; runs when fed",
    .columns = kColumns,
    .trackColumns = {},
    .create = CreateEffect<F>,
    .footprint = EffectFootprint<F>,
    .warn = Warn,
};

}  // namespace zeb
