// Every effect the registry knows, through the engine, by being registered:
// its rows reach the columns it names (each named column changes the sound,
// no unused one does), the engine runs it exactly as it runs alone, and its
// tail rings on unfed only when the kind says it runs unfed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/machine_kind.h"
#include "engine/module_format.h"
#include "tests/effect_fixtures.h"

namespace zeb {
namespace effect_kinds_test {

using test::Bits;
using test::Stereo;

std::vector<const MachineKind*> Effects() {
  std::vector<const MachineKind*> effects;
  for (const MachineKind* kind : MachineKinds())
    if (kind->create && !kind->generator) effects.push_back(kind);
  return effects;
}

// A row of every column at the language's default (what a song starts an
// effect at, chosen to be heard), or mid-scale where there is none.
Row DefaultRow(const MachineKind& kind) {
  Row row;
  for (const ColumnInfo& c : kind.columns)
    row.push_back(static_cast<uint8_t>(c.defaultByte >= 0 ? c.defaultByte : 128));
  return row;
}

std::unique_ptr<Machine> Create(const MachineKind& kind, const std::vector<Row>& rows) {
  const std::vector<uint8_t> pattern = test::ColumnMajor(rows);
  DspContext dsp;
  size_t blockBytes = 0;
  return kind.create(static_cast<int32_t>(rows.size()), 0, pattern.data(), dsp, blockBytes);
}

// Half a second of a tone with some noise in it, both channels different.
Stereo Signal(int frames) {
  Stereo s(frames);
  uint32_t state = 1;
  for (int n = 0; n < frames; ++n) {
    state = state * 214013 + 2531011;
    const double noise = ((state >> 16) & 0x7FFF) / 32768.0 - 0.5;
    s.Left(n) = static_cast<float>(0.5 * std::sin(0.031 * n) + 0.2 * noise);
    s.Right(n) = static_cast<float>(0.4 * std::sin(0.047 * n + 1.0) - 0.1 * noise);
  }
  return s;
}

// What the machine makes of the signal after taking the rows in turn, one
// per block of `block` frames.
std::vector<float> RunAlone(const MachineKind& kind, const std::vector<Row>& rows, int frames, int block) {
  auto machine = Create(kind, rows);
  Stereo buffer = Signal(frames);
  for (int start = 0; start < frames; start += block) {
    machine->ApplyRow();
    machine->ProcessBlock(buffer.data() + 2 * static_cast<size_t>(start), std::min(block, frames - start));
  }
  return buffer.samples;
}

class EffectKind : public testing::TestWithParam<const MachineKind*> {};

TEST_P(EffectKind, EveryNamedColumnChangesTheSoundAndNoUnusedOneDoes) {
  const MachineKind& kind = *GetParam();
  // Some columns count only at some settings of the others (an equalizer
  // band's frequency, once its amount is not neutral): three starting rows.
  const size_t columns = kind.columns.size();
  const Row bases[] = {DefaultRow(kind), Row(columns, 60), Row(columns, 200)};
  // Two seconds: the longest delay line, then what comes back.
  constexpr int kFrames = 2 * kSampleRate, kBlock = 4096;
  std::vector<std::vector<float>> references;
  for (const Row& base : bases) references.push_back(RunAlone(kind, {base, base}, kFrames, kBlock));
  for (size_t c = 0; c < columns; ++c) {
    const ColumnInfo& column = kind.columns[c];
    const bool unused = std::string(column.name).starts_with("unused");
    bool changed = false;
    for (size_t b = 0; b < std::size(bases); ++b)
      for (uint8_t byte : {0, 40, 100, 170, 254}) {
        Row other = bases[b];
        other[c] = byte;
        changed = changed || RunAlone(kind, {bases[b], other}, kFrames, kBlock) != references[b];
      }
    EXPECT_EQ(changed, !unused) << kind.name << "." << column.name;
  }
}

TEST_P(EffectKind, TheEngineRunsItAsItRunsAloneAndItsTailOnlyIfItRunsUnfed) {
  const MachineKind& kind = *GetParam();
  const std::vector<Row> rows = {DefaultRow(kind)};
  // The source sounds in the first tick only; the rest are long enough for
  // the longest echo to come back.
  constexpr int kTicks = 24;
  const Stereo source = Signal(3000);
  test::EffectChain chain(kind.type, rows, source.samples, kTicks, 1);
  ASSERT_GT(chain.tickFrames[0], 3000);

  auto alone = Create(kind, rows);
  Stereo expected(static_cast<int>(chain.master.size() / 2));
  std::copy(source.samples.begin(), source.samples.end(), expected.samples.begin());
  int start = 0;
  for (int t = 0; t < kTicks; ++t) {
    alone->ApplyRow();
    // Unfed, the mixer never runs it: what it leaves in the master is silence.
    if (t == 0 || kind.runsUnfed)
      alone->ProcessBlock(expected.data() + 2 * static_cast<size_t>(start), chain.tickFrames[t]);
    else std::fill_n(expected.samples.begin() + 2 * start, 2 * chain.tickFrames[t], 0.0f);
    start += chain.tickFrames[t];
  }
  for (size_t k = 0; k < expected.samples.size(); ++k)
    ASSERT_EQ(Bits(chain.master[k]), Bits(expected.samples[k])) << kind.name << ", sample " << k;
  float tail = 0.0f;
  for (size_t k = 2 * static_cast<size_t>(chain.tickFrames[0]); k < chain.master.size(); ++k)
    tail = std::max(tail, std::fabs(chain.master[k]));
  if (kind.runsUnfed) EXPECT_GT(tail, 1e-4f) << kind.name << ": its defaults leave no tail";
  else EXPECT_EQ(tail, 0.0f) << kind.name;
}

INSTANTIATE_TEST_SUITE_P(Registered, EffectKind, testing::ValuesIn(Effects()),
                         [](const testing::TestParamInfo<const MachineKind*>& info) {
                           return std::string(info.param->name);
                         });

}  // namespace effect_kinds_test
}  // namespace zeb
