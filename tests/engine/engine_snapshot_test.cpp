// Snapshots on every kind of machine: generated modules (every kind, glides,
// noise, windows, feedback through effects) and the embedded song. An
// engine restored from a snapshot, its own or one of another version that
// agrees up to the snapshot's tick, renders exactly what an uninterrupted
// render of its module gives from there.
#include "engine/engine_snapshot.h"

#include <gtest/gtest.h>

#include "engine/module_writer.h"
#include "engine/tick_loop.h"
#include "engine/validate.h"
#include "renderer/embedded_module.h"
#include "tests/determinism/module_generator.h"
#include "tests/fixtures.h"

namespace zeb {
namespace engine_snapshot_test {

using Samples = std::vector<int16_t>;

// Ticks [from, to) of a running engine, as 16-bit samples.
Samples Render(Engine& engine, int32_t ticks) {
  Samples out;
  std::vector<float> mix(2 * static_cast<size_t>(engine.longestTick));
  std::vector<int16_t> pcm(mix.size());
  for (int32_t t = 0; t < ticks; ++t) {
    const int frames = RenderTick(engine, mix.data(), pcm.data());
    out.insert(out.end(), pcm.begin(), pcm.begin() + 2 * frames);
  }
  return out;
}

Samples Whole(const std::vector<uint8_t>& module) {
  auto engine = test::StartTestEngine(module);
  return Render(*engine, engine->songLength);
}

// The same module with one byte of a machine's rows changed at `row`: the
// first column of the last section with that many rows.
std::vector<uint8_t> ChangedAt(const std::vector<uint8_t>& module, int32_t row) {
  const ModuleFacts facts = ValidateModule(module).facts;
  std::vector<uint8_t> changed = module;
  for (auto s = facts.sections.rbegin(); s != facts.sections.rend(); ++s)
    if (s->type != kMaster && s->rows > row && s->columns > 0) {
      uint8_t& byte = changed[s->patternOffset + static_cast<size_t>(row)];
      byte = static_cast<uint8_t>(byte == 7 ? 9 : 7);
      return changed;
    }
  return {};
}

// Returns whether a version to switch to could be made.
bool ExpectResumes(const std::vector<uint8_t>& module, const std::string& what) {
  SCOPED_TRACE(what);
  const Samples whole = Whole(module);
  auto engine = test::StartTestEngine(module);
  const int32_t length = engine->songLength;
  const int32_t at = length / 3;
  const Samples before = Render(*engine, at);
  const size_t offset = before.size();
  const EngineSnapshot snapshot = SaveEngine(*engine);
  // On, then back to the snapshot: a loop's next pass.
  Render(*engine, length / 3);
  RestoreEngine(*engine, snapshot);
  EXPECT_EQ(engine->songPosition, at);
  const Samples again = Render(*engine, length - at);
  if (offset + again.size() != whole.size()) {
    ADD_FAILURE() << "the resumed render has " << offset + again.size() << " samples, not " << whole.size();
    return false;
  }
  EXPECT_TRUE(std::equal(again.begin(), again.end(), whole.begin() + static_cast<std::ptrdiff_t>(offset)));
  // Into an engine started afresh.
  auto fresh = test::StartTestEngine(module);
  RestoreEngine(*fresh, snapshot);
  const Samples resumed = Render(*fresh, length - at);
  EXPECT_TRUE(resumed == again);

  // Into an engine of a version whose rows differ from a later tick on: the
  // new version's own render from the snapshot's tick.
  const int32_t change = at + (length - at) / 2;
  const std::vector<uint8_t> edited = ChangedAt(module, change);
  if (edited.empty() || !ValidateModule(edited).Valid()) return false;
  EXPECT_EQ(FirstDifferingTick(module, edited), change);
  const Samples editedWhole = Whole(edited);
  auto next = test::StartTestEngine(edited);
  RestoreEngine(*next, snapshot);
  const Samples switched = Render(*next, length - at);
  EXPECT_TRUE(std::equal(switched.begin(), switched.end(), editedWhole.begin() + static_cast<std::ptrdiff_t>(offset)));
  return true;
}

TEST(EngineSnapshot, AResumedEngineRendersExactlyWhatTheWholeRenderHolds) {
  int switched = 0;
  for (uint32_t seed = 0; seed < 24; ++seed)
    switched += ExpectResumes(GenerateModule(seed), "seed " + std::to_string(seed));
  EXPECT_GE(switched, 16);
}

TEST(EngineSnapshot, TheEmbeddedSongResumesInItsFirstMinute) {
  // The first 600 ticks (53 s) are plenty for every machine to hold state.
  std::vector<uint8_t> module(EmbeddedModule().begin(), EmbeddedModule().end());
  auto engine = test::StartTestEngine(module);
  const Samples whole = Render(*engine, 600);
  auto again = test::StartTestEngine(module);
  Render(*again, 300);
  const EngineSnapshot snapshot = SaveEngine(*again);
  EXPECT_GT(snapshot.bytes, 1u << 20);
  auto fresh = test::StartTestEngine(module);
  RestoreEngine(*fresh, snapshot);
  const Samples resumed = Render(*fresh, 300);
  EXPECT_TRUE(std::equal(resumed.begin(), resumed.end(), whole.end() - static_cast<std::ptrdiff_t>(resumed.size())));
}

TEST(EngineSnapshot, FirstDifferingTick) {
  const std::vector<uint8_t> module = GenerateModule(3);
  EXPECT_EQ(FirstDifferingTick(module, module), kNoDifference);
  const std::vector<uint8_t> edited = ChangedAt(module, 5);
  ASSERT_FALSE(edited.empty());
  EXPECT_EQ(FirstDifferingTick(module, edited), 5);
  EXPECT_EQ(FirstDifferingTick(edited, module), 5);
  // A connection's gain reaches every tick.
  std::vector<uint8_t> louder = module;
  const ModuleHeader header = ModuleHeader::Read(module);
  ASSERT_GT(header.connectionCount, 0);
  louder[HeaderLayout::Connections(header.machineCount) + 2] ^= 1;
  EXPECT_EQ(FirstDifferingTick(module, louder), -1);
  EXPECT_FALSE(SameStructure(module, louder));
  // The song's length alone changes no tick it keeps.
  std::vector<uint8_t> longer = module;
  PutU32(&longer[HeaderLayout::kSongLength], static_cast<uint32_t>(header.songLength + 10));
  EXPECT_EQ(FirstDifferingTick(module, longer), kNoDifference);
}

}  // namespace engine_snapshot_test
}  // namespace zeb
