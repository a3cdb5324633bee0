#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/mixer.h"
#include "engine/module_format.h"
#include "machines/synth/synth_machine.h"
#include "tests/fixtures.h"

namespace zeb {
namespace synth_test {

using C = SynthMachine::Column;

// A plain sound: one Square copy at the top volume, no filter, instant attack,
// the top sustain level for a long time, a release of `release` x 441
// samples. (255 means no change, so 254 is the largest byte a row can set.)
Row PlainSound(uint8_t release = 1, uint8_t glide = 0) {
  Row p(29, 0);
  p[C::kUnison] = 1;
  p[C::kWaveform0] = kSquare;
  p[C::kVolume0] = 254;
  p[C::kTranspose0] = p[C::kTranspose1] = p[C::kTranspose2] = 128;
  p[C::kAmpSustainLevel] = 254;
  p[C::kAmpSustainTime] = 254;
  p[C::kAmpRelease] = release;
  p[C::kFilterRelease] = 1;
  p[C::kGlide] = glide;
  return p;
}

// A synth machine built from rows (each 29 + tracks bytes).
struct SynthFixture {
  DspContext dsp;
  std::unique_ptr<SynthMachine> synth;
  std::vector<float> buffer;

  SynthFixture(const std::vector<Row>& rows, int tracks) {
    const int columns = 29 + tracks;
    for (const Row& r : rows) EXPECT_EQ(static_cast<int>(r.size()), columns);
    std::vector<uint8_t> pattern;
    for (int c = 0; c < columns; ++c)
      for (const Row& r : rows) pattern.push_back(r[c]);
    synth = std::make_unique<SynthMachine>(static_cast<int32_t>(rows.size()), pattern.data(), tracks, dsp);
  }

