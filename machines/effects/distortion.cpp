#include "machines/effects/distortion.h"

#include <cmath>

#include "dsp/constants.h"
#include "machines/effects/parameter_columns.h"

namespace zeb {

namespace {

constexpr uint8_t DistortionMachine::* kFields[DistortionMachine::kColumnCount] = {
    &DistortionMachine::threshold, &DistortionMachine::ratio, &DistortionMachine::gain};

}  // namespace

DistortionMachine::DistortionMachine(int32_t rows, const uint8_t* pattern)
    : rows_(RowTable::FromColumns(pattern, rows, kColumnCount, kColumnCount)) {
  rowCount = rows;
}

void DistortionMachine::ApplyRow() {
  if (rowCursor >= rowCount) return;
  StoreColumns(rows_.Row(rowCursor++), *this, kFields);
}

bool DistortionMachine::ProcessBlock(float* buffer, int frames, float amplitude) {
  // Recomputed from the bytes on every call; nothing is cached across rows.
  const double t = Store(threshold / 255.0);
  const double g = Store(gain / 255.0 * 20.0);
  // Ratio 0 would divide the excess by zero; it behaves as 1 (no bend).
  const double r = ratio == 0 ? 1.0 : static_cast<double>(ratio);
  const double a = amplitude;
  const int samples = 2 * frames;
  for (int k = 0; k < samples; ++k) {
    const float x = Store(static_cast<double>(buffer[k]) / a);
    float m = std::fabs(x);
    // Strictly above the knee: a sample exactly at T is not bent.
    if (static_cast<double>(m) > t) m = Store(t + (static_cast<double>(m) - t) / r);
    // +0.0 and -0.0 both count as positive.
    const double sign = x < 0.0f ? -1.0 : 1.0;
    buffer[k] = Store(static_cast<double>(m) * g * sign * a);
  }
  return true;
}

}  // namespace zeb
