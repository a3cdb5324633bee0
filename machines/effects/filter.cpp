#include "machines/effects/filter.h"

#include "dsp/constants.h"
#include "machines/effects/parameter_columns.h"

namespace zeb {

namespace {

constexpr uint8_t FilterMachine::* kFields[FilterMachine::kColumnCount] = {
    &FilterMachine::output, &FilterMachine::cutoff, &FilterMachine::resonance};

constexpr uint32_t kCoefficientColumns = 1u << FilterMachine::kCutoffColumn | 1u << FilterMachine::kResonanceColumn;

}  // namespace

FilterMachine::FilterMachine(int32_t rows, const uint8_t* pattern)
    : rows_(RowTable::FromColumns(pattern, rows, kColumnCount, kColumnCount)) {
  rowCount = rows;
  filterLeft.Init();
  filterRight.Init();
}

void FilterMachine::ApplyRow() {
  if (rowCursor >= rowCount) return;
  const uint32_t stored = StoreColumns(rows_.Row(rowCursor++), *this, kFields);
  if ((stored & kCoefficientColumns) == 0) return;
  const float cutoffHz = Store(cutoff * kCutoffStep);
  const float res = Store(resonance / 255.0);
  filterLeft.SetCoefficients(cutoffHz, res);
  // Copied rather than recomputed: the channels share one set, and the
  // states run on untouched.
  filterRight.f = filterLeft.f;
  filterRight.q = filterLeft.q;
}

bool FilterMachine::ProcessBlock(float* buffer, int frames, float) {
  const int32_t selector = output;
  // Local copies: the buffer could alias the members, which would force
  // every state through memory on every sample.
  StateVariableFilter left = filterLeft, right = filterRight;
  for (int n = 0; n < frames; ++n) {
    float* frame = buffer + 2 * n;
    frame[0] = left.Process(frame[0], selector);
    frame[1] = right.Process(frame[1], selector);
  }
  filterLeft = left;
  filterRight = right;
  return true;
}

}  // namespace zeb
