/*
 * Checks SynthEnvelope step by step through attack, decay, sustain and release, with lengths
 * counted in calls to Step. It also checks how Start, Release and HoldSustain move its position
 * and releasing flag, and ends with SynthLfo's rate 0 and Skip.
 */
#include "machines/synth/envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zeb {
namespace {

// Sets the lengths without calling Start, so the envelope stays finished until a test starts it.
SynthEnvelope Envelope(int32_t attack, int32_t decay, float sustainLevel, int32_t sustainTime, int32_t release) {
  SynthEnvelope e;
  e.attack = attack;
  e.decay = decay;
  e.sustainLevel = sustainLevel;
  e.sustainTime = sustainTime;
  e.release = release;
  return e;
}

TEST(SynthEnvelope, ANewEnvelopeIsFinishedAndInert) {
  SynthEnvelope e = Envelope(441, 441, 0.5f, 4410, 441);
  EXPECT_TRUE(e.IsFinished());
  e.Release();
  e.HoldSustain();
  EXPECT_EQ(e.Step(), 0.0f);
  EXPECT_EQ(e.position, INT32_MAX);
  EXPECT_TRUE(e.IsFinished());
}

TEST(SynthEnvelope, FullShapeValueByValue) {
  SynthEnvelope e = Envelope(441, 441, 0.5f, 4410, 441);
  e.Start();
  std::vector<float> v;
  // Attack 441, decay 441, sustain 4,411 (sustainTime + 1), release 442, then 5 silent steps. The
  // peak 1.0 is the first decay value, where d = 0 gives 0.5 × 1 + 0.5.
  for (int i = 0; i < 441 + 441 + 4411 + 442 + 5; ++i) v.push_back(e.Step());
  size_t i = 0;
  for (int a = 0; a < 441; ++a, ++i) ASSERT_EQ(v[i], static_cast<float>(a / 441.0)) << i;
  EXPECT_EQ(v[i], 1.0f);
  for (int d = 0; d < 441; ++d, ++i) ASSERT_EQ(v[i], static_cast<float>(0.5 * (1.0 - d / 441.0) + 0.5)) << i;
  EXPECT_EQ(v[i - 1], static_cast<float>(0.5 + 0.5 / 441));
  for (int s = 0; s < 4411; ++s, ++i) ASSERT_EQ(v[i], 0.5f) << i;
  EXPECT_EQ(v[i], 0.5f);  // the release starts at the level
  // The release falls from the sustain level 0.5 and reaches 0 at r = 441.
  for (int r = 0; r < 442; ++r, ++i) ASSERT_EQ(v[i], static_cast<float>((1.0 - r / 441.0) * 0.5)) << i;
  EXPECT_EQ(v[i - 1], 0.0f);
  for (; i < v.size(); ++i) EXPECT_EQ(v[i], 0.0f);
  EXPECT_TRUE(e.IsFinished());
}

TEST(SynthEnvelope, ReleaseTwiceIsReleaseOnce) {
  SynthEnvelope once = Envelope(10, 10, 0.5f, 100, 20), twice = once;
  once.Start();
  twice.Start();
  for (int i = 0; i < 15; ++i) once.Step(), twice.Step();
  once.Release();
  twice.Release();
  twice.Step();
  once.Step();
  twice.Release();  // during the release: nothing
  for (int i = 0; i < 25; ++i) EXPECT_EQ(once.Step(), twice.Step()) << i;
}

TEST(SynthEnvelope, ReleaseAfterSelfReleaseDoesNotRestart) {
  SynthEnvelope e = Envelope(0, 0, 1.0f, 0, 4);
  e.Start();
  // With zero attack, decay and sustain time, the first Step already gives the peak and starts the
  // release by itself. A later Release leaves the position at 1.
  EXPECT_EQ(e.Step(), 1.0f);
  EXPECT_TRUE(e.releasing);
  e.Step();
  e.Release();
  EXPECT_EQ(e.position, 1);
}

TEST(SynthEnvelope, HoldSustainRestartsOnlyTheSustain) {
  SynthEnvelope e = Envelope(2, 2, 0.5f, 3, 1);
  e.Start();
  for (int i = 0; i < 6; ++i) e.Step();  // into the sustain
  e.HoldSustain();
  // HoldSustain moves the position back to 4, where attack 2 plus decay 2 end, so the full sustain
  // runs again.
  EXPECT_EQ(e.position, 4);
  int steps = 0;
  while (!e.releasing) e.Step(), ++steps;
  EXPECT_EQ(steps, 4);  // sustainTime + 1
  SynthEnvelope attack = Envelope(10, 2, 0.5f, 3, 1);
  attack.Start();
  attack.Step();
  attack.HoldSustain();
  // During the attack HoldSustain changes nothing.
  EXPECT_EQ(attack.position, 1);
}

TEST(SynthEnvelope, ReleaseZeroFallsSilentAtOnce) {
  SynthEnvelope e = Envelope(0, 0, 0.7f, 100, 0);
  e.Start();
  e.Step();
  e.Release();
  // With release 0 the envelope is not yet finished after Release; its next Step gives 0 and ends
  // it.
  EXPECT_FALSE(e.IsFinished());
  EXPECT_EQ(e.Step(), 0.0f);
  EXPECT_TRUE(e.IsFinished());
}

TEST(SynthLfo, RateZeroHoldsAtHalfAndSkipIsOneMultiplyAdd) {
  SynthLfo still;
  still.SetRate(0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(still.Step(), 0.5f);

  SynthLfo lfo;
  lfo.SetRate(255);
  // At rate 255 one cycle is about 8,659 steps, and Skip must equal adding n × increment exactly.
  EXPECT_NEAR(2 * M_PI / lfo.increment, 8659.0, 1.0);
  lfo.phase = 0.1;
  lfo.Skip(1000);
  EXPECT_EQ(lfo.phase, 0.1 + 1000 * lfo.increment);
}

}  // namespace
}  // namespace zeb
