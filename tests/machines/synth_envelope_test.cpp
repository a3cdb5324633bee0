/*
 * Tests SynthEnvelope, whose stage lengths and sustain level are plain fields, and SynthLfo. A new
 * envelope is finished and outputs 0 until Start is called. Step then walks attack, decay, sustain
 * and release one frame at a time, while Release and HoldSustain move it between stages. The tests
 * trace one full shape value by value and check Release and HoldSustain at different stages and
 * with zero-length stages. A seeded RandomSource drives a check that StepBlock matches repeated
 * Step calls in both output and state.
 */
#include "dsp/random.h"
#include "machines/synth/envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zeb {
namespace synth_envelope_test {

// Sets only the five shape fields; every other field keeps its default.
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
  // INT32_MAX is the finished position. Release, HoldSustain and Step all leave it there.
  EXPECT_EQ(e.position, INT32_MAX);
  EXPECT_TRUE(e.IsFinished());
}

TEST(SynthEnvelope, FullShapeValueByValue) {
  SynthEnvelope e = Envelope(441, 441, 0.5f, 4410, 441);
  e.Start();
  std::vector<float> v;
  // 441 attack + 441 decay + 4,411 sustain (sustainTime + 1) + 442 release, plus 5 frames after
  // the end.
  for (int i = 0; i < 441 + 441 + 4411 + 442 + 5; ++i) v.push_back(e.Step());
  size_t i = 0;
  // The attack rises as a / 441 from 0, and frame 441 is exactly 1.0.
  for (int a = 0; a < 441; ++a, ++i) ASSERT_EQ(v[i], static_cast<float>(a / 441.0)) << i;
  EXPECT_EQ(v[i], 1.0f);
  // The decay falls from 1 toward 0.5. Its last frame is 0.5 + 0.5/441, one step short of the
  // level.
  for (int d = 0; d < 441; ++d, ++i) ASSERT_EQ(v[i], static_cast<float>(0.5 * (1.0 - d / 441.0) + 0.5)) << i;
  EXPECT_EQ(v[i - 1], static_cast<float>(0.5 + 0.5 / 441));
  for (int s = 0; s < 4411; ++s, ++i) ASSERT_EQ(v[i], 0.5f) << i;
  EXPECT_EQ(v[i], 0.5f);  // the release starts at the level
  // The release runs (1 − r/441) × 0.5, so r = 441 gives exactly 0.
  for (int r = 0; r < 442; ++r, ++i) ASSERT_EQ(v[i], static_cast<float>((1.0 - r / 441.0) * 0.5)) << i;
  EXPECT_EQ(v[i - 1], 0.0f);
  for (; i < v.size(); ++i) EXPECT_EQ(v[i], 0.0f);
  EXPECT_TRUE(e.IsFinished());
}

TEST(SynthEnvelope, ReleaseTwiceIsReleaseOnce) {
  SynthEnvelope once = Envelope(10, 10, 0.5f, 100, 20), twice = once;
  once.Start();
  twice.Start();
  // 15 steps pass the 10-frame attack and end inside the decay, before either envelope is
  // released.
  for (int i = 0; i < 15; ++i) once.Step(), twice.Step();
  once.Release();
  twice.Release();
  twice.Step();
  once.Step();
  twice.Release();  // during the release: nothing
  // The second Release, during the release, must leave the next 25 values identical to the
  // envelope released once.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(once.Step(), twice.Step()) << i;
}

TEST(SynthEnvelope, ReleaseAfterSelfReleaseDoesNotRestart) {
  // With zero attack, decay and sustainTime, the first Step already returns 1.0 and the envelope
  // is releasing.
  SynthEnvelope e = Envelope(0, 0, 1.0f, 0, 4);
  e.Start();
  EXPECT_EQ(e.Step(), 1.0f);
  EXPECT_TRUE(e.releasing);
  e.Step();
  e.Release();
  // One release frame has passed, and the later Release does not reset position 1 to the start.
  EXPECT_EQ(e.position, 1);
}