  // One tick: ApplyRow, then a render of `frames`.
  void Tick(int frames = 64) {
    synth->ApplyRow();
    Render(frames);
  }
  bool Render(int frames) {
    buffer.assign(2 * static_cast<size_t>(frames), 7.0f);
    return synth->ProcessBlock(buffer.data(), frames);
  }
  SynthVoice& Voice(int v) { return synth->voices[v]; }
};

Row WithNotes(Row parameters, std::initializer_list<uint8_t> notes) {
  parameters.insert(parameters.end(), notes);
  return parameters;
}
Row Notes(std::initializer_list<uint8_t> notes) { return WithNotes(Row(29, 255), notes); }

TEST(SynthVoice, SawAtNote41HasTheQuotedIncrement) {
  SynthFixture f({WithNotes(PlainSound(), {0x41})}, 1);
  f.synth->ApplyRow();
  EXPECT_EQ(f.Voice(0).increments[0], 0.0029662768f);
  EXPECT_NEAR(f.Voice(0).increments[0] * 44100.0, 130.8128, 1e-4);
}

TEST(SynthVoice, SingleCopyAndTwoSpreadCopiesPeakAtOneSixth) {
  for (uint8_t copies : {1, 2}) {
    Row p = PlainSound();
    p[C::kUnison] = copies;
    p[C::kSpread] = 0;
    SynthFixture f({WithNotes(p, {0x41})}, 1);
    f.synth->ApplyRow();
    f.Voice(0).volumes[0] = 1.0f;
    f.Voice(0).ampEnvelope.sustainLevel = 1.0f;
    f.Render(2000);
    float peakL = 0, peakR = 0;
    for (int i = 0; i < 2000; ++i) {
      peakL = std::max(peakL, std::fabs(f.buffer[2 * i]));
      peakR = std::max(peakR, std::fabs(f.buffer[2 * i + 1]));
    }
    EXPECT_NEAR(peakL, 1.0 / 6, 1e-7) << int(copies);
    EXPECT_NEAR(peakR, 1.0 / 6, 1e-7) << int(copies);
  }
}

TEST(SynthVoice, TwoCopiesAtSpreadZeroArePannedHardRightAndLeft) {
  Row p = PlainSound();
  p[C::kUnison] = 2;
  p[C::kWaveform1] = kSaw;  // copy-dependent phases make the channels differ
  p[C::kVolume1] = 254;
  SynthFixture f({WithNotes(p, {0x41})}, 1);
  // Copy 0 alone, rendered by a one-copy voice with copy 0's phases, equals the right channel x 2.
  const double phase0 = f.Voice(0).phases[0][0], phase1 = f.Voice(0).phases[1][0];
  f.Tick(1);
  const double volume = Store(254 / 255.0), level = Store(254 / 255.0);
  const float o0 = Store((std::fmod(static_cast<double>(static_cast<float>(phase0)), 1.0) < 0.5 ? 1.0 : -1.0) * volume);
  const float o1 = Store((std::fmod(static_cast<double>(static_cast<float>(phase1)), 1.0) - 0.5) * volume);
  const float mix = Store((static_cast<double>(o0) + o1 + 0.0) / 3.0);
  const float sumR = Store(static_cast<double>(mix) / 2.0);
  EXPECT_EQ(f.buffer[1], Store(static_cast<double>(sumR) * level));
}

TEST(SynthVoice, ThreeOffOscillatorsAreSilentWhateverTheFilter) {
  Row p = PlainSound();
  p[C::kWaveform0] = kOff;
  p[C::kFilterType] = kBandPassSkirt;
  p[C::kCutoff] = 100;
  p[C::kResonance] = 200;
  SynthFixture f({WithNotes(p, {0x41})}, 1);
  f.Tick(500);
  for (float v : f.buffer) ASSERT_EQ(v, 0.0f);
}

TEST(SynthVoice, IdleRenderMovesOnlyTheLfo) {
  Row p = PlainSound();
  p[C::kLfoRate] = 100;
  SynthFixture f({WithNotes(p, {0})}, 1);
  f.synth->ApplyRow();
  EXPECT_TRUE(f.Render(300));
  for (float v : f.buffer) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(f.Voice(0).lfo.phase, 300 * f.Voice(0).lfo.increment);
}

TEST(SynthVoice, VoiceFallsIdleOnlyAtTheStartOfARender) {
  // Release of 1 x 441 samples: the note-off's release ends inside the block.
  SynthFixture f({WithNotes(PlainSound(), {0x41}), Notes({255})}, 1);
  f.Tick(100);
  f.synth->ApplyRow();
  EXPECT_TRUE(f.Voice(0).ampEnvelope.releasing);
  f.Render(1000);
  EXPECT_TRUE(f.Voice(0).ampEnvelope.IsFinished());
  EXPECT_FALSE(f.Voice(0).IsIdle());
  f.Render(10);
  EXPECT_TRUE(f.Voice(0).IsIdle());
}

TEST(SynthMachine, AlternateModeDispatch) {
  // Long release: A keeps releasing while B plays.
  SynthFixture f({WithNotes(PlainSound(200), {0x41}), Notes({0x45}), Notes({0x48})}, 1);
  f.Tick();
  EXPECT_FALSE(f.Voice(0).IsIdle());
  EXPECT_TRUE(f.Voice(1).IsIdle());
  f.Tick();  // A released, B starts
  EXPECT_TRUE(f.Voice(0).ampEnvelope.releasing);
  EXPECT_FALSE(f.Voice(1).ampEnvelope.releasing);
  EXPECT_EQ(f.Voice(1).increments[0], Store(f.synth->pitchTable[0x45] / 2.0 / 44100.0));
  const int32_t releasePosition = f.Voice(0).ampEnvelope.position;
  f.synth->ApplyRow();  // A still releasing: released again (no effect), B retriggered
  EXPECT_EQ(f.Voice(0).ampEnvelope.position, releasePosition);
  EXPECT_EQ(f.Voice(1).ampEnvelope.position, 0);
  EXPECT_EQ(f.Voice(1).increments[0], Store(f.synth->pitchTable[0x48] / 2.0 / 44100.0));
}

TEST(SynthMachine, AlternateModeStartsOnAWhenOnlyBSounds) {
  SynthFixture f({WithNotes(PlainSound(1), {0x41}), Notes({0x45}), Notes({0}), Notes({0x48})}, 1);
  f.Tick();
  f.Tick(2000);  // A releases and finishes within the block
  f.Tick();      // A falls idle here
  EXPECT_TRUE(f.Voice(0).IsIdle());
  f.synth->ApplyRow();
  EXPECT_FALSE(f.Voice(0).ampEnvelope.releasing);  // A plays the new note
  EXPECT_TRUE(f.Voice(1).ampEnvelope.releasing);   // B is released
}

TEST(SynthMachine, GlideModeStaysOnAAndGlides) {
  SynthFixture f({WithNotes(PlainSound(1, 2), {0x41}), Notes({0x51}), Notes({255}), Notes({0}), Notes({0x45})}, 1);
  f.Tick();
  const float start = f.Voice(0).increments[0];
  f.synth->ApplyRow();  // gliding an octave up over 2 x 510 frames
  EXPECT_EQ(f.Voice(0).glideRemaining, 1020);
  EXPECT_TRUE(f.Voice(1).IsIdle());
  EXPECT_EQ(f.Voice(0).increments[0], start);
  f.Render(1020);
  EXPECT_EQ(f.Voice(0).glideRemaining, 0);
  EXPECT_NEAR(f.Voice(0).increments[0], 2 * start, 1e-7);  // float steps, not set to the target
  f.Tick(2000);                                            // note-off; the release completes
  f.Tick();                                                // falls idle
  f.synth->ApplyRow();                                     // retriggers A without glide
  EXPECT_EQ(f.Voice(0).glideRemaining, 0);
  EXPECT_EQ(f.Voice(0).increments[0], Store(f.synth->pitchTable[0x45] / 2.0 / 44100.0));
}

// A glide's steps start from the targets rounded to single precision, for
// every oscillator alike: an optimiser that kept the targets in double lanes
// got oscillators 0 and 1 wrong in the last bits while oscillator 2 was right.
TEST(SynthMachine, GlideStepsStartFromTheStoredTargetOfEveryOscillator) {
  Row sound = PlainSound(1, 2);
  const int transpositions[kOscillators] = {33, 1, -30};
  const int transposeColumns[kOscillators] = {C::kTranspose0, C::kTranspose1, C::kTranspose2};
  for (int k = 0; k < kOscillators; ++k) sound[transposeColumns[k]] = static_cast<uint8_t>(128 + transpositions[k]);
  SynthFixture f({WithNotes(sound, {0x41}), Notes({0x7A})}, 1);
  f.Tick(100);
  float before[kOscillators];
  for (int k = 0; k < kOscillators; ++k) before[k] = f.Voice(0).increments[k];
  f.synth->ApplyRow();  // glides while sounding
  const int remaining = f.Voice(0).glideRemaining;
  ASSERT_EQ(remaining, 2 * 510);
  for (int k = 0; k < kOscillators; ++k) {
    const int n = 12 * 7 + 10 + transpositions[k];
    const float target = Store(f.synth->pitchTable[16 * (n / 12) + n % 12] / 2.0 / 44100.0);
    EXPECT_EQ(f.Voice(0).glideSteps[k], (static_cast<double>(target) - static_cast<double>(before[k])) / remaining)
        << "oscillator " << k;
  }
}

TEST(SynthMachine, NoteOffIsOfferedEveryTickWithoutEffect) {
  SynthFixture f({WithNotes(PlainSound(100), {0x41}), Notes({255}), Notes({0}), Notes({0})}, 1);
  f.Tick();
  f.Tick();
  const int32_t position = f.Voice(0).ampEnvelope.position;
  f.Tick(10);
  EXPECT_EQ(f.synth->notes[0], 255);
  EXPECT_EQ(f.Voice(0).ampEnvelope.position, position + 10);
}

TEST(SynthMachine, IdleVoicesGiveSilenceButStillReportOutput) {
  SynthFixture f({WithNotes(PlainSound(), {0, 0})}, 2);
  f.synth->ApplyRow();
  EXPECT_TRUE(f.Render(128));
  for (float v : f.buffer) ASSERT_EQ(v, 0.0f);
  SynthFixture none({Row(29, 255)}, 0);
  EXPECT_FALSE(none.Render(16));
  for (float v : none.buffer) ASSERT_EQ(v, 0.0f);
}

TEST(SynthMachine, VoicesTakeNinetySixDrawsEachInOrder) {
  SynthFixture f({WithNotes(PlainSound(), {0, 0})}, 2);
  RandomSource expected;
  for (int v = 0; v < 4; ++v)
    for (int j = 0; j < 32; ++j)
      for (int k = 0; k < 3; ++k) ASSERT_EQ(f.Voice(v).phases[k][j], expected.Unit()) << v << "/" << j << "/" << k;
  EXPECT_EQ(f.dsp.random.state, expected.state);
}

TEST(SynthMachine, AfterTheLastRowNothingChanges) {
  SynthFixture f({WithNotes(PlainSound(), {0x41})}, 1);
  f.synth->ApplyRow();
  f.synth->parameters[0] = 9;
  f.synth->ApplyRow();
  EXPECT_EQ(f.synth->parameters[0], 9);
  EXPECT_EQ(f.Voice(0).unisonCount, 1);
}

TEST(SynthMachine, OutOfRangeParametersRenderWithoutCrashing) {
  Row p = PlainSound();
  p[C::kUnison] = 200;   // clamped to 32
  p[C::kWaveform0] = 9;  // acts as Off
  p[C::kWaveform1] = kNoise;
  p[C::kVolume1] = 254;
  p[C::kTranspose1] = 254;  // far above the table: clamped
  p[C::kFilterType] = 99;   // bypass
  SynthFixture f({WithNotes(p, {0xFF - 1})}, 1);
  f.Tick(256);
  EXPECT_EQ(f.Voice(0).unisonCount, 32);
  for (float v : f.buffer) ASSERT_TRUE(std::isfinite(v));
  p[C::kUnison] = 0;
  SynthFixture silent({WithNotes(p, {0x41})}, 1);
  silent.Tick(256);
  for (float v : silent.buffer) ASSERT_EQ(v, 0.0f);
}

TEST(SynthMachine, ANoteBeforeTheWindowSoundsWhenTheWindowOpens) {
  ModuleDesign design = test::MinimalDesign(6);
  MachineDesign synth;
  synth.type = kSynth;
  synth.trackCount = 1;
  synth.firstActiveTick = 4;  // runs from tick 3
  synth.rows = {WithNotes(PlainSound(), {0x41})};
  design.machines.push_back(synth);
  design.connections = {{1, 0, 255}};
  const auto song = test::StartTestEngine(WriteModule(design));
  auto* machine = static_cast<SynthMachine*>(song->machines[1].get());
  std::vector<float> out(2 * 4000);
  for (int tick = 0; tick < 4; ++tick) {
    BeginTick(*song);
    Mix(*song, out.data(), song->samplesPerTick);
    const bool silent =
        std::all_of(out.begin(), out.begin() + 2 * song->samplesPerTick, [](float v) { return v == 0; });
    EXPECT_EQ(silent, tick < 3) << tick;
    EXPECT_EQ(machine->voices[0].ampEnvelope.position, tick < 3 ? 0 : song->samplesPerTick) << tick;
  }
}

}  // namespace synth_test
}  // namespace zeb

