// A kind that exists only in this file: registered, it validates, loads,
// mixes, is written and compiled from a song and decompiled back, with
// nothing outside its own code and the registry knowing it.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/machine_kind.h"
#include "engine/validate.h"
#include "engine/module_writer.h"
#include "engine/tick_loop.h"
#include "songs/language/compiler.h"
#include "songs/language/decompiler.h"
#include "tests/fixtures.h"

namespace zeb {
namespace made_up_kind_test {

// A gain: multiplies both channels by byte / 128; runs only when fed.
class GainMachine final : public Machine {
 public:
  GainMachine(int32_t rows, const uint8_t* pattern) : rows_(RowTable::FromColumns(pattern, rows, 1, 1)) {
    rowCount = rows;
  }
  void ApplyRow() override {
    if (const uint8_t* row = TakeRow(rows_); row && row[0] != kNoChange) amount = row[0];
  }
  bool ProcessBlock(float* buffer, int frames) override {
    for (int k = 0; k < 2 * frames; ++k) buffer[k] = Store(buffer[k] * (amount / 128.0));
    return true;
  }
  std::unique_ptr<MachineState> SaveState() const override { return SaveCopy(*this); }
  void RestoreState(const MachineState& saved) override { RestoreCopy(*this, saved, &GainMachine::rows_); }
  static constexpr int kColumnCount = 1;
  uint8_t amount = 128;

 private:
  RowTable rows_;
};

constexpr ColumnUnit kTimes[] = {{"x", [](int b, const UnitContext&) { return b / 128.0; }}};
constexpr ColumnInfo kColumns[] = {
    {.name = "amount", .meaning = "gain: byte / 128", .units = kTimes, .defaultByte = 128}};
constexpr uint8_t kGainType = 42;
constinit const MachineKind kGainKind = {
    .type = kGainType,
    .name = "gain",
    .summary = "a made-up gain",
    .columns = kColumns,
    .create = CreateEffect<GainMachine>,
    .footprint = EffectFootprint<GainMachine>,
    .warn = nullptr,
};

TEST(MadeUpKind, NeedsOnlyItsOwnCodeAndTheRegistry) {
  const std::string song =
      "tempo 120\nlength 4\nsynth lead\n  set waveform0=saw volume0=50%\n  at 0 note=C-4\n"
      "gain boost\n  set amount=1.5x\nlead -> boost\nboost -> master\n";
  EXPECT_FALSE(song::CompileSong(song, "gain.song", ".").Ok()) << "unknown before it is registered";

  const AddedMachineKind registered(kGainKind);
  const song::CompileResult compiled = song::CompileSong(song, "gain.song", ".");
  ASSERT_TRUE(compiled.Ok()) << compiled.errors.front().Describe();
  const ValidationReport report = ValidateModule(compiled.module);
  ASSERT_TRUE(report.Valid()) << report.problems.front().Describe(compiled.module);
  EXPECT_EQ(compiled.module[HeaderLayout::kMachineTypes + 2], kGainType);

  // The same song with the gain at 1x: the boosted one is half as loud again, exactly.
  std::string plain = song;
  plain.replace(plain.find("amount=1.5x"), 11, "amount=1x");
  auto render = [](const std::vector<uint8_t>& module) {
    auto engine = test::StartTestEngine(module);
    std::vector<float> mix;
    RenderTicks(*engine, engine->songLength, [&](const TickBlock& b) {
      mix.insert(mix.end(), b.mix, b.mix + 2 * b.frames);
      return true;
    });
    return mix;
  };
  const std::vector<float> boosted = render(compiled.module);
  const std::vector<float> unity = render(song::CompileSong(plain, "gain.song", ".").module);
  ASSERT_EQ(boosted.size(), unity.size());
  float peak = 0.0f;
  for (size_t k = 0; k < unity.size(); ++k) {
    EXPECT_EQ(boosted[k], Store(unity[k] * (192 / 128.0))) << k;
    peak = std::max(peak, std::fabs(unity[k]));
  }
  EXPECT_GT(peak, 0.01f);

  std::string text, error;
  ASSERT_TRUE(song::DecompileModule(compiled.module, {}, text, error)) << error;
  EXPECT_NE(text.find("\ngain "), std::string::npos) << text;
  EXPECT_EQ(song::CompileSong(text, "back.song", ".").module, compiled.module);
}

}  // namespace made_up_kind_test
}  // namespace zeb
