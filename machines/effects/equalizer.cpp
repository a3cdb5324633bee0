/*
 * Runs an interleaved stereo block through three state-variable filter stages in series (low, mid,
 * high), each cutting or boosting by its amount byte. Rows write nine bytes through the
 * member-pointer table. Only a row that touches a stage's cutoff or resonance recomputes that
 * stage's coefficients, while the amounts are read again at the start of each block by Stage.
 * ProcessBlock works on local filter copies and writes them back, so filter state carries from
 * block to block.
 */
#include "machines/effects/equalizer.h"

#include "dsp/constants.h"
#include "machines/effects/parameter_columns.h"

namespace zeb {

namespace {

using E = EqualizerMachine;

constexpr uint8_t E::*kFields[E::kColumnCount] = {&E::lowAmount,    &E::midAmount,    &E::highAmount,
                                                  &E::lowCutoff,    &E::lowResonance, &E::midCutoff,
                                                  &E::midResonance, &E::highCutoff,   &E::highResonance};

// Bit mask of two columns, in the same form as the mask StoreColumns returns; for example,
// Columns(3, 4) is 0x18.
constexpr uint32_t Columns(int a, int b) { return 1u << a | 1u << b; }

// One stage at the amount of the current block. A boost adds g x the boost
// output to the input; a cut blends from the cut output (amount 0) to the
// input (amount 128).
struct Stage {
  StateVariableFilter& filter;
  bool boost;
  // The filter output used for this block: the boost selector when the amount is above neutral,
  // otherwise the cut selector.
  int32_t selector;
  double level;  // boost gain g as a float, or the cut blend amount / 128

  // Amount 128 is not above neutral, so it is a cut with level 1: (x - y) x 1 + y = x, and the
  // input passes unchanged.
  Stage(StateVariableFilter& f, uint8_t amount, int32_t boostSelector, int32_t cutSelector)
      : filter(f),
        boost(amount > E::kNeutralAmount),
        selector(boost ? boostSelector : cutSelector),
        level(boost ? static_cast<double>(Store(E::BoostGain(amount))) : amount / 128.0) {}

  // The filter advances on every call whichever branch follows. Example cut: amount 64 gives level
  // 0.5, which puts the output halfway between the cut output y and the input x.
  float Apply(float x) const {
    const double y = filter.Process(x, selector);
    // Example boost: amount 191 gives g = 63 / 127 x 20 ≈ 9.92, so the output is x + 9.92 y.
    if (boost) return Store(y * level + static_cast<double>(x));
    return Store((static_cast<double>(x) - y) * level + y);
  }
};

}  // namespace

EqualizerMachine::EqualizerMachine(int32_t rows, const uint8_t* pattern)
    : rows_(RowTable::FromColumns(pattern, rows, kColumnCount, kColumnCount)) {
  rowCount = rows;
  // All three filters are initialised and cleared before any block; their coefficients come only
  // from later rows.
  for (StateVariableFilter* stage : {&lowStage, &midStage, &highStage}) {
    stage->Init();
    stage->Clear();
  }
}

void EqualizerMachine::ApplyRow() {
  const uint8_t* row = TakeRow(rows_);
  if (!row) return;
  // Bit c is set for each column the row wrote, even when the value is unchanged.
  const uint32_t stored = StoreColumns(row, *this, kFields);
  // Either byte of a pair triggers a recompute from both stored bytes, the other keeping its last
  // value; only the low stage uses LowCutoffHz (byte x 2 Hz).
  if (stored & Columns(kLowCutoffColumn, kLowResonanceColumn))
    lowStage.SetCoefficients(Store(LowCutoffHz(lowCutoff)), Store(ByteLevel(lowResonance)));
  if (stored & Columns(kMidCutoffColumn, kMidResonanceColumn))
    midStage.SetCoefficients(Store(CutoffHz(midCutoff)), Store(ByteLevel(midResonance)));
  if (stored & Columns(kHighCutoffColumn, kHighResonanceColumn))
    highStage.SetCoefficients(Store(CutoffHz(highCutoff)), Store(ByteLevel(highResonance)));
}

bool EqualizerMachine::ProcessBlock(float* buffer, int frames) {
  // Local copies: the buffer could alias the members, which would force
  // every state through memory on every sample.
  StateVariableFilter lowFilter = lowStage, midFilter = midStage, highFilter = highStage;
  // Low boosts with its low output and cuts to its high output, mid boosts with band and cuts to
  // notch, and high boosts with high and cuts to low.
  const Stage low(lowFilter, lowAmount, kSvfLow, kSvfHigh);
  const Stage mid(midFilter, midAmount, kSvfBand, kSvfNotch);
  const Stage high(highFilter, highAmount, kSvfHigh, kSvfLow);
  const int samples = 2 * frames;
  // Every sample passes low, then mid, then high; left and right samples alternate through the
  // same three filters.
  for (int k = 0; k < samples; ++k) buffer[k] = high.Apply(mid.Apply(low.Apply(buffer[k])));
  // Writing back after the loop makes the next block start from the states reached here.
  lowStage = lowFilter;
  midStage = midFilter;
  highStage = highFilter;
  return true;
}

// --- The kind ----------------------------------------------------------------

namespace {

// Editor units use the same cutoff formulas that ApplyRow feeds to the filters.
constexpr ColumnUnit kLowCutoffUnits[] = {{"Hz", [](int b, const UnitContext&) { return E::LowCutoffHz(b); }}};
constexpr ColumnUnit kCutoffUnits[] = {{"Hz", [](int b, const UnitContext&) { return E::CutoffHz(b); }}};

// Each amount defaults to the neutral 128, at which its stage passes the input.
constexpr ColumnInfo kColumns[E::kColumnCount] = {
    {.name = "lowAmount",
     .meaning = "low stage: 0 high-pass only, 128 neutral, 254 low-pass x 19.84 added",
     .defaultByte = 128},
    {.name = "midAmount",
     .meaning = "mid stage: 0 notch only, 128 neutral, 254 band-pass x 19.84 added",
     .defaultByte = 128},
    {.name = "highAmount",
     .meaning = "high stage: 0 low-pass only, 128 neutral, 254 high-pass x 19.84 added",
     .defaultByte = 128},
    {.name = "lowCutoff",
     .meaning = "low stage's nominal cutoff, 2 Hz a step",
     .units = kLowCutoffUnits,
     .defaultByte = 50},
    {.name = "lowResonance", .meaning = "low stage's resonance", .units = kPercentUnits, .defaultByte = 0},
    {.name = "midCutoff", .meaning = "mid stage's nominal cutoff", .units = kCutoffUnits, .defaultByte = 6},
    {.name = "midResonance", .meaning = "mid stage's resonance", .units = kPercentUnits, .defaultByte = 0},
    {.name = "highCutoff", .meaning = "high stage's nominal cutoff", .units = kCutoffUnits, .defaultByte = 29},
    {.name = "highResonance", .meaning = "high stage's resonance", .units = kPercentUnits, .defaultByte = 0},
};

}  // namespace

constinit const MachineKind kEqualizerKind = {
    .type = kEqualizer,
    .name = "equalizer",
    .summary = "low, mid and high state-variable stages in series, each cutting or boosting; runs when fed",
    .columns = kColumns,
    .trackColumns = {},
    .create = CreateEffect<E>,
    .footprint = EffectFootprint<E>,
    .warn = nullptr,
};

}  // namespace zeb
