// The fuzz corpus's seed modules: the fuzzers start from them, so each must
// pass validation and render, or fuzzing would never get past the validator.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/validate.h"
#include "engine/tick_loop.h"
#include "tests/fixtures.h"

namespace zeb {
namespace fuzz_corpus_test {

std::vector<std::filesystem::path> Seeds(const std::string& target) {
  std::vector<std::filesystem::path> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(ZEB_SOURCE_DIR) + "/fuzz/corpus/" + target))
    if (entry.path().filename().string().starts_with("seed-")) seeds.push_back(entry.path());
  return seeds;
}

TEST(FuzzCorpus, EverySeedValidatesAndRenders) {
  for (const char* target : {"load", "render"}) {
    const std::vector<std::filesystem::path> seeds = Seeds(target);
    EXPECT_GE(seeds.size(), 10u) << target;
    std::set<uint8_t> kinds;
    for (const auto& seed : seeds) {
      SCOPED_TRACE(seed.string());
      const std::vector<uint8_t> module = test::ReadFile(seed);
      const ValidationReport report = ValidateModule(module);
      ASSERT_TRUE(report.Valid()) << report.problems.front().Describe(module);
      for (const SectionFacts& s : report.facts.sections) kinds.insert(s.type);
      auto engine = test::StartTestEngine(module);
      int64_t frames = 0;
      RenderTicks(*engine, std::max(report.facts.songLength, 0), [&](const TickBlock& b) {
        frames += b.frames;
        return true;
      });
      EXPECT_EQ(frames, report.facts.totalFrames);
    }
    // Every kind of machine is in some seed.
    EXPECT_EQ(kinds.size(), 10u) << target;
  }
}

}  // namespace fuzz_corpus_test
}  // namespace zeb
