#include "machines/effects/flanger.h"

#include <algorithm>
#include <cmath>

#include "dsp/constants.h"
#include "dsp/exact_math.h"
#include "machines/effects/parameter_columns.h"

namespace zeb {

namespace {

constexpr uint8_t FlangerMachine::*kFields[FlangerMachine::kColumnCount] = {
    &FlangerMachine::rate, &FlangerMachine::depth, &FlangerMachine::mode};

// The LFO's pi is this decimal, as a double; neither true pi nor its float.
constexpr double kLfoPi = 3.14159;

constexpr double kLineLength = kEffectLineFloats;

}  // namespace

FlangerMachine::FlangerMachine(int32_t rows, const uint8_t* pattern)
    : line(kEffectLineFloats), rows_(RowTable::FromColumns(pattern, rows, kColumnCount, kColumnCount)) {
  rowCount = rows;
}

void FlangerMachine::ApplyRow() {
  if (const uint8_t* row = TakeRow(rows_)) StoreColumns(row, *this, kFields);
}

namespace {

// Frames whose LFO values are computed at once, their sines as one vector.
constexpr int kChunk = 64;

// How the swept signal y meets the frame, by mode.
template <int kMode>
inline void Combine(float* frame, double y) {
  const double left = frame[0], right = frame[1];
  if constexpr (kMode == FlangerMachine::kReplace) {
    frame[0] = Store(y);
    frame[1] = Store(y);
  } else if constexpr (kMode == FlangerMachine::kAdd) {
    frame[0] = Store(y + left);
    frame[1] = Store(y + right);
  } else if constexpr (kMode == FlangerMachine::kSubtract) {
    frame[0] = Store(left - y);
    frame[1] = Store(right - y);
  } else if constexpr (kMode == FlangerMachine::kInvert) {
    frame[0] = Store(y - left);
    frame[1] = Store(y - right);
  } else if constexpr (kMode == FlangerMachine::kRing) {
    frame[0] = Store(left * y);
    frame[1] = Store(right * y);
  }  // any other mode leaves the frame as it is
}

template <int kMode>
void Flange(FlangerMachine& flanger, float* buffer, int frames) {
  const double w = Store(FlangerMachine::RateHz(flanger.rate) * 2.0 * kLfoPi / kSampleRate);
  const double depthFrames = flanger.depth;
  float* const samples = flanger.line.data();
  int32_t pos = flanger.writePos;
  int32_t counter = flanger.lfoCounter;
  double sines[kChunk];
  for (int start = 0; start < frames; start += kChunk) {
    const int n = std::min(kChunk, frames - start);
    for (int i = 0; i < n; ++i) {
      sines[i] = static_cast<double>(counter) * w;
      counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
    }
    ExactSin(sines, sines, n);
    for (int i = 0; i < n; ++i) {
      float* frame = buffer + 2 * (start + i);
      // Distance 0.01 x depth .. 2.01 x depth frames: at most 510.54, so both
      // tap sums stay positive and well inside int range.
      const float d = Store((sines[i] + 1.01) * depthFrames);
      const double back = static_cast<double>(pos) - static_cast<double>(d);
      const int32_t i1 = static_cast<int32_t>(back + kLineLength) % kEffectLineFloats;
      const int32_t i2 = static_cast<int32_t>(back - 1.0 + kLineLength) % kEffectLineFloats;
      const double frac = Store(static_cast<double>(d) - std::trunc(static_cast<double>(d)));
      const double y = Store((1.0 - frac) * static_cast<double>(samples[i1]) + frac * static_cast<double>(samples[i2]) +
                             static_cast<double>(kDenormalOffset));
      // Written after the taps are read, so depth 0 hears the slot about to be
      // overwritten: the left input of kEffectLineFloats frames ago.
      samples[pos] = frame[0];
      pos = pos + 1 == kEffectLineFloats ? 0 : pos + 1;
      Combine<kMode>(frame, y);
    }
  }
  flanger.writePos = pos;
  flanger.lfoCounter = counter;
}

}  // namespace

bool FlangerMachine::ProcessBlock(float* buffer, int frames) {
  switch (mode) {
    case kReplace: Flange<kReplace>(*this, buffer, frames); break;
    case kAdd: Flange<kAdd>(*this, buffer, frames); break;
    case kSubtract: Flange<kSubtract>(*this, buffer, frames); break;
    case kInvert: Flange<kInvert>(*this, buffer, frames); break;
    case kRing: Flange<kRing>(*this, buffer, frames); break;
    default: Flange<-1>(*this, buffer, frames); break;
  }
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
    {.name = "mode",
     .meaning = "how the swept signal meets the input (above 4: input unchanged)",
     .names = kModes,
     .defaultByte = 1},
};

// As a send the flanger returns only its swept copy of what is sent.
constexpr KindPreset kPresets[] = {
    {"send", "mode=replace", "the swept copy only (the input replaced): a send bus"},
};

}  // namespace

constinit const MachineKind kFlangerKind = {
    .type = kFlanger,
    .name = "flanger",
    .summary = "a delay line of the left input read at a sine-swept distance, combined in one of five ways",
    .columns = kColumns,
    .trackColumns = {},
    .presets = kPresets,
    .create = CreateEffect<G>,
    .footprint = EffectFootprint<G, 1>,
    .warn = nullptr,
};

}  // namespace zeb
