/*
 * Checks FilterMachine, two StateVariableFilter instances (left and right) driven by one row of
 * output selector, cutoff and resonance. Rows set both filters' coefficients together. A byte of
 * 255 in a row leaves that column unchanged, as the recompute test shows. The output selector
 * picks the filter output or a bypass, and switching it leaves the integrator state running.
 * Comparisons are mostly bitwise through Bits.
 */
#include "machines/effects/filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/constants.h"
#include "tests/effect_fixtures.h"

namespace zeb {
namespace filter_test {

using test::Bits;
using test::MakeEffect;
using test::Stereo;

// A deterministic, broadband test signal, different on left and right.
Stereo Noise(int frames, double seed) {
  Stereo buffer(frames);
  // A fast sine at the seed's rate, shaped by a slow cosine, over interleaved samples.
  for (int k = 0; k < 2 * frames; ++k) buffer.samples[k] = static_cast<float>(std::sin(k * seed) * std::cos(k * 0.013));
  return buffer;
}

// Rows below are (output, cutoff, resonance).

TEST(FilterMachine, BothChannelsShareTheCoefficientsOfTheRow) {
  auto machine = MakeEffect<FilterMachine>({{2, 141, 142}});
  EXPECT_EQ(machine->output, 2);
  EXPECT_EQ(machine->cutoff, 141);
  EXPECT_EQ(machine->resonance, 142);
  // Cutoff 141 maps to about 24,385 Hz, computed in float, hence the looser 1e-6 tolerance on f.
  const double hz = static_cast<float>(141 * (44100.0 / 255));
  EXPECT_NEAR(machine->filterLeft.f, std::sin(std::numbers::pi * hz / 88200), 1e-6);
  EXPECT_NEAR(machine->filterLeft.q, 1 - 142 / 255.0, 1e-7);
  EXPECT_EQ(Bits(machine->filterRight.f), Bits(machine->filterLeft.f));
  EXPECT_EQ(Bits(machine->filterRight.q), Bits(machine->filterLeft.q));
  EXPECT_EQ(machine->filterLeft.unity, 1.0f);
}

TEST(FilterMachine, OnlyACutoffOrResonanceColumnRecomputes) {
  // 255 marks an unchanged column: row two sets only the output, row three repeats cutoff 100, and
  // row four repeats resonance 50.
  auto machine = MakeEffect<FilterMachine>({{1, 100, 50}, {2, 255, 255}, {255, 100, 255}, {255, 255, 50}});
  // Mark the coefficients so a recomputation, even to the same value, shows.
  const float f = machine->filterLeft.f, q = machine->filterLeft.q;
  machine->filterLeft.f = machine->filterRight.f = 0.25f;
  machine->filterLeft.q = machine->filterRight.q = 0.75f;
  machine->ApplyRow();  // output only
  EXPECT_EQ(machine->output, 2);
  EXPECT_EQ(machine->filterLeft.f, 0.25f);
  EXPECT_EQ(machine->filterRight.q, 0.75f);
  machine->ApplyRow();  // the same cutoff again
  EXPECT_EQ(machine->filterLeft.f, f);
  EXPECT_EQ(machine->filterRight.f, f);
  EXPECT_EQ(machine->filterRight.q, q);
  machine->filterLeft.f = machine->filterRight.f = 0.25f;
  // A resonance-only row recomputes f as well, so the marked 0.25 is replaced.
  machine->ApplyRow();  // the same resonance again
  EXPECT_EQ(machine->filterRight.f, f);
}

TEST(FilterMachine, OutputColumnSwitchesLowToHighWithTheStateRunningOn) {
  // Selector 1 is low-pass and 2 is high-pass. Zero resonance lets the low-pass settle on the DC
  // level.
  auto machine = MakeEffect<FilterMachine>({{1, 30, 0}, {2, 255, 255}});
  Stereo dc(20000, 0.5f);
  machine->ProcessBlock(dc.data(), dc.Frames());
  EXPECT_NEAR(dc.Left(19999), 0.5, 1e-4);
  EXPECT_NEAR(dc.Right(19999), 0.5, 1e-4);
  machine->ApplyRow();
  Stereo more(1, 0.5f);
  machine->ProcessBlock(more.data(), 1);
  // Settled integrators: the high-pass of a constant is (next to) nothing,
  // not the transient a reset state would give.
  EXPECT_NEAR(more.Left(0), 0.0, 1e-4);
  EXPECT_NEAR(more.Right(0), 0.0, 1e-4);
}

TEST(FilterMachine, ChannelsAreFilteredIndependently) {
  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel == 0 ? "left" : "right");
    for (uint8_t output : {1, 2, 3, 4}) {
      auto a = MakeEffect<FilterMachine>({{output, 120, 200}});
      auto b = MakeEffect<FilterMachine>({{output, 120, 200}});
      Stereo one = Noise(2000, 0.21), both = Noise(2000, 0.21);
      // Zeroes the other channel, so any leak between the two filters would show on either side.
      for (int n = 0; n < 2000; ++n) one.samples[2 * n + 1 - channel] = 0.0f;
      a->ProcessBlock(one.data(), one.Frames());
      b->ProcessBlock(both.data(), both.Frames());
      for (int n = 0; n < 2000; ++n) {
        ASSERT_EQ(Bits(one.samples[2 * n + channel]), Bits(both.samples[2 * n + channel])) << "frame " << n;
        ASSERT_LT(std::fabs(one.samples[2 * n + 1 - channel]), 1e-20f) << "frame " << n;
      }
    }
  }
}

