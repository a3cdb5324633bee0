#include "machines/effects/equalizer.h"

#include "dsp/constants.h"
#include "machines/effects/parameter_columns.h"

namespace zeb {

namespace {

using E = EqualizerMachine;

constexpr uint8_t E::* kFields[E::kColumnCount] = {
    &E::lowAmount, &E::midAmount,    &E::highAmount, &E::lowCutoff,    &E::lowResonance,
    &E::midCutoff, &E::midResonance, &E::highCutoff, &E::highResonance};

constexpr uint32_t Columns(int a, int b) { return 1u << a | 1u << b; }

// One stage at the amount of the current block. A boost adds g x the boost
// output to the input; a cut blends from the cut output (amount 0) to the
// input (amount 128).
struct Stage {
  StateVariableFilter& filter;
  bool boost;
  int32_t selector;
  double level;  // boost gain g as a float, or the cut blend amount / 128

  Stage(StateVariableFilter& f, uint8_t amount, int32_t boostSelector, int32_t cutSelector)
      : filter(f),
        boost(amount > E::kNeutralAmount),
        selector(boost ? boostSelector : cutSelector),
        level(boost ? static_cast<double>(Store((amount - 128) / 127.0 * 20.0)) : amount / 128.0) {}

  float Apply(float x) const {
    const double y = filter.Process(x, selector);
    if (boost) return Store(y * level + static_cast<double>(x));
    return Store((static_cast<double>(x) - y) * level + y);
  }
};

}  // namespace

EqualizerMachine::EqualizerMachine(int32_t rows, const uint8_t* pattern)
    : rows_(RowTable::FromColumns(pattern, rows, kColumnCount, kColumnCount)) {
  rowCount = rows;
  for (StateVariableFilter* stage : {&lowStage, &midStage, &highStage}) {
    stage->Init();
    stage->Clear();
  }
}

void EqualizerMachine::ApplyRow() {
  if (rowCursor >= rowCount) return;
  const uint32_t stored = StoreColumns(rows_.Row(rowCursor++), *this, kFields);
  // The low stage's cutoff scale differs from the others on purpose: twice
  // the byte, for a range that stays low.
  if (stored & Columns(kLowCutoffColumn, kLowResonanceColumn))
    lowStage.SetCoefficients(Store(lowCutoff * 2), Store(lowResonance / 255.0));
  if (stored & Columns(kMidCutoffColumn, kMidResonanceColumn))
    midStage.SetCoefficients(Store(midCutoff / 255.0 * 44100.0), Store(midResonance / 255.0));
  if (stored & Columns(kHighCutoffColumn, kHighResonanceColumn))
    highStage.SetCoefficients(Store(highCutoff / 255.0 * 44100.0), Store(highResonance / 255.0));
}

bool EqualizerMachine::ProcessBlock(float* buffer, int frames, float) {
  // Local copies: the buffer could alias the members, which would force
  // every state through memory on every sample.
  StateVariableFilter lowFilter = lowStage, midFilter = midStage, highFilter = highStage;
  const Stage low(lowFilter, lowAmount, kSvfLow, kSvfHigh);
  const Stage mid(midFilter, midAmount, kSvfBand, kSvfNotch);
  const Stage high(highFilter, highAmount, kSvfHigh, kSvfLow);
  const int samples = 2 * frames;
  for (int k = 0; k < samples; ++k) buffer[k] = high.Apply(mid.Apply(low.Apply(buffer[k])));
  lowStage = lowFilter;
  midStage = midFilter;
  highStage = highFilter;
  return true;
}

}  // namespace zeb
