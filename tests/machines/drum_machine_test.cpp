#include "machines/drums/drum_machine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/constants.h"
#include "engine/module_writer.h"
#include "tests/wave_fixtures.h"

namespace zeb {
namespace drum_machine_test {

using Column = DrumColumn;

// The embedded song's first drum row: fs = 1032 Hz, fb = 64.5 Hz, fc = 1032 Hz,
// both pitch curves at 224, triggers off.
const Row kExampleRow = {48, 3, 32, 224, 96, 64, 48, 128, 32, 224, 96, 64, 16, 240, 0, 0, 0};

class DrumMachineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dsp_ = new DspContext;
    dsp_->Build();
  }
  static void TearDownTestSuite() {
    delete dsp_;
    dsp_ = nullptr;
  }
  void SetUp() override { dsp_->noise.position = 0; }

  static std::unique_ptr<DrumMachine> Make(const std::vector<Row>& rows = {}) {
    const std::vector<uint8_t> pattern = test::ColumnMajor(rows, Column::kCount);
    return std::make_unique<DrumMachine>(static_cast<int32_t>(rows.size()), pattern.data(), *dsp_);
  }
  // A machine with the example parameters and the given trigger levels.
  static std::unique_ptr<DrumMachine> Example(uint8_t tone, uint8_t blend, uint8_t noise) {
    auto drums = Make();
    std::copy(kExampleRow.begin(), kExampleRow.end(), drums->parameters.begin());
    drums->parameters[Column::kToneTrigger] = tone;
    drums->parameters[Column::kBlendTrigger] = blend;
    drums->parameters[Column::kNoiseTrigger] = noise;
    return drums;
  }
  // Renders blocks of the given sizes one after another into one buffer.
  static std::vector<float> Render(DrumMachine& drums, const std::vector<int>& blocks) {
    int total = 0;
    for (int frames : blocks) total += frames;
    std::vector<float> out(2 * static_cast<size_t>(total), 0.0f);
    float* at = out.data();
    for (int frames : blocks) {
      drums.ProcessBlock(at, frames);
      at += 2 * frames;
    }
    return out;
  }

  static DspContext* dsp_;
};

DspContext* DrumMachineTest::dsp_ = nullptr;

TEST_F(DrumMachineTest, UntriggeredMachineWritesZerosButReportsSoundAndReadsNoise) {
  auto drums = Make();
  std::vector<float> buffer(2 * 1000, 7.0f);
  EXPECT_TRUE(drums->ProcessBlock(buffer.data(), 1000));
  for (size_t k = 0; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], 0.0f) << k;
  // The never-triggered NoiseLayer and BlendLayer sound at level 0: one noise
  // value each per frame.
  EXPECT_EQ(dsp_->noise.position, 2000u);
  EXPECT_TRUE(drums->ProcessBlock(buffer.data(), 1));
}