TEST(SynthEnvelope, HoldSustainRestartsOnlyTheSustain) {
  // Attack 2 + decay 2 put the sustain at position 4, so 6 steps land inside it and HoldSustain
  // moves back to 4.
  SynthEnvelope e = Envelope(2, 2, 0.5f, 3, 1);
  e.Start();
  for (int i = 0; i < 6; ++i) e.Step();  // into the sustain
  e.HoldSustain();
  EXPECT_EQ(e.position, 4);
  int steps = 0;
  while (!e.releasing) e.Step(), ++steps;
  EXPECT_EQ(steps, 4);  // sustainTime + 1
  SynthEnvelope attack = Envelope(10, 2, 0.5f, 3, 1);
  attack.Start();
  attack.Step();
  attack.HoldSustain();
  // Called inside the attack, HoldSustain leaves the position where it is.
  EXPECT_EQ(attack.position, 1);
}

TEST(SynthEnvelope, ReleaseZeroFallsSilentAtOnce) {
  SynthEnvelope e = Envelope(0, 0, 0.7f, 100, 0);
  e.Start();
  e.Step();
  e.Release();
  // Right after Release with a release length of 0, the envelope is not yet finished; the next
  // Step outputs 0 and finishes it.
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
  // Rate 255 gives a period of 2π / increment ≈ 8,659 steps.
  EXPECT_NEAR(2 * M_PI / lfo.increment, 8659.0, 1.0);
  lfo.phase = 0.1;
  lfo.Skip(1000);
  // Skip(1000) must equal exactly the phase plus 1,000 × increment, a single multiply-add, not
  // 1,000 separate additions.
  EXPECT_EQ(lfo.phase, 0.1 + 1000 * lfo.increment);
}

// A block of steps gives what the steps give one by one, value for value and
// state for state, through every stage, with settings that change between
// blocks (a row can change them mid-note) and notes that start, hold and
// release between them.
TEST(SynthEnvelope, StepBlockIsStepAfterStep) {
  RandomSource random;
  random.Seed(99);
  // Modulo maps each draw into 0..most. The seed 99 makes every trial repeat exactly.
  auto pick = [&](int most) { return random.Next() % (most + 1); };
  for (int trial = 0; trial < 300; ++trial) {
    SynthEnvelope one, block;
    for (int part = 0; part < 12; ++part) {
      // Multiples of small primes include 0, so zero-length stages occur often.
      const int32_t attack = pick(3) * 37, decay = pick(3) * 29, sustainTime = pick(3) * 53, release = pick(3) * 31;
      const float sustainLevel = Store(pick(255) / 255.0);
      for (SynthEnvelope* e : {&one, &block}) {
        e->attack = attack, e->decay = decay, e->sustainTime = sustainTime, e->release = release;
        e->sustainLevel = sustainLevel;
      }
      // 0 starts, 1 releases, 2 holds the sustain, and 3 or 4 leave the envelopes as they are.
      switch (pick(4)) {
        case 0: one.Start(), block.Start(); break;
        case 1: one.Release(), block.Release(); break;
        case 2: one.HoldSustain(), block.HoldSustain(); break;
        default: break;
      }
      const int frames = 1 + pick(200);
      std::vector<float> stepped(static_cast<size_t>(frames)), blocked(static_cast<size_t>(frames));
      for (float& v : stepped) v = one.Step();
      block.StepBlock(blocked.data(), frames);
      ASSERT_EQ(stepped, blocked) << "trial " << trial << ", part " << part;
      ASSERT_EQ(one.position, block.position);
      ASSERT_EQ(one.releasing, block.releasing);
      // Besides the output values, the position, the releasing flag and the level must also match
      // after every part.
      ASSERT_EQ(one.level, block.level);
    }
  }
}

}  // namespace synth_envelope_test
}  // namespace zeb
