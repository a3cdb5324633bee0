// Validation of the sampler's section: its wave block and track count.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/limits.h"
#include "engine/module_format.h"
#include "engine/validate.h"
#include "machines/sampler/sampler_machine.h"
#include "tests/fixtures.h"
#include "tests/wave_fixtures.h"

namespace zeb {
namespace sampler_validation_test {

// Machine 1 is a sampler routed to the master; the module has one connection,
// so its wave block starts at byte 31 and its first entry at byte 32.
constexpr size_t kFirstEntry = 32;

// The defaults are two standard waves in slots 0 and 1, one track, and no patch.
struct SamplerCase {
  std::vector<WaveEntry> waves = {test::StandardWave(0), test::StandardWave(1)};
  int tracks = 1;
  std::function<void(std::vector<uint8_t>&)> patch = nullptr;  // applied to the written module
};

// Builds a minimal module with the sampler as machine 1. It has two identical rows, each repeating
// {65, 0, 128, 255, 255} once per track, and a single connection {1, 0, 255}. `patch` runs on the
// bytes after WriteModule, so cases can corrupt what a valid design produced.
std::vector<uint8_t> SamplerModule(const SamplerCase& c) {
  ModuleDesign design = test::MinimalDesign();
  MachineDesign sampler;
  sampler.type = kSampler;
  sampler.trackCount = static_cast<uint8_t>(c.tracks);
  sampler.block = WriteWaveBlock(c.waves);
  Row row;
  for (int t = 0; t < c.tracks; ++t) row.insert(row.end(), {65, 0, 128, 255, 255});
  sampler.rows = {row, row};
  design.machines.push_back(sampler);
  design.connections = {{1, 0, 255}};
  std::vector<uint8_t> module = WriteModule(design);
  if (c.patch) c.patch(module);
  return module;
}

void PutI32(std::vector<uint8_t>& module, size_t at, int32_t value) {
  // Writes the four bytes least significant first, so -65 becomes BF FF FF FF.
  for (int b = 0; b < 4; ++b) module[at + b] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * b));
}

WaveEntry WithSlot(WaveEntry wave, uint8_t slot) {
  wave.slot = slot;
  return wave;
}

TEST(SamplerValidation, AcceptsWellFormedWaveBlocks) {
  WaveEntry silent;  // no data, no length
  silent.format = Gsm610Format::ForRate(8000);
  std::vector<WaveEntry> ten;
  // Slots go 9 down to 0, so the order of entries in the block does not matter as long as each
  // slot appears once.
  for (uint8_t s = 0; s < 10; ++s) ten.push_back(WithSlot(silent, 9 - s));  // any order
  WaveEntry roomy = test::StandardWave(0);
  roomy.decodedLength = 4800;  // exactly room for the 4,800 samples in 2 x 4,800 bytes
  const std::pair<const char*, SamplerCase> cases[] = {
      {"two waves", {}},
      {"no waves", {.waves = {}}},
      {"ten empty waves in reverse slot order", {.waves = ten}},
      {"decoded length at the lower bound", {.waves = {roomy}}},
      {"ten tracks", {.tracks = 10}},
  };
  for (const auto& [what, c] : cases) {
    const std::vector<uint8_t> module = SamplerModule(c);
    const ValidationReport report = ValidateModule(module);
    EXPECT_TRUE(report.Valid()) << what << ": " << report.problems.front().Describe(module);
  }
}

