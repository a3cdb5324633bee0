// Determinism: the renders do not depend on the compiler's choices or on
// which code path the C library picks for this CPU.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "engine/validate.h"
#include "renderer/offline_renderer.h"
#include "tests/determinism/module_generator.h"
#include "tests/fixtures.h"

namespace zeb {
namespace {

uint64_t PcmHash(const std::vector<uint8_t>& module) {
  auto song = test::StartSong(module);
  uint64_t hash = test::kFnv1aStart;
  RenderTicks(*song, song->songLength, [&](const TickBlock& block) {
    hash = test::Fnv1a(block.pcm, 4 * static_cast<size_t>(block.frames), hash);
    return true;
  });
  return hash;
}

// Glides that start while the voice sounds, on notes where steps taken from
// unrounded targets would end on other increments: a build that loses the
// rounding (GCC 12's straight-line vectorizer did) changes this hash.
TEST(Determinism, GlideRetriggerFixtureRendersItsGoldenBytes) {
  EXPECT_EQ(PcmHash(WriteModule(GlideRetriggerDesign())), 0xb2b13b586c7c5bf1ull);
}

TEST(Determinism, GeneratedModulesAreValidAndDifferBySeed) {
  std::set<std::string> seen;
  for (uint32_t seed = 0; seed < 200; ++seed) {
    const std::vector<uint8_t> module = GenerateModule(seed);
    const ValidationReport report = ValidateModule(module);
    ASSERT_TRUE(report.Valid()) << "seed " << seed << ": " << report.problems.front().Describe(module);
    seen.emplace(module.begin(), module.end());
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(GenerateModule(7), GenerateModule(7));
}

// The engine takes sine, cosine and power from its exact functions only:
// the C library's differ by CPU (and its vector forms from its scalar ones),
// and no third-party math library (SLEEF's were not correctly rounded) is
// linked in.
TEST(Determinism, TheEngineCallsNoTranscendentalOfTheCLibrary) {
  for (const char* binary : {ZEB_ENGINE_LIBRARY, ZEB_RENDER_BINARY}) {
    std::string symbols;
    ASSERT_EQ(test::RunCommand(std::string("nm -u --format=just-symbols ") + binary + " 2>/dev/null", &symbols), 0);
    const std::regex libm(
        R"(^((sin|cos|tan|sincos|pow|exp|exp2|expm1|log|log2|log10|log1p|sinh|cosh|tanh|asin|acos|atan|atan2|cbrt|hypot)[fl]?|Sleef_.*)(@.*)?$)");
    std::istringstream lines(symbols);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
      EXPECT_FALSE(std::regex_match(line, libm)) << binary << ": " << line;
    EXPECT_GT(count, 10) << binary;  // nm did read it
  }
}

}  // namespace
}  // namespace zeb
