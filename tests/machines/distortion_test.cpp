/*
 * Tests the distortion machine, whose rows carry three bytes: threshold, ratio and gain. Shape
 * builds a machine from one row and runs a list of values through it as interleaved stereo frames.
 * The checks cover where row bytes land, bending above the knee with the sign kept, an input
 * exactly at the knee, the slopes for ratio 1, ratio 0 and threshold 0, signed zeros at gain 0,
 * and the all-zero state before any row.
 */
#include "machines/effects/distortion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/constants.h"
#include "tests/effect_fixtures.h"

namespace zeb {
namespace distortion_test {

using test::Bits;
using test::MakeEffect;

// Runs each input through a machine set by one row, one sample at a time.
std::vector<float> Shape(const Row& row, const std::vector<float>& inputs) {
  auto machine = MakeEffect<DistortionMachine>({row});
  std::vector<float> buffer = inputs;
  // ProcessBlock takes whole two-float frames, so an odd count gets a zero pad that resize drops
  // again.
  if (buffer.size() % 2) buffer.push_back(0.0f);
  machine->ProcessBlock(buffer.data(), static_cast<int>(buffer.size() / 2));
  buffer.resize(inputs.size());
  return buffer;
}

TEST(DistortionMachine, RowsLandInTheNamedColumns) {
  // The expectations show two rows applied, with 255 leaving a byte unchanged: the gain comes from
  // row two and the rest from row one.
  auto machine = MakeEffect<DistortionMachine>({{90, 3, 12}, {255, 255, 40}, {7, 255, 255}}, 2);
  EXPECT_EQ(machine->threshold, 90);
  EXPECT_EQ(machine->ratio, 3);
  EXPECT_EQ(machine->gain, 40);
  machine->ApplyRow();
  machine->ApplyRow();  // past the last row: nothing changes
  EXPECT_EQ(machine->threshold, 7);
  EXPECT_EQ(machine->ratio, 3);
  EXPECT_EQ(machine->gain, 40);
  EXPECT_EQ(machine->rowCursor, 3);
}

TEST(DistortionMachine, BendsAboveTheKneeAndKeepsTheSign) {
  // T = 90/255, R = 3, G = 12/255 x 20: m = T + (0.5 - T) / 3 = 0.401961.
  const std::vector<float> out = Shape({90, 3, 12}, {0.5f, -0.5f});
  // G = 12/255 × 20 = 0.941176, so the output is m × G = 0.401961 × 0.941176 = 0.378316.
  EXPECT_NEAR(out[0], 0.378316f, 1e-6f);
  EXPECT_EQ(Bits(out[1]), Bits(-out[0]));
}

TEST(DistortionMachine, SampleExactlyAtTheKneeIsNotBent) {
  const float t = static_cast<float>(90 / 255.0);
  const float g = static_cast<float>(12 / 255.0 * 20.0);
  // Ratio 254 would bend hard, yet an input equal to the threshold gets the gain alone, so the
  // knee test is strict.
  const std::vector<float> out = Shape({90, 254, 12}, {t, -t});
  EXPECT_EQ(out[0], static_cast<float>(static_cast<double>(t) * g));
  EXPECT_EQ(out[1], -out[0]);
}

TEST(DistortionMachine, ShapesOfTheTransferCurve) {
  const std::vector<float> inputs = {0.0f, 1e-3f, 0.1f, 0.3f, 0.5f, 0.9f, 1.0f, 2.5f, -0.25f, -1.75f};
  struct Case {
    const char* name;
    Row row;
    double slope;  // output / input expected over the whole range
  };
  const Case cases[] = {
      {"ratio 1 is a pure gain", {90, 1, 12}, 12 / 255.0 * 20},
      {"threshold 0 bends everything to G / R", {0, 4, 200}, 200 / 255.0 * 20 / 4},
      {"ratio 0 acts as 1", {90, 0, 12}, 12 / 255.0 * 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> out = Shape(c.row, inputs);
    for (size_t k = 0; k < inputs.size(); ++k)
      EXPECT_NEAR(out[k], inputs[k] * c.slope, 1e-6 * std::fabs(inputs[k] * c.slope)) << "input " << inputs[k];
  }
  // Ratio 0 matches ratio 1 to the bit.
  EXPECT_EQ(Shape({90, 0, 12}, inputs), Shape({90, 1, 12}, inputs));
}

TEST(DistortionMachine, GainZeroGivesZerosSignedLikeTheInput) {
  // Zero gain keeps the input's sign: 0.5 gives +0, while -0.5 and -1e-30 give -0.
  const std::vector<float> out = Shape({90, 3, 0}, {0.5f, -0.5f, 0.0f, -0.0f, 3.0f, -1e-30f});
  const std::vector<uint32_t> expected = {Bits(0.0f), Bits(-0.0f), Bits(0.0f), Bits(0.0f), Bits(0.0f), Bits(-0.0f)};
  for (size_t k = 0; k < out.size(); ++k) EXPECT_EQ(Bits(out[k]), expected[k]) << "sample " << k;
}

TEST(DistortionMachine, BeforeAnyRowEverythingIsZeroAndNothingDividesByZero) {
  // The only row is 255 everywhere, so every byte stays at its initial 0.
  auto machine = MakeEffect<DistortionMachine>({{255, 255, 255}});
  std::vector<float> buffer = {0.75f, -0.75f, 2.0f, 0.0f};
  EXPECT_TRUE(machine->ProcessBlock(buffer.data(), 2));
  for (float s : buffer) EXPECT_EQ(s, 0.0f);
}

}  // namespace distortion_test
}  // namespace zeb
