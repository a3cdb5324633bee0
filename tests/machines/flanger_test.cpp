#include "machines/effects/flanger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numbers>
#include <vector>

#include "dsp/constants.h"
#include "tests/effect_fixtures.h"

namespace zeb {
namespace flanger_test {

using test::Bits;
using test::MakeEffect;
using test::Stereo;

// Rows are (rate, depth, mode).

TEST(FlangerMachine, RowsLandInTheNamedColumns) {
  auto machine = MakeEffect<FlangerMachine>({{16, 50, 1}, {255, 7, 255}}, 2);
  EXPECT_EQ(machine->rate, 16);
  EXPECT_EQ(machine->depth, 7);
  EXPECT_EQ(machine->mode, 1);
}

TEST(FlangerMachine, DepthZeroHearsTheSlotAboutToBeOverwritten) {
  // Whatever the rate, the distance is 0: the tap is the slot written one
  // full line ago, empty during the first 88,200 frames.
  auto machine = MakeEffect<FlangerMachine>({{102, 0, FlangerMachine::kReplace}});
  const int frames = kEffectLineFloats + 50;
  Stereo buffer(frames);
  for (int n = 0; n < frames; ++n) {
    buffer.Left(n) = static_cast<float>(n % 97 + 1) / 128.0f;
    buffer.Right(n) = 0.5f;
  }
  Stereo input = buffer;
  test::ProcessInBlocks(*machine, buffer, 3891);
  for (int n = 0; n < kEffectLineFloats; ++n) {
    ASSERT_EQ(Bits(buffer.Left(n)), Bits(kDenormalOffset)) << "frame " << n;
    ASSERT_EQ(Bits(buffer.Right(n)), Bits(kDenormalOffset)) << "frame " << n;
  }
  for (int n = kEffectLineFloats; n < frames; ++n) {
    ASSERT_EQ(buffer.Left(n), input.Left(n - kEffectLineFloats)) << "frame " << n;
    ASSERT_EQ(buffer.Right(n), input.Left(n - kEffectLineFloats)) << "frame " << n;
  }
}

TEST(FlangerMachine, RateZeroIsAFixedInterpolatedDelay) {
  struct Case {
    uint8_t depth;
    std::map<int, float> echoes;  // frame -> value of a unit impulse at frame 0
  };
  const Case cases[] = {
      {100, {{101, 1.0f}}},                 // d = 101, whole: read d frames back
      {50, {{51, 0.5f}, {52, 0.5f}}},       // d = 50.5: between 51 and 52 frames back
      {254, {{257, 0.46f}, {258, 0.54f}}},  // d = 256.54: 257 and 258 back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.depth));
    auto machine = MakeEffect<FlangerMachine>({{0, c.depth, FlangerMachine::kReplace}});
    Stereo buffer(600);
    buffer.Left(0) = 1.0f;
    machine->ProcessBlock(buffer.data(), buffer.Frames());
    for (int n = 0; n < buffer.Frames(); ++n) {
      const auto echo = c.echoes.find(n);
      if (echo != c.echoes.end()) EXPECT_NEAR(buffer.Left(n), echo->second, 1e-4f) << "frame " << n;
      else ASSERT_EQ(Bits(buffer.Left(n)), Bits(kDenormalOffset)) << "frame " << n;
      ASSERT_EQ(Bits(buffer.Right(n)), Bits(buffer.Left(n))) << "frame " << n;
    }
  }
}

TEST(FlangerMachine, ModesCombineTheSweptSignalWithBothChannels) {
  // Rate 0, depth 100: y in frame 101 is the left input of frame 0, 0.75.
  struct Case {
    uint8_t mode;
    float left, right;
  };
  const Case cases[] = {
      {0, 0.75f, 0.75f},     {1, 1.0f, 0.25f},  {2, -0.5f, -1.25f},  {3, 0.5f, 1.25f},
      {4, 0.1875f, -0.375f}, {5, 0.25f, -0.5f}, {254, 0.25f, -0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    auto machine = MakeEffect<FlangerMachine>({{0, 100, c.mode}});
    Stereo buffer(102);
    buffer.Left(0) = 0.75f;
    buffer.Left(101) = 0.25f;
    buffer.Right(101) = -0.5f;
    machine->ProcessBlock(buffer.data(), buffer.Frames());
    EXPECT_EQ(buffer.Left(101), c.left);
    EXPECT_EQ(buffer.Right(101), c.right);
    // Every mode records the left input and advances.
    EXPECT_EQ(machine->line[0], 0.75f);
    EXPECT_EQ(machine->line[101], 0.25f);
    EXPECT_EQ(machine->writePos, 102);
    EXPECT_EQ(machine->lfoCounter, 102);
  }
}

TEST(FlangerMachine, RightInputNeverReachesTheLine) {
  auto machine = MakeEffect<FlangerMachine>({{40, 60, FlangerMachine::kReplace}});
  Stereo buffer(5000);
  for (int n = 0; n < buffer.Frames(); ++n) buffer.Right(n) = static_cast<float>(std::sin(n * 0.1));
  machine->ProcessBlock(buffer.data(), buffer.Frames());
  for (float s : machine->line) ASSERT_EQ(s, 0.0f);
  for (float s : buffer.samples) ASSERT_EQ(Bits(s), Bits(kDenormalOffset));
}

TEST(FlangerMachine, RateChangeMovesThePhaseAtOnce) {
  // The phase is frames processed x the current increment: after a switch
  // from rate 10 to rate 40 the output is that of a machine at 40 all along.
  Row slow = {10, 120, FlangerMachine::kAdd}, fast = {40, 255, 255};
  auto switched = MakeEffect<FlangerMachine>({slow, fast});
  auto steady = MakeEffect<FlangerMachine>({{40, 120, FlangerMachine::kAdd}});
  Stereo input(8000);
  for (int k = 0; k < 16000; ++k) input.samples[k] = static_cast<float>(std::sin(k * 0.031) * 0.5);
  Stereo a = input, b = input;
  switched->ProcessBlock(a.data(), 4000);
  switched->ApplyRow();
  switched->ProcessBlock(a.data() + 8000, 4000);
  test::ProcessInBlocks(*steady, b, 4000);
  EXPECT_NE(std::vector<float>(a.samples.begin(), a.samples.begin() + 8000),
            std::vector<float>(b.samples.begin(), b.samples.begin() + 8000));
  for (int k = 8000; k < 16000; ++k) ASSERT_EQ(Bits(a.samples[k]), Bits(b.samples[k])) << "sample " << k;
}

// Sweep distance the LFO gives at a frame count, for a given value of pi.
double Distance(int64_t counter, uint8_t rate, uint8_t depth, double pi) {
  const double w = static_cast<float>(rate / 25.5 * 2 * pi / 44100.0);
  return static_cast<float>((std::sin(static_cast<double>(counter) * w) + 1.01) * depth);
}

TEST(FlangerMachine, LfoPhaseIsTheFrameCountTimesAnIncrementBuiltOnThreeDecimalPi) {
  // Far into a long render the phase is large enough that 3.14159, true pi
  // or pi's float give unrelated distances. A ramp on the line turns the
  // output straight back into the distance.
  auto machine = MakeEffect<FlangerMachine>({{254, 254, FlangerMachine::kReplace}});
  for (int j = 0; j < kEffectLineFloats; ++j) machine->line[j] = static_cast<float>(j) / 1024.0f;
  machine->writePos = 60000;
  machine->lfoCounter = 2000000000;
  double worstPi = 0.0;
  for (int n = 0; n < 16; ++n) {
    const int64_t counter = machine->lfoCounter;
    const int32_t pos = machine->writePos;
    float frame[2] = {static_cast<float>(pos) / 1024.0f, 0.0f};
    machine->ProcessBlock(frame, 1);
    // y = line[pos - d - 1] interpolated, for a distance with a fraction.
    const double measured = pos - 1 - 1024.0 * frame[0];
    EXPECT_NEAR(measured, Distance(counter, 254, 254, 3.14159), 1e-2) << "frame " << n;
    worstPi = std::max(worstPi, std::fabs(measured - Distance(counter, 254, 254, std::numbers::pi)));
    worstPi =
        std::max(worstPi, std::fabs(measured - Distance(counter, 254, 254, static_cast<float>(std::numbers::pi))));
  }
  EXPECT_GT(worstPi, 1.0);
}

TEST(FlangerMachine, FrameCounterWrapsInsteadOfOverflowing) {
  auto machine = MakeEffect<FlangerMachine>({{100, 200, FlangerMachine::kAdd}});
  machine->lfoCounter = std::numeric_limits<int32_t>::max() - 1;
  Stereo buffer(4, 0.5f);
  machine->ProcessBlock(buffer.data(), buffer.Frames());
  EXPECT_EQ(machine->lfoCounter, std::numeric_limits<int32_t>::min() + 2);
  for (float s : buffer.samples) EXPECT_TRUE(std::isfinite(s));
}

TEST(FlangerMachine, ThroughTheEngineItCountsOnlyTheFramesItProcessed) {
  std::vector<float> source(2 * 6000);
  for (size_t k = 0; k < source.size(); ++k) source[k] = static_cast<float>(std::sin(k * 0.013) * 0.6);
  const std::vector<Row> rows = {{72, 254, FlangerMachine::kAdd}};
  // The source runs in the first tick only; unfed, the flanger stands still.
  test::EffectChain chain(kFlanger, rows, source, 3, 1);
  const int first = chain.tickFrames[0];

  Stereo expected(first);
  std::copy(source.begin(), source.begin() + 2 * first, expected.samples.begin());
  auto alone = MakeEffect<FlangerMachine>(rows);
  alone->ProcessBlock(expected.data(), first);
  for (int k = 0; k < 2 * first; ++k) ASSERT_EQ(Bits(chain.master[k]), Bits(expected.samples[k])) << "sample " << k;
  for (size_t k = 2 * first; k < chain.master.size(); ++k) ASSERT_EQ(chain.master[k], 0.0f);
  const FlangerMachine& flanger = chain.Effect<FlangerMachine>();
  EXPECT_EQ(flanger.lfoCounter, first);
  EXPECT_EQ(flanger.writePos, first);
}

}  // namespace flanger_test
}  // namespace zeb