TEST_F(DrumMachineTest, NoiseLayerLastsAsLongAsItsSinglePrecisionEnvelope) {
  struct Case {
    uint8_t length;
    int frames;
  };
  // 255 falls short of the nominal 43,928 frames: the step is accumulated in
  // single precision. Length 0 is an infinite step: one frame.
  for (const Case& c : {Case{16, 2757}, Case{48, 8269}, Case{255, 43921}, Case{0, 1}}) {
    SCOPED_TRACE(static_cast<int>(c.length));
    dsp_->noise.position = 0;
    auto drums = Example(200, 200, 200);
    // The other two layers end after their first frame.
    for (int column :
         {Column::kTonePitchLength, Column::kToneAmpLength, Column::kBlendPitchLength, Column::kBlendAmpLength})
      drums->parameters[column] = 0;
    drums->parameters[Column::kNoiseAmpLength] = c.length;
    int frames = 0;
    float frame[2];
    while (drums->ProcessBlock(frame, 1) && frames < 50000) {
      ++frames;
      ASSERT_EQ(frame[0], frame[1]);
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(frame[0], 0.0f);
    // One value per sounding frame, and the blend's on the first frame only:
    // a finished layer reads no noise.
    EXPECT_EQ(dsp_->noise.position, static_cast<uint32_t>(c.frames) + 1);
  }
}

TEST_F(DrumMachineTest, NoiseLayerReadsBeforeTheBlendLayer) {
  // One layer is triggered, the other sounds untriggered at level 0 but
  // reads its noise all the same, the NoiseLayer first. So frame i of the
  // output carries the sign of noise entry 2i + 1 when the NoiseLayer is
  // heard, of entry 2i + 2 when the BlendLayer is (the first read returns
  // entry 1). A blendToneShare of 0 makes the blend pure noise.
  struct Case {
    const char* what;
    uint8_t blend, noise;
    size_t firstEntry;
  };
  for (const Case& c : {Case{"noise layer", 0, 254, 1}, Case{"blend layer", 254, 0, 2}}) {
    SCOPED_TRACE(c.what);
    dsp_->noise.position = 0;
    auto drums = Example(0, c.blend, c.noise);
    drums->parameters[Column::kNoiseAmpLength] = 255;
    drums->parameters[Column::kBlendAmpLength] = 255;
    drums->parameters[Column::kBlendToneShare] = 0;
    std::vector<float> buffer(2 * 1000);
    drums->ProcessBlock(buffer.data(), 1000);
    for (size_t i = 0; i < 1000; ++i) {
      const float entry = dsp_->noise.entries[2 * i + c.firstEntry];
      ASSERT_EQ(buffer[2 * i] > 0.0f, entry > 0.5f) << "frame " << i;
    }
  }
}

TEST_F(DrumMachineTest, LengthZeroEnvelopesSoundOneFrameAndStayFinite) {
  auto drums = Example(254, 254, 254);
  for (int column : {Column::kTonePitchLength, Column::kToneAmpLength, Column::kBlendPitchLength,
                     Column::kBlendAmpLength, Column::kNoiseAmpLength})
    drums->parameters[column] = 0;
  std::vector<float> first(2 * 16);
  EXPECT_TRUE(drums->ProcessBlock(first.data(), 16));
  EXPECT_NE(first[0], 0.0f);
  for (size_t k = 2; k < first.size(); ++k) EXPECT_EQ(first[k], 0.0f) << k;
  std::vector<float> later(2 * 100000);
  EXPECT_FALSE(drums->ProcessBlock(later.data(), 100000));
  // The blend's first frequency holds for the first eight frames, although
  // its pitch envelope ended after one; from then on its phase stands still.
  float blendPhase = 0;
  for (int i = 0; i < 8; ++i) blendPhase = Store(blendPhase + 1031.9685f / 2.0 / 44100.0);
  EXPECT_EQ(drums->blend.phase, blendPhase);
  EXPECT_TRUE(std::isfinite(drums->tone.phase));
}

TEST_F(DrumMachineTest, FirstFrequenciesAreHeldForEightFrames) {
  auto drums = Example(240, 240, 0);
  std::vector<float> buffer(2 * 9);
  drums->ProcessBlock(buffer.data(), 1);
  // The phase advances by f / 2 / 44100: the first frequencies, read back.
  const float fTone = -902.97046f;  // starts near 2 fb - fs, below zero
  const float fBlend = 1031.9685f;
  EXPECT_EQ(drums->tone.phase, Store(fTone / 2.0 / 44100.0));
  EXPECT_EQ(drums->blend.phase, Store(fBlend / 2.0 / 44100.0));

  drums = Example(240, 240, 0);
  drums->ProcessBlock(buffer.data(), 9);
  float tone = 0, blend = 0;
  for (int i = 0; i < 8; ++i) {
    tone = Store(tone + fTone / 2.0 / 44100.0);
    blend = Store(blend + fBlend / 2.0 / 44100.0);
  }
  // Frame 8 takes new frequencies from the moved pitch envelopes.
  EXPECT_NE(drums->tone.phase, Store(tone + fTone / 2.0 / 44100.0));
  EXPECT_NE(drums->blend.phase, Store(blend + fBlend / 2.0 / 44100.0));
  drums = Example(240, 240, 0);
  drums->ProcessBlock(buffer.data(), 8);
  EXPECT_EQ(drums->tone.phase, tone);
  EXPECT_EQ(drums->blend.phase, blend);
}

TEST_F(DrumMachineTest, FrequencyGridRestartsWithEveryCall) {
  // A fast pitch sweep, so every update changes the frequency.
  auto render = [&](const std::vector<int>& blocks) {
    dsp_->noise.position = 0;
    auto drums = Example(240, 240, 240);
    drums->parameters[Column::kTonePitchLength] = 1;
    drums->parameters[Column::kBlendPitchLength] = 1;
    return Render(*drums, blocks);
  };
  const std::vector<float> whole = render({24});
  EXPECT_EQ(render({8, 16}), whole);
  EXPECT_EQ(render({8, 8, 8}), whole);

  // A call of 5 frames: the next call updates at its frame 0, the fifth
  // frame of the whole, which first changes the output of frame 6.
  const std::vector<float> split = render({5, 19});
  for (size_t k = 0; k < 2 * 6; ++k) ASSERT_EQ(split[k], whole[k]) << "sample " << k;
  EXPECT_NE(split[2 * 6], whole[2 * 6]);
}

TEST_F(DrumMachineTest, OutputOverwritesTheBufferWithEqualChannels) {
  auto render = [&](float fill) {
    dsp_->noise.position = 0;
    auto drums = Example(250, 120, 180);
    std::vector<float> buffer(2 * 3000, fill);
    drums->ProcessBlock(buffer.data(), 3000);
    return buffer;
  };
  const std::vector<float> clean = render(0.0f);
  EXPECT_EQ(render(0.75f), clean);
  for (size_t k = 0; k < clean.size(); k += 2) ASSERT_EQ(clean[k], clean[k + 1]) << "frame " << k / 2;
}

TEST_F(DrumMachineTest, RowsStoreBytesAndTriggersWaitForTheNextBlock) {
  Row unchanged = UnchangedRow(Column::kCount);
  Row first = kExampleRow;
  first[Column::kToneTrigger] = 200;
  Row retrigger = unchanged;
  retrigger[Column::kToneTrigger] = 100;
  Row pending = unchanged;
  pending[Column::kToneTrigger] = 50;
  pending[Column::kToneBase] = 9;
  Row cancel = unchanged;
  cancel[Column::kToneTrigger] = 0;
  auto drums = Make({first, unchanged, retrigger, pending, cancel});
  std::vector<float> buffer(2 * 100);

  drums->ApplyRow();
  EXPECT_EQ(drums->parameters[Column::kToneTrigger], 200);
  EXPECT_EQ(drums->tone.level, 0.0f);  // stored only
  drums->ProcessBlock(buffer.data(), 100);
  EXPECT_EQ(drums->tone.level, Store(200 / 255.0));
  EXPECT_EQ(drums->parameters[Column::kToneTrigger], 0);  // consumed
  const float afterOneBlock = drums->tone.ampPosition;

  drums->ApplyRow();  // 255 everywhere: no change, no new trigger
  EXPECT_EQ(drums->parameters[Column::kToneSweep], 48);
  drums->ProcessBlock(buffer.data(), 100);
  EXPECT_GT(drums->tone.ampPosition, afterOneBlock);

  // A trigger in the next tick restarts the layer from position 0, as fresh.
  drums->ApplyRow();
  const std::vector<float> restarted = Render(*drums, {100});
  auto fresh = Example(100, 0, 0);
  EXPECT_EQ(Render(*fresh, {100}), restarted);

  // Stored while the machine does not run, then cancelled by a 0.
  drums->ApplyRow();
  EXPECT_EQ(drums->parameters[Column::kToneTrigger], 50);
  drums->ApplyRow();
  EXPECT_EQ(drums->parameters[Column::kToneTrigger], 0);
  EXPECT_EQ(drums->parameters[Column::kToneBase], 9);
  drums->ProcessBlock(buffer.data(), 100);
  EXPECT_EQ(drums->tone.level, Store(100 / 255.0));
  // Rows used up: nothing changes any more.
  drums->ApplyRow();
  EXPECT_EQ(drums->rowCursor, 5);
}

}  // namespace drum_machine_test
}  // namespace zeb
