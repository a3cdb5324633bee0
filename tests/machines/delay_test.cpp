#include "machines/effects/delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/constants.h"
#include "tests/effect_fixtures.h"

namespace zeb {
namespace delay_test {

using test::Bits;
using test::MakeEffect;
using test::Stereo;

// Columns: dry L, dry R, wet L, wet R, length L, length R, -, -, feedback L, feedback R.
const Row kEmbeddedRow = {254, 254, 192, 192, 35, 46, 254, 254, 102, 102};

TEST(DelayMachine, RowsLandInTheNamedColumns) {
  auto machine = MakeEffect<DelayMachine>({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}});
  const uint8_t fields[] = {machine->dryLeft,      machine->dryRight,     machine->wetLeft, machine->wetRight,
                            machine->lengthLeft,   machine->lengthRight,  machine->unused6, machine->unused7,
                            machine->feedbackLeft, machine->feedbackRight};
  for (int c = 0; c < DelayMachine::kColumnCount; ++c) EXPECT_EQ(fields[c], c + 1) << "column " << c;
}

TEST(DelayMachine, ImpulseComesBackAfterOneLengthOnItsOwnChannelOnly) {
  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel == 0 ? "left" : "right");
    // The impulse's channel: dry 0, wet 254, length 1, feedback 0. The other
    // channel is wide open, so any leak would show.
    Row row = {254, 254, 254, 254, 1, 1, 0, 0, 254, 254};
    row[DelayMachine::kDryLeftColumn + channel] = 0;
    row[DelayMachine::kFeedbackLeftColumn + channel] = 0;
    auto machine = MakeEffect<DelayMachine>({row});
    Stereo buffer(1000);
    buffer.samples[channel] = 1.0f;
    machine->ProcessBlock(buffer.data(), buffer.Frames());
    for (int n = 0; n < buffer.Frames(); ++n) {
      const float own = buffer.samples[2 * n + channel], other = buffer.samples[2 * n + 1 - channel];
      if (n == 340) EXPECT_EQ(own, static_cast<float>(254 / 255.0));
      else ASSERT_LT(std::fabs(own), 1e-20f) << "frame " << n;
      ASSERT_LT(std::fabs(other), 1e-20f) << "frame " << n;
    }
  }
}

TEST(DelayMachine, EachEchoIsScaledByWetTimesFeedbackToThePower) {
  const double w = 200 / 255.0, v = 150 / 255.0;
  auto machine = MakeEffect<DelayMachine>({{0, 0, 200, 0, 2, 1, 0, 0, 150, 0}});
  Stereo buffer(680 * 6 + 2);
  buffer.Left(0) = 1.0f;
  machine->ProcessBlock(buffer.data(), buffer.Frames());
  for (int k = 1; k <= 6; ++k) {
    const double expected = w * std::pow(v, k - 1);
    EXPECT_NEAR(buffer.Left(680 * k), expected, 1e-6 * expected) << "echo " << k;
    EXPECT_LT(std::fabs(buffer.Left(680 * k - 1)), 1e-20f);
    EXPECT_LT(std::fabs(buffer.Left(680 * k + 1)), 1e-20f);
  }
}

TEST(DelayMachine, SilenceThroughEmptyLinesGivesTheDenormalOffset) {
  auto machine = MakeEffect<DelayMachine>({kEmbeddedRow});
  Stereo buffer(11900);
  machine->ProcessBlock(buffer.data(), buffer.Frames());
  for (size_t k = 0; k < buffer.samples.size(); ++k)
    ASSERT_EQ(Bits(buffer.samples[k]), Bits(kDenormalOffset)) << "sample " << k;
}

TEST(DelayMachine, ShrinkingTheLengthUsesTheOldSlotOnceThenWraps) {
  // Left length 46 (15,640 frames) run past 11,900, then shrunk to 35.
  Row first = {254, 254, 254, 254, 46, 46, 0, 0, 0, 0};
  Row shrink = UnchangedRow(DelayMachine::kColumnCount);
  shrink[DelayMachine::kLengthLeftColumn] = 35;
  auto machine = MakeEffect<DelayMachine>({first, shrink});
  Stereo before(12000);
  before.Left(0) = 0.5f;
  machine->ProcessBlock(before.data(), before.Frames());
  ASSERT_EQ(machine->posLeft, 12000);

  machine->ApplyRow();
  machine->lineLeft[12000] = 0.25f;  // what the old slot returns
  Stereo one(1);
  one.Left(0) = 0.125f;
  machine->ProcessBlock(one.data(), 1);
  EXPECT_EQ(one.Left(0), static_cast<float>(0.125 * (254 / 255.0) + 0.25 * (254 / 255.0)));
  EXPECT_EQ(machine->lineLeft[12000], 0.125f);
  EXPECT_EQ(machine->posLeft, 12001 % 11900);
  EXPECT_EQ(machine->posRight, 12001);

  // The impulse written at slot 0 long ago is heard when the position
  // reaches it again, 11,900 - 101 frames later, at the new length.
  Stereo after(11900);
  machine->ProcessBlock(after.data(), after.Frames());
  EXPECT_EQ(after.Left(11900 - 101), static_cast<float>(0.5 * (254 / 255.0)));
}

TEST(DelayMachine, UndefinedBytesAndUnusedColumns) {
  Stereo impulse(800);
  impulse.Left(0) = 1.0f;
  impulse.Right(3) = -1.0f;
  auto run = [&](const Row& row) {
    auto machine = MakeEffect<DelayMachine>({row});
    Stereo buffer = impulse;
    EXPECT_TRUE(machine->ProcessBlock(buffer.data(), buffer.Frames()));
    return buffer.samples;
  };
  // A length byte of 0 acts as 1 (340 frames).
  EXPECT_EQ(run({254, 254, 200, 200, 0, 0, 0, 0, 100, 100}), run({254, 254, 200, 200, 1, 1, 0, 0, 100, 100}));
  // Columns 6 and 7 are stored and read by nothing.
  EXPECT_EQ(run({254, 254, 200, 200, 1, 2, 0, 0, 100, 100}), run({254, 254, 200, 200, 1, 2, 17, 254, 100, 100}));
  // Before any row every byte is 0: silence with the offset, length 340.
  auto fresh = MakeEffect<DelayMachine>({kEmbeddedRow}, 0);
  Stereo buffer = impulse;
  fresh->ProcessBlock(buffer.data(), buffer.Frames());
  for (float s : buffer.samples) ASSERT_LT(std::fabs(s), 1e-20f);
  EXPECT_EQ(fresh->posLeft, 800 % 340);
}

}  // namespace delay_test
}  // namespace zeb