TEST(FilterMachine, BypassLeavesTheBufferAndTheStatesAlone) {
  // 0 is bypass, and so is every selector above 5; before any row the
  // output byte is 0 and f and q are 0.
  for (uint8_t output : {0, 6, 254}) {
    SCOPED_TRACE(output);
    auto machine = MakeEffect<FilterMachine>({{output, 120, 200}});
    Stereo input = Noise(500, 0.3), buffer = input;
    // The same bit pattern is planted in the input, so a bitwise comparison shows that bypass
    // never touches the value.
    buffer.Left(3) = test::FromBits(0x7FC00001u);
    input.Left(3) = buffer.Left(3);
    EXPECT_TRUE(machine->ProcessBlock(buffer.data(), buffer.Frames()));
    for (size_t k = 0; k < buffer.samples.size(); ++k) ASSERT_EQ(Bits(buffer.samples[k]), Bits(input.samples[k]));
    EXPECT_EQ(machine->filterLeft.low, 0.0f);
    EXPECT_EQ(machine->filterRight.band, 0.0f);
  }
  // No row applied: f and q are 0, and the buffer must come out equal.
  auto fresh = MakeEffect<FilterMachine>({{1, 120, 200}}, 0);
  EXPECT_EQ(fresh->filterLeft.f, 0.0f);
  EXPECT_EQ(fresh->filterLeft.q, 0.0f);
  Stereo input = Noise(100, 0.3), buffer = input;
  fresh->ProcessBlock(buffer.data(), buffer.Frames());
  EXPECT_EQ(buffer.samples, input.samples);
}

TEST(FilterMachine, CutoffZeroFreezesTheLowPassOutput) {
  auto machine = MakeEffect<FilterMachine>({{1, 60, 100}, {255, 0, 255}});
  Stereo dc(20000, 0.8f);
  machine->ProcessBlock(dc.data(), dc.Frames());
  const float held = dc.Left(19999);
  // The settled low-pass of DC is scaled by 1 - resonance / 255: 0.8 x 155 / 255 is about 0.486.
  EXPECT_NEAR(held, 0.8 * (1 - 100 / 255.0), 1e-4);
  machine->ApplyRow();
  // Cutoff 0 leaves f at kDenormalOffset rather than 0, so the integrators barely move and the
  // low-pass output holds.
  EXPECT_EQ(Bits(machine->filterLeft.f), Bits(kDenormalOffset));
  Stereo noise = Noise(5000, 0.77);
  machine->ProcessBlock(noise.data(), noise.Frames());
  for (int n = 0; n < noise.Frames(); ++n) ASSERT_NEAR(noise.Left(n), held, 1e-6f) << "frame " << n;
}

}  // namespace filter_test
}  // namespace zeb
