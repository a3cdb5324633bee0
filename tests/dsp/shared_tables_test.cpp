/*
 * Checks the shared tables and generators against fixed values: the random source's sequences and
 * skipping, the wave, curve and noise tables a DspContext builds, and the pitch table. One
 * DspContext is built per suite and read by every SharedTables test. Because the tests only read
 * it, the draw-order test can still check the generator state that Build left behind. The noise
 * test walks a local NoiseTable object instead of the context's.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/constants.h"
#include "dsp/pitch_table.h"
#include "dsp/random.h"
#include "dsp/tables.h"

namespace zeb {
namespace shared_tables_test {

TEST(RandomSource, SequenceFromTheInitialStateAndAfterReseed) {
  RandomSource random;
  // Drawn from the default state, before any Seed call; the Skip test below expects that state to
  // be 1.
  for (int expected : {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358}) EXPECT_EQ(random.Next(), expected);
  random.Seed(0);
  for (int expected : {38, 7719, 21238, 2437, 8855, 11797, 8365, 32285}) EXPECT_EQ(random.Next(), expected);
  random.Seed(0);
  // Unit divides the draw by 32767, so the first draw after Seed(0), 38, gives 38 / 32767.
  EXPECT_EQ(random.Unit(), 38 / 32767.0);
}

class SharedTables : public ::testing::Test {
 protected:
  // Built once for the whole suite, so the random state Build leaves is still there when the
  // draw-order test reads it.
  static void SetUpTestSuite() {
    context_ = new DspContext;
    context_->Build();
  }
  static void TearDownTestSuite() { delete context_; }
  static DspContext* context_;
};
DspContext* SharedTables::context_ = nullptr;

TEST_F(SharedTables, WaveTableEntries) {
  const auto& t = context_->waves.tables;
  struct Case {
    int table, entry;
    float value;
  };
  // Saw entry j is j / 2048 - 0.5, so 2047 gives 0.49951172. The triangle climbs 1/1024 per entry
  // from -0.5 at 0 to 0.5 at 1024, then falls, so 1025 gives 0.49902344.
  const Case cases[] = {
      {kSineTable, 512, 0.9999997f},
      {kSineTable, 1024, 0.0015925f},
      {kSineTable, 1536, -0.9999971f},
      {kSineTable, 2047, -0.0062515f},
      {kSawTable, 0, -0.5f},
      {kSawTable, 1024, 0.0f},
      {kSawTable, 2047, 0.49951172f},
      {kTriangleTable, 0, -0.5f},
      {kTriangleTable, 1024, 0.5f},
      {kTriangleTable, 1025, 0.49902344f},
      {kTriangleTable, 2047, -0.49902344f},
      {kSilentTable, 7, 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(t[c.table][c.entry], c.value, 1e-7) << c.table << "/" << c.entry;
  // The tolerance above would let a neighbouring float pass; this pins the exact value.
  EXPECT_EQ(t[kSineTable][512], 0.9999997019767761f);
  // Table 3 holds the first 2,048 draws of the initial sequence.
  RandomSource random;
  // Each entry maps a draw in 0 .. 32767 onto about -1 .. 1 by draw / 16383.5 - 1.
  for (int j = 0; j < 4; ++j) EXPECT_EQ(t[kRandomTable][j], Store(random.Next() / 16383.5 - 1.0));
}

TEST_F(SharedTables, LookupWave) {
  const WaveTables& w = context_->waves;
  // Lookup returns the entry plus kDenormalOffset in double, and rounding it to float gives back
  // the bare entry.
  EXPECT_EQ(static_cast<float>(w.Lookup(0.25f, kSineTable)), 0.9999997019767761f);
  EXPECT_EQ(w.Lookup(0.25f, kSineTable),
            static_cast<double>(0.9999997019767761f) + static_cast<double>(kDenormalOffset));
  // A phase of 1.0 wraps to entry 0, where the sine is 0, so only the offset remains.
  EXPECT_EQ(w.Lookup(1.0f, kSineTable), static_cast<double>(kDenormalOffset));
  EXPECT_EQ(w.Lookup(0.5f, kSquareTable), -1.0);
  EXPECT_EQ(w.Lookup(-0.25f, kSquareTable), 1.0);
  // t = -2.048: entries 2046 and 2047, fraction -0.048.
  const double a = w.tables[kSawTable][2046], b = w.tables[kSawTable][2047];
  const double t = static_cast<float>(-0.001f * 2048.0);
  // The fraction keeps the sign of t, so the value lies just beyond entry 2046, on the side away
  // from 2047.
  EXPECT_EQ(static_cast<float>(w.Lookup(-0.001f, kSawTable)), Store(a + (b - a) * (t - -2.0)));
  // Phases beyond the 32-bit index range still land on an entry.
  for (float phase : {1.5e6f, -3.0e7f, 1.0e30f}) {
    const double v = w.Lookup(phase, kSineTable);
    EXPECT_TRUE(v >= -1.0 && v <= 1.0) << phase;
  }
}

TEST_F(SharedTables, CurveEntriesAndLookup) {
  const CurveTables& c = context_->curves;
  const int rootEntries[][2] = {{0, 65535},   {1, 55793},    {2, 53949}, {16, 46051},
                                {256, 26567}, {1024, 10426}, {2047, 8}};
  for (const auto& e : rootEntries) EXPECT_EQ(c.rootCurve[e[0]], e[1]) << e[0];
  const int cubicEntries[][2] = {{0, 65535}, {1, 65534}, {256, 65407}, {1024, 57343}, {2047, 95}};
  for (const auto& e : cubicEntries) EXPECT_EQ(c.cubicCurve[e[0]], e[1]) << e[0];
  // A first argument of 1.0 gives 0 whatever the second; the other results are counts over 65535.
  EXPECT_EQ(c.Lookup(1.0f, 12345), 0.0);
  EXPECT_EQ(c.Lookup(0.0f, 0), 65534 / 65535.0);
  EXPECT_EQ(c.Lookup(0.0f, 65535), 65534 / 65535.0);
  EXPECT_EQ(c.Lookup(0.0f, 65280), 65533 / 65535.0);
  EXPECT_EQ(c.Lookup(0.5f, 0), 57342 / 65535.0);
  EXPECT_EQ(c.Lookup(0.5f, 65280), (10385 + 223) / 65535.0);
  EXPECT_EQ(c.Lookup(0.5f, 0x10000), c.Lookup(0.5f, 0));  // only the low 16 bits count
}

TEST_F(SharedTables, NoiseReadsFromEntryOneAndWraps) {
  // Entries are Store(Unit()) draws after Seed(0). Next advances before it reads, so the first
  // call returns entry 1. After 2^20 - 1 calls the position is 2^20 - 1, and the next call wraps
  // to entry 0.
  NoiseTable noise = context_->noise;
  RandomSource random;
  random.Seed(0);
  const float entry0 = Store(random.Unit());
  const float entry1 = Store(random.Unit());
  EXPECT_EQ(noise.entries[0], entry0);
  EXPECT_EQ(noise.Next(), entry1);
  for (int i = 1; i < (1 << 20) - 1; ++i) noise.Next();
  EXPECT_EQ(noise.position, (1u << 20) - 1);
  EXPECT_EQ(noise.Next(), entry0);
}

TEST_F(SharedTables, DrawOrderLeavesTheGeneratorAfterTheNoiseTable) {
  RandomSource expected;
  expected.Seed(0);
  // Build seeds with 0 and then makes exactly 2^20 draws, so any extra draw during Build would
  // change this state.
  for (int i = 0; i < (1 << 20); ++i) expected.Next();
  EXPECT_EQ(context_->random.state, expected.state);
}

TEST(RandomSource, SkipLandsWhereThatManyDrawsWould) {
  // The counts include 0, odd counts, and counts just past 2^16 and 2^20 and well beyond them, so
  // Skip is compared with stepping at irregular counts, not only at powers of two.
  for (uint64_t draws : {0ull, 1ull, 2ull, 7ull, 96ull, 1000ull, 65537ull, 1ull << 20, 3000001ull}) {
    RandomSource stepped, skipped;
    stepped.Seed(12345);
    skipped.Seed(12345);
    for (uint64_t i = 0; i < draws; ++i) stepped.Next();
    skipped.Skip(draws);
    EXPECT_EQ(skipped.state, stepped.state) << draws;
  }
  RandomSource wrapped;  // the state has 2^32 values: a full cycle comes back
  wrapped.Skip(uint64_t{1} << 32);
  EXPECT_EQ(wrapped.state, 1u);
}

TEST(PitchTable, Entries) {
  const PitchTable table;
  // Entry i is 16.3516 x 2^((12 (i >> 4) + (i & 15) - 1) / 12). For 0x41 the exponent is 48 / 12 =
  // 4, giving 16 x 16.3516; for 0x46 it is 53 / 12; for 0xFE it is 193 / 12.
  EXPECT_EQ(table[0x01], 16.3516f);
  EXPECT_EQ(table[0x41], 261.62561f);
  EXPECT_EQ(table[0x00], 15.433855f);  // the exponent is a real division
  EXPECT_EQ(table[0x46], Store(16.3516 * std::pow(2.0, 53.0 / 12.0)));
  EXPECT_EQ(table[0xFE], Store(16.3516 * std::pow(2.0, 193.0 / 12.0)));
}

}  // namespace shared_tables_test
}  // namespace zeb
