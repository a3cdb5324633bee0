// The memory limit holds only if validation's count of what the engine will
// allocate (EngineFootprint, engine/limits.h) matches what starting the
// engine really allocates. These tests start engines on modules of every
// kind and compare.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/limits.h"
#include "engine/module_format.h"
#include "engine/validate.h"
#include "machines/drums/drum_machine.h"
#include "machines/effects/delay.h"
#include "machines/effects/distortion.h"
#include "machines/effects/equalizer.h"
#include "machines/effects/filter.h"
#include "machines/effects/flanger.h"
#include "machines/effects/reverb.h"
#include "machines/sampler/sampler_machine.h"
#include "machines/sampler/wave_block.h"
#include "machines/synth/synth_machine.h"
#include "tests/fixtures.h"

#if defined(ZEB_ADDRESS_SANITIZER)
// From the sanitizer runtime's allocator interface (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace zeb {
namespace engine_memory_test {

// Bytes the program holds from the allocator now.
int64_t BytesInUse() {
#if defined(ZEB_ADDRESS_SANITIZER)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

// The offline renderer's two tick buffers: counted by validation, allocated
// only once rendering starts.
constexpr int64_t kRenderBufferBytes = (4 + 2) * 2 * int64_t{kMachineBufferFrames};
// Allocator bookkeeping per block and page rounding of large blocks.
constexpr int64_t kAllocatorSlack = 64 << 10;

MachineDesign Section(uint8_t type, uint8_t tracks, int rows) {
  MachineDesign m;
  m.type = type;
  m.trackCount = tracks;
  m.rows.assign(static_cast<size_t>(rows), UnchangedRow(ColumnCount(type, tracks)));
  return m;
}

ModuleDesign Fed(std::vector<MachineDesign> machines) {
  ModuleDesign design = test::MinimalDesign(4);
  design.machines.insert(design.machines.end(), machines.begin(), machines.end());
  for (size_t i = 1; i < design.machines.size(); ++i) design.connections.push_back({static_cast<uint8_t>(i), 0, 255});
  return design;
}

TEST(EngineMemory, ValidationCountsWhatStartingTheEngineAllocates) {
  MachineDesign sampler = Section(kSampler, 10, 3000);
  std::vector<WaveEntry> waves(10);
  for (uint8_t s = 0; s < 10; ++s) {
    waves[s].slot = s;
    waves[s].format = Gsm610Format::ForRate(22050);
    waves[s].stored.assign(kGsmBlockBytes * (100 + static_cast<size_t>(s)), 0);
    waves[s].decodedLength = kGsmBlockDecodedBytes * (100 + s);
  }
  sampler.block = WriteWaveBlock(waves);
  std::vector<MachineDesign> reverbs(28, Section(kReverb, 0, 1));

  const std::pair<const char*, std::vector<uint8_t>> modules[] = {
      {"demo song", test::ReadFile(ZEB_DEMO_MODULE)},
      {"master only", WriteModule(test::MinimalDesign(4))},
      {"synths", WriteModule(Fed({Section(kSynth, 10, 65535), Section(kSynth, 1, 7), Section(kSynth, 0, 1)}))},
      {"sampler", WriteModule(Fed({sampler}))},
      {"drums", WriteModule(Fed({Section(kDrums, 0, 20000)}))},
      {"effects",
       WriteModule(Fed({Section(kDelay, 0, 300), Section(kReverb, 3, 300), Section(kFlanger, 0, 300),
                        Section(kFilter, 0, 300), Section(kDistortion, 9, 300), Section(kEqualizer, 0, 300)}))},
      {"28 reverbs", WriteModule(Fed(reverbs))},
  };
  for (const auto& [what, module] : modules) {
    SCOPED_TRACE(what);
    const ValidationReport report = ValidateModule(module);
    ASSERT_TRUE(report.Valid()) << report.problems.front().Describe(module);
    const int64_t counted = static_cast<int64_t>(report.facts.engineBytes) - kRenderBufferBytes;
    auto engine = std::make_unique<Engine>();
    const int64_t before = BytesInUse();
    std::string error;
    ASSERT_TRUE(StartEngine(*engine, module, error)) << error;
    const int64_t allocated = BytesInUse() - before;
    EXPECT_LE(allocated, counted + kAllocatorSlack);
    EXPECT_GE(allocated, counted - kAllocatorSlack);
  }
}

TEST(EngineMemory, ALargeModuleWithEveryMachineSlotIsRefusedAtTheHeader) {
  // 255 slots take 180 MB of buffers; the module's own copy adds the rest.
  ModuleDesign design = test::MinimalDesign(4);
  design.machines.resize(255, Section(kDistortion, 0, 1));
  std::vector<uint8_t> module = WriteModule(design);
  const size_t end = module.size();
  ASSERT_TRUE(ValidateModule(module).Valid());
  constexpr size_t kLarge = 90 << 20;
  module.resize(kLarge, 0);
  const ValidationReport report = ValidateModule(module);
  ASSERT_EQ(report.problems.size(), 2u);
  EXPECT_EQ(report.problems[0].offset, 0u);
  EXPECT_EQ(report.problems[0].machine, -1);
  EXPECT_EQ(
      report.problems[0].message.rfind("a module of " + std::to_string(kLarge) + " bytes and 255 machines needs ", 0),
      0u)
      << report.problems[0].message;
  EXPECT_EQ(report.problems[1].offset, end);  // and the bytes past the last section are reported too
}

}  // namespace engine_memory_test
}  // namespace zeb