TEST(SamplerValidation, RejectsMalformedWaveBlocksAndTrackCounts) {
  WaveEntry ragged = test::StandardWave(0);
  // Removing 10 bytes leaves a stored size that is not a multiple of 65.
  ragged.stored.resize(ragged.stored.size() - 10);
  WaveEntry cramped = test::StandardWave(0);
  // 4,799 is one less than the 4,800 samples the stored blocks decode to.
  cramped.decodedLength = 4799;
  WaveEntry negativeLength = test::StandardWave(0);
  negativeLength.decodedLength = -2;
  auto withFormat = [](auto change) {
    WaveEntry wave = test::StandardWave(0);
    change(wave.format);
    return std::vector<WaveEntry>{wave};
  };
  std::vector<WaveEntry> eleven;
  // Eleven empty 8,000 Hz waves in slots 0 to 10, one more than the 10 slots allow.
  for (uint8_t s = 0; s < 11; ++s) eleven.push_back(WithSlot(WaveEntry{}, s));
  for (WaveEntry& w : eleven) w.format = Gsm610Format::ForRate(8000);

  struct Case {
    const char* what;
    SamplerCase sampler;
    const char* message;  // expected in one of the problems
  };
  const Case cases[] = {
      {"negative stored size", {.patch = [](auto& m) { PutI32(m, kFirstEntry + 1, -65); }}, "negative stored size"},
      {"stored bytes past the module", {.patch = [](auto& m) { PutI32(m, kFirstEntry + 1, 1 << 30); }}, "module ends"},
      {"module ends inside an entry head", {.patch = [](auto& m) { m.resize(kFirstEntry + 20); }}, "module ends"},
      {"stored size not whole blocks", {.waves = {ragged}}, "not a whole number of 65-byte blocks"},
      {"slot beyond W - 1", {.waves = {test::StandardWave(0), test::StandardWave(2)}}, "must name slots 0 to 1"},
      {"slot named twice", {.waves = {test::StandardWave(1), test::StandardWave(1)}}, "a second time"},
      {"more waves than slots", {.waves = eleven}, "wave count 11 is above the 10 wave slots"},
      {"format tag", {.waves = withFormat([](auto& f) { f.formatTag = 1; })}, "is not GSM 6.10 mono"},
      {"two channels", {.waves = withFormat([](auto& f) { f.channels = 2; })}, "is not GSM 6.10 mono"},
      {"block align", {.waves = withFormat([](auto& f) { f.blockAlign = 33; })}, "is not GSM 6.10 mono"},
      {"samples per block", {.waves = withFormat([](auto& f) { f.samplesPerBlock = 160; })}, "is not GSM 6.10 mono"},
      {"rate 0", {.waves = withFormat([](auto& f) { f.samplesPerSec = 0; })}, "sample rate 0"},
      {"decoded length one byte short", {.waves = {cramped}}, "cannot hold the 4800 samples"},
      {"negative decoded length", {.waves = {negativeLength}}, "decoded length -2"},
      {"eleven tracks", {.tracks = 11}, "track count 11 is above 10"},
  };
  // Each case must be invalid, every problem must be attributed to machine 1, and the expected
  // text must appear in at least one description.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> module = SamplerModule(c.sampler);
    const ValidationReport report = ValidateModule(module);
    ASSERT_FALSE(report.Valid());
    std::string all;
    for (const ModuleProblem& p : report.problems) {
      EXPECT_EQ(p.machine, 1) << p.Describe(module);
      all += p.Describe(module) + "\n";
    }
    EXPECT_NE(all.find(c.message), std::string::npos) << all;
  }
}

TEST(SamplerValidation, WavesCountTowardsTheEngineMemoryLimit) {
  // Ten waves of `blocks` blocks each, of the longest decoded length they
  // may declare: per block 65 stored bytes kept and 640 samples of room.
  auto tenWaves = [](int32_t blocks) {
    // Ten full slots, each with `blocks` zeroed 65-byte blocks and the largest decoded length, 640
    // samples per block.
    std::vector<WaveEntry> waves(10);
    for (uint8_t s = 0; s < 10; ++s) {
      waves[s].slot = s;
      waves[s].format = Gsm610Format::ForRate(22050);
      waves[s].stored.assign(65 * static_cast<size_t>(blocks), 0);
      waves[s].decodedLength = 640 * blocks;
    }
    return waves;
  };
  // 10 x 17,000 blocks: 11 MB of module that would take 240 MB of waves.
  const std::vector<uint8_t> fits = SamplerModule({.waves = tenWaves(17000)});
  const ValidationReport fitting = ValidateModule(fits);
  EXPECT_TRUE(fitting.Valid()) << fitting.problems.front().Describe(fits);
  // The lower bound counts 65 stored bytes plus 640 16-bit samples (1,280 bytes) per block: 10 ×
  // 17,000 × 1,345 = 228,650,000, below the 268,435,456 limit.
  EXPECT_GT(fitting.facts.engineBytes, 10 * 17000 * uint64_t{65 + 1280});
  EXPECT_LE(fitting.facts.engineBytes, kMaxEngineBytes);

  // 10 x 20,000 blocks: 282 MB of waves.
  const std::vector<uint8_t> beyond = SamplerModule({.waves = tenWaves(20000)});
  const ValidationReport refused = ValidateModule(beyond);
  // Exactly one problem is expected, so exceeding the limit is reported once and not per wave.
  ASSERT_EQ(refused.problems.size(), 1u);
  EXPECT_EQ(refused.problems.front().offset, 24u);  // the sampler's section head
  EXPECT_EQ(refused.problems.front().machine, 1);
  EXPECT_NE(refused.problems.front().message.find("more than the 268435456 a module may use"), std::string::npos)
      << refused.problems.front().message;
}

}  // namespace sampler_validation_test
}  // namespace zeb
