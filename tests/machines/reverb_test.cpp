/*
 * Tests ReverbMachine by building it from rows with MakeEffect and running ProcessBlock on Stereo
 * buffers of interleaved left and right floats. The first block shows where each row byte lands
 * and which levels are derived from it. Other tests check that a left impulse returns after fixed
 * comb delays on each side, and that a comb blend of 0 gives a fixed dry-plus-eight-times-wet gain
 * whatever the lines hold. They also check that empty combs still output a tiny non-zero floor,
 * which non-finite inputs are replaced by zero and which pass into the combs, and that the fifth
 * column has no audible effect.
 */
#include "machines/effects/reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/constants.h"
#include "tests/effect_fixtures.h"

namespace zeb {
namespace reverb_test {

using test::Bits;
using test::FromBits;
using test::MakeEffect;
using test::Stereo;

// Columns: dry, wet, feedback, comb blend, unused.
const Row kEmbeddedRow = {254, 106, 237, 15, 32};

// Frames in [1, frames) where a channel's magnitude is above the floor of
// offsets, i.e. where something came back.
std::vector<int> Returns(Stereo& buffer, int channel) {
  // Frame 0 is skipped because it holds the impulse itself. The 1e-3 threshold sits far above the
  // below-1e-20 floor that the silence test measures, so only real returns count.
  std::vector<int> frames;
  for (int n = 1; n < buffer.Frames(); ++n)
    if (std::fabs(buffer.samples[2 * n + channel]) > 1e-3f) frames.push_back(n);
  return frames;
}

TEST(ReverbMachine, RowsLandInTheNamedColumnsAndDeriveTheLevels) {
  auto machine = MakeEffect<ReverbMachine>({{1, 2, 3, 4, 5}});
  EXPECT_EQ(machine->dry, 1);
  EXPECT_EQ(machine->wet, 2);
  EXPECT_EQ(machine->feedback, 3);
  EXPECT_EQ(machine->combBlend, 4);
  EXPECT_EQ(machine->unused4, 5);
  Stereo buffer(1);
  // Dry and wet are byte / 255 rounded to float, so byte 1 gives 1/255 and byte 2 gives 2/255.
  machine->ProcessBlock(buffer.data(), 1);
  EXPECT_EQ(machine->dryLevel, static_cast<float>(1 / 255.0));
  EXPECT_EQ(machine->wetLevel, static_cast<float>(2 / 255.0));
  // The feedback floor is 0.73 rounded to float, carried as a double.
  EXPECT_EQ(machine->combFeedback, static_cast<float>(3 / 255.0 / 4.0 + 0.7300000190734863));
  EXPECT_EQ(machine->combBlendLevel, static_cast<float>(4 / 255.0));
  machine = MakeEffect<ReverbMachine>({{0, 0, 254, 0, 0}});
  machine->ProcessBlock(buffer.data(), 1);
  // Byte 254 gives 254 / 1020 ≈ 0.24902, and with the floor of 0.73 that is about 0.97902.
  EXPECT_NEAR(machine->combFeedback, 0.97902, 1e-5);
}

TEST(ReverbMachine, FirstReturnsOfALeftImpulseFollowTheCombLengths) {
  // Blend near 1 and the lowest feedback: only the lines speak, once each.
  auto machine = MakeEffect<ReverbMachine>({{0, 254, 0, 254, 0}});
  // 700 frames is enough to hold the latest first return, which arrives at frame 689.
  Stereo buffer(700);
  buffer.Left(0) = 1.0f;
  machine->ProcessBlock(buffer.data(), buffer.Frames());
  // Even combs hold each channel on its side, odd ones swap it over.
  EXPECT_EQ(Returns(buffer, 0), (std::vector<int>{558, 594, 650, 678}));
  EXPECT_EQ(Returns(buffer, 1), (std::vector<int>{569, 605, 638, 689}));
  // The first return of the unit impulse equals the wet level times the blend level, each 254/255
  // rounded to float.
  const float level = static_cast<float>(254 / 255.0) * static_cast<float>(254 / 255.0);
  EXPECT_NEAR(buffer.Left(558), level, 1e-6f);
  EXPECT_NEAR(buffer.Right(569), level, 1e-6f);
}

TEST(ReverbMachine, BlendZeroPassesDryPlusEightWetWhateverTheLines) {
  const Row row = {100, 50, 200, 0, 0};
  auto fresh = MakeEffect<ReverbMachine>({row});
  // Both machines share one row, but `used` first takes 3,000 frames of a sine at amplitude 4,
  // which fills its comb lines before the comparison.
  auto used = MakeEffect<ReverbMachine>({row});
  Stereo loud(3000);
  for (int k = 0; k < 6000; ++k) loud.samples[k] = static_cast<float>(std::sin(k * 0.37) * 4.0);
  used->ProcessBlock(loud.data(), loud.Frames());

  Stereo input(500);
  for (int k = 0; k < 1000; ++k) input.samples[k] = static_cast<float>(std::cos(k * 0.011) * 0.8);
  Stereo a = input, b = input;
  fresh->ProcessBlock(a.data(), a.Frames());
  used->ProcessBlock(b.data(), b.Frames());
  // 100/255 + 400/255 = 500/255 ≈ 1.961. At blend 0 nothing from the lines reaches the output.
  const double gain = 100 / 255.0 + 8 * 50 / 255.0;
  for (int k = 0; k < 1000; ++k) {
    // Bit-for-bit equality with the fresh machine shows that whatever `used` holds in its lines
    // has no effect at blend 0.
    ASSERT_EQ(Bits(a.samples[k]), Bits(b.samples[k])) << "sample " << k;
    ASSERT_NEAR(a.samples[k], gain * input.samples[k], 1e-6) << "sample " << k;
  }
}

TEST(ReverbMachine, SilenceThroughEmptyCombsIsNotExactlyZero) {
  auto machine = MakeEffect<ReverbMachine>({kEmbeddedRow});
  Stereo buffer(2000);
  // The input is 2,000 frames of zeros, so any output comes from the combs' own state.
  machine->ProcessBlock(buffer.data(), buffer.Frames());
  for (size_t k = 0; k < buffer.samples.size(); ++k) {
    ASSERT_NE(buffer.samples[k], 0.0f) << "sample " << k;
    ASSERT_LT(std::fabs(buffer.samples[k]), 1e-20f) << "sample " << k;
  }
}

TEST(ReverbMachine, QuietNansBecomeZeroOtherNonFiniteInputsPass) {
  struct Case {
    const char* name;
    uint32_t bits;
    bool caught;
  };
  const Case cases[] = {
      {"positive quiet NaN", 0x7FC00000u, true},
      {"quiet NaN with payload", 0x7FC12345u, true},
      {"largest quiet NaN", 0x7FFFFFFFu, true},
      {"negative quiet NaN", 0xFFC00000u, true},
      {"all ones", 0xFFFFFFFFu, true},
      {"signalling NaN", 0x7F800001u, false},
      {"negative signalling NaN", 0xFFBFFFFFu, false},
      {"positive infinity", 0x7F800000u, false},
      {"negative infinity", 0xFF800000u, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int channel : {0, 1}) {
      auto machine = MakeEffect<ReverbMachine>({kEmbeddedRow});
      auto twin = MakeEffect<ReverbMachine>({kEmbeddedRow});
      // The two buffers carry the same sine and differ only at frame 10 on one channel: the tested
      // bit pattern in one, +0.0 in the other.
      Stereo buffer(1500), zeros(1500);
      for (int k = 0; k < 3000; ++k)
        buffer.samples[k] = zeros.samples[k] = static_cast<float>(std::sin(k * 0.05) * 0.5);
      buffer.samples[2 * 10 + channel] = FromBits(c.bits);
      zeros.samples[2 * 10 + channel] = 0.0f;
      machine->ProcessBlock(buffer.data(), buffer.Frames());
      twin->ProcessBlock(zeros.data(), zeros.Frames());
      if (c.caught) {
        // Same output as +0.0 in its place, now and through the combs later.
        EXPECT_EQ(buffer.samples, zeros.samples);
      } else {
        EXPECT_FALSE(std::isfinite(buffer.samples[2 * 10 + channel]));
        // ...and it reaches the combs, which return it later.
        int laterNonFinite = 0;
        // The count starts at frame 11, so the input frame itself is not counted and only values
        // that come back out of the lines are.
        for (int k = 2 * 11; k < 3000; ++k) laterNonFinite += !std::isfinite(buffer.samples[k]);
        EXPECT_GT(laterNonFinite, 0);
      }
    }
  }
}

TEST(ReverbMachine, UnusedColumnAndBytesBeforeTheFirstRow) {
  auto run = [](const Row& row, int applied) {
    // `applied` is passed straight to MakeEffect. The two calls below use 1 and 0, and with 0 the
    // output is expected to be all zeros.
    auto machine = MakeEffect<ReverbMachine>({row}, applied);
    Stereo buffer(1500);
    buffer.Left(0) = 1.0f;
    buffer.Right(7) = -0.5f;
    EXPECT_TRUE(machine->ProcessBlock(buffer.data(), buffer.Frames()));
    return buffer.samples;
  };
  // The rows differ only in the fifth byte (0 against 254), and the outputs must be identical.
  EXPECT_EQ(run({254, 106, 237, 15, 0}, 1), run({254, 106, 237, 15, 254}, 1));
  // Every byte 0 until a row: dry and wet 0, so the output is silent.
  for (float s : run(kEmbeddedRow, 0)) ASSERT_EQ(s, 0.0f);
}

}  // namespace reverb_test
}  // namespace zeb
