/*
 * Checks EqualizerMachine, three StateVariableFilter stages (low, mid, high) whose amounts,
 * cutoffs and resonances come from a nine-byte row. Each test builds the machine from rows with
 * MakeEffect, applies any further rows with ApplyRow, and runs ProcessBlock on an interleaved
 * stereo buffer. The tests pin down how bytes become filter coefficients and which columns
 * recompute which stage. They also pin neutral, full-cut and full-boost amounts against a lone
 * reference filter, mostly bit for bit through Bits.
 */
#include "machines/effects/equalizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/constants.h"
#include "tests/effect_fixtures.h"

namespace zeb {
namespace equalizer_test {

using test::Bits;
using test::MakeEffect;
using test::Stereo;

// Rows are (low, mid, high amount, low cutoff, low resonance, mid cutoff,
// mid resonance, high cutoff, high resonance).
const Row kEmbeddedRow = {128, 149, 128, 25, 160, 17, 204, 208, 160};

// k runs over interleaved samples, so left and right take alternate points of one curve and differ
// from each other.
Stereo Signal(int frames) {
  Stereo buffer(frames);
  for (int k = 0; k < 2 * frames; ++k)
    buffer.samples[k] = static_cast<float>(0.6 * std::sin(k * 0.05) + 0.3 * std::sin(k * 1.3 + 0.5));
  return buffer;
}

// The f coefficient for a cutoff in hertz; for 50 Hz, sin(pi x 50 / 88,200) is about 0.00178.
double NominalF(double hz) { return std::sin(std::numbers::pi * hz / 88200); }

TEST(EqualizerMachine, RowsSetEachStageOnItsOwnScale) {
  auto machine = MakeEffect<EqualizerMachine>({kEmbeddedRow});
  // Listed in column order, so fields[c] must equal kEmbeddedRow[c].
  const uint8_t fields[] = {machine->lowAmount,    machine->midAmount,    machine->highAmount,
                            machine->lowCutoff,    machine->lowResonance, machine->midCutoff,
                            machine->midResonance, machine->highCutoff,   machine->highResonance};
  for (int c = 0; c < EqualizerMachine::kColumnCount; ++c) EXPECT_EQ(fields[c], kEmbeddedRow[c]) << "column " << c;
  // The low stage's cutoff is twice the byte; the others byte / 255 x 44,100.
  EXPECT_NEAR(machine->lowStage.f, NominalF(25 * 2), 1e-7);
  EXPECT_NEAR(machine->midStage.f, NominalF(17 / 255.0 * 44100), 1e-7);
  EXPECT_NEAR(machine->highStage.f, NominalF(208 / 255.0 * 44100), 1e-7);
  // Resonance becomes q = 1 - byte / 255; for 160 that is about 0.3725.
  EXPECT_NEAR(machine->lowStage.q, 1 - 160 / 255.0, 1e-7);
  EXPECT_NEAR(machine->midStage.q, 1 - 204 / 255.0, 1e-7);
  EXPECT_NEAR(machine->highStage.q, 1 - 160 / 255.0, 1e-7);
}

// Overwriting each stage's f with 0.25 makes any recomputation visible, even one that gives the
// same value.
TEST(EqualizerMachine, OnlyAStagesOwnColumnsRecomputeIt) {
  Row amountsOnly = UnchangedRow(9), midResonanceOnly = UnchangedRow(9);
  amountsOnly[0] = 0;
  amountsOnly[1] = 200;
  amountsOnly[2] = 254;
  midResonanceOnly[EqualizerMachine::kMidResonanceColumn] = 10;
  auto machine = MakeEffect<EqualizerMachine>({kEmbeddedRow, amountsOnly, midResonanceOnly});
  // Kept before marking, so the resonance-only row can be shown to rebuild f from the stored mid
  // cutoff byte.
  const float midF = machine->midStage.f;
  for (StateVariableFilter* stage : {&machine->lowStage, &machine->midStage, &machine->highStage}) stage->f = 0.25f;
  machine->ApplyRow();
  for (StateVariableFilter* stage : {&machine->lowStage, &machine->midStage, &machine->highStage})
    EXPECT_EQ(stage->f, 0.25f);
  machine->ApplyRow();
  // The stored mid cutoff with the new resonance; the other stages untouched.
  EXPECT_EQ(machine->midStage.f, midF);
  EXPECT_NEAR(machine->midStage.q, 1 - 10 / 255.0, 1e-7);
  EXPECT_EQ(machine->lowStage.f, 0.25f);
  EXPECT_EQ(machine->highStage.f, 0.25f);
}

// 128 is the neutral amount: the output must equal the input bit for bit, yet the filters still
// advance.
TEST(EqualizerMachine, NeutralAmountsPassTheInputWhileTheFiltersRun) {
  auto machine = MakeEffect<EqualizerMachine>({{128, 128, 128, 25, 160, 17, 204, 208, 160}});
  Stereo input = Signal(3000), buffer = input;
  machine->ProcessBlock(buffer.data(), buffer.Frames());
  for (size_t k = 0; k < input.samples.size(); ++k) ASSERT_EQ(Bits(buffer.samples[k]), Bits(input.samples[k]));
  // Each filter followed the signal: its state matches one run on its own.
  StateVariableFilter low;
  low.Init();
  low.SetCoefficients(50.0f, static_cast<float>(160 / 255.0));
  // The reference is fed every interleaved sample, left then right, just as the machine's single
  // filter per stage is.
  for (float s : input.samples) low.Process(s, kSvfHigh);
  EXPECT_EQ(Bits(machine->lowStage.band), Bits(low.band));
  EXPECT_NE(machine->highStage.low, 0.0f);
}

// With the other amounts neutral, amount 0 on one stage must leave exactly that stage's cut
// output. For these rows the mid cutoff is 17 / 255 x 44,100 = 2,940 Hz and the high cutoff is
// about 35,972 Hz.
TEST(EqualizerMachine, FullCutLeavesTheStagesCutOutput) {
  struct Case {
    const char* name;
    int column;
    int32_t cutSelector;
    float cutoff, resonance;  // the stage's coefficients from kEmbeddedRow
  };
  const Case cases[] = {
      {"low stage: high-pass", EqualizerMachine::kLowAmountColumn, kSvfHigh, 50.0f, static_cast<float>(160 / 255.0)},
      {"mid stage: notch", EqualizerMachine::kMidAmountColumn, kSvfNotch, static_cast<float>(17 / 255.0 * 44100.0),
       static_cast<float>(204 / 255.0)},
      {"high stage: low-pass", EqualizerMachine::kHighAmountColumn, kSvfLow, static_cast<float>(208 / 255.0 * 44100.0),
       static_cast<float>(160 / 255.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Row row = kEmbeddedRow;
    // Amounts reset to neutral so that only the stage under test shapes the output.
    row[0] = row[1] = row[2] = 128;
    row[c.column] = 0;
    auto machine = MakeEffect<EqualizerMachine>({row});
    Stereo buffer = Signal(2000);
    StateVariableFilter reference;
    reference.Init();
    reference.SetCoefficients(c.cutoff, c.resonance);
    std::vector<float> expected;
    for (float s : buffer.samples) expected.push_back(reference.Process(s, c.cutSelector));
    machine->ProcessBlock(buffer.data(), buffer.Frames());
    for (size_t k = 0; k < expected.size(); ++k)
      ASSERT_EQ(Bits(buffer.samples[k]), Bits(expected[k])) << "sample " << k;
  }
}

TEST(EqualizerMachine, FullBoostAdds19Point84TimesTheBandPass) {
  Row row = kEmbeddedRow;
  row[0] = row[2] = 128;
  row[1] = 254;
  auto machine = MakeEffect<EqualizerMachine>({row});
  Stereo input = Signal(2000), buffer = input;
  StateVariableFilter band;
  band.Init();
  band.SetCoefficients(static_cast<float>(17 / 255.0 * 44100.0), static_cast<float>(204 / 255.0));
  machine->ProcessBlock(buffer.data(), buffer.Frames());
  for (size_t k = 0; k < input.samples.size(); ++k) {
    // The tolerance grows with the size of the expected value, since the boost scales the
    // band-pass by nearly 20.
    const double expected = input.samples[k] + 19.8425197 * band.Process(input.samples[k], kSvfBand);
    ASSERT_NEAR(buffer.samples[k], expected, 1e-6 * (1 + std::fabs(expected))) << "sample " << k;
  }
}

// Only the left channel of frame 0 carries an impulse; the right input stays silent throughout.
TEST(EqualizerMachine, LeftImpulseLeaksIntoTheRightChannel) {
  auto machine = MakeEffect<EqualizerMachine>({kEmbeddedRow});
  Stereo buffer(100);
  buffer.Left(0) = 1.0f;
  machine->ProcessBlock(buffer.data(), buffer.Frames());
  // The shared filters hand the left sample's state to the right sample.
  EXPECT_GT(std::fabs(buffer.Right(0)), 1e-3f);
  float later = 0.0f;
  for (int n = 1; n < buffer.Frames(); ++n) later = std::max(later, std::fabs(buffer.Right(n)));
  EXPECT_GT(later, 1e-3f);
}

TEST(EqualizerMachine, BeforeAnyRowBytesAndCoefficientsAreZero) {
  // The 0 builds the machine without applying any row.
  auto machine = MakeEffect<EqualizerMachine>({kEmbeddedRow}, 0);
  EXPECT_EQ(machine->midStage.f, 0.0f);
  EXPECT_EQ(machine->midStage.q, 0.0f);
  // unity stays 1 even when f and q are still zero.
  EXPECT_EQ(machine->lowStage.unity, 1.0f);
  Stereo buffer = Signal(500);
  EXPECT_TRUE(machine->ProcessBlock(buffer.data(), buffer.Frames()));
  // Every amount 0 is a full cut through filters that do not move: nothing
  // above the offsets gets through, and nothing blows up.
  for (float s : buffer.samples) ASSERT_LT(std::fabs(s), 1e-20f);
}

}  // namespace equalizer_test
}  // namespace zeb