namespace zeb {
namespace synth_test {

// Every waveform, odd and even unison counts, detune, spread, glide and a
// moving filter, pinned: the voice's arithmetic may be rearranged only if
// these bits stay.
TEST(SynthVoice, GoldenRenderOfEveryWaveform) {
  struct Case {
    uint8_t unison, w0, w1, w2, filter, glide;
    uint64_t expected;
  };
  const Case cases[] = {
      {1, kSine, kSaw, kSquare, kLowPass, 0, 0x4798f206c467151dull},
      {7, kNoise, kTriangle, kSine, kHighPass, 3, 0xe8506a6e6340a899ull},
      {8, kSaw, kNoise, kNoise, kBandPassSkirt, 0, 0x78002e4ed2671822ull},
      {32, kTriangle, kSquare, kOff, kNotch, 1, 0x902d21367b83e406ull},
      {5, kSquare, kSine, kTriangle, kAllPass, 0, 0x9b0d18561c21d516ull},
      {2, kNoise, kOff, kSaw, kBandPassPeak, 2, 0x8b36ed3966b89cb1ull},
  };
  for (const Case& c : cases) {
    Row p = PlainSound(20, c.glide);
    p[C::kUnison] = c.unison;
    p[C::kWaveform0] = c.w0, p[C::kWaveform1] = c.w1, p[C::kWaveform2] = c.w2;
    p[C::kVolume1] = 150, p[C::kVolume2] = 90;
    p[C::kTranspose1] = 135, p[C::kTranspose2] = 116;
    p[C::kDetune] = 200;
    p[C::kFilterType] = c.filter;
    p[C::kCutoff] = 120;
    p[C::kResonance] = 70;
    p[C::kFilterAttack] = 3, p[C::kFilterDecay] = 9, p[C::kFilterSustainLevel] = 80;
    p[C::kEnvelopeDepth] = 200;
    p[C::kLfoRate] = 180, p[C::kLfoDepth] = 160;
    p[C::kSpread] = 70;
    SynthFixture f({WithNotes(p, {0x31}), Notes({0x38}), Notes({0}), Notes({255})}, 1);
    uint64_t hash = test::kFnv1aStart;
    for (int tick = 0; tick < 4; ++tick) {
      f.Tick(1500 + 77 * tick);
      hash = test::Fnv1a(f.buffer.data(), sizeof(float) * f.buffer.size(), hash);
    }
    EXPECT_EQ(hash, c.expected) << "unison " << int(c.unison) << std::hex << " got 0x" << hash;
  }
}

}  // namespace synth_test
}  // namespace zeb
