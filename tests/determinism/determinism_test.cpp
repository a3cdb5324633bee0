// Determinism: the renders do not depend on the compiler's choices or on
// which code path the C library picks for this CPU.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tick_loop.h"
#include "engine/validate.h"
#include "tests/determinism/module_generator.h"
#include "tests/fixtures.h"

namespace zeb {
namespace determinism_test {

uint64_t PcmHash(const std::vector<uint8_t>& module) {
  auto engine = test::StartTestEngine(module);
  uint64_t hash = test::kFnv1aStart;
  RenderTicks(*engine, engine->songLength, [&](const TickBlock& block) {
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

// The symbols `nm` lists for a binary (`undefinedOnly`: the ones it takes
// from libraries), one per line.
std::vector<std::string> Symbols(const char* binary, bool undefinedOnly) {
  std::string listing;
  EXPECT_EQ(test::RunCommand(
                std::string("nm ") + (undefinedOnly ? "-u " : "") + "--format=just-symbols " + binary + " 2>/dev/null",
                &listing),
            0);
  std::vector<std::string> symbols;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) symbols.push_back(line);
  EXPECT_GT(symbols.size(), 10u) << binary;  // nm did read it
  return symbols;
}

// The engine takes sine, cosine and power from its exact functions only:
// the C library's differ by CPU (and its vector forms from its scalar ones),
// and no third-party math library (SLEEF's were not correctly rounded) is
// linked in.
TEST(Determinism, TheEngineCallsNoTranscendentalOfTheCLibrary) {
  const std::regex libm(
      R"(^((sin|cos|tan|sincos|pow|exp|exp2|expm1|log|log2|log10|log1p|sinh|cosh|tanh|asin|acos|atan|atan2|cbrt|hypot)[fl]?|Sleef_.*)(@.*)?$)");
  for (const char* binary : {ZEB_ENGINE_LIBRARY, ZEB_RENDER_BINARY})
    for (const std::string& symbol : Symbols(binary, true))
      EXPECT_FALSE(std::regex_match(symbol, libm)) << binary << ": " << symbol;
}

// GSM 06.10 is zeb's own: the engine and the programs neither call libgsm
// nor carry a copy of it (it has no build for every platform zeb targets).
// The tests alone link it, as the codec's oracle.
TEST(Determinism, NoProgramLinksLibgsm) {
  const std::regex libgsm(R"(^(gsm|Gsm)_\w+(@.*)?$)");
  for (const char* binary : {ZEB_ENGINE_LIBRARY, ZEB_RENDER_BINARY, ZEB_BINARY, ZEB_SONGC_BINARY})
    for (const std::string& symbol : Symbols(binary, false))
      EXPECT_FALSE(std::regex_match(symbol, libgsm)) << binary << ": " << symbol;
}

// The engine is pure computation, a module in and samples out: neither its
// library nor the renderer built on it knows of a sound device.
TEST(Determinism, TheEngineKnowsNoSoundDevice) {
  const std::regex device(R"(.*(SDL_|AudioOutput|StreamPlayer|snd_pcm|pa_simple).*)");
  for (const char* binary : {ZEB_ENGINE_LIBRARY, ZEB_RENDER_BINARY})
    for (const std::string& symbol : Symbols(binary, false))
      EXPECT_FALSE(std::regex_match(symbol, device)) << binary << ": " << symbol;
}

}  // namespace determinism_test
}  // namespace zeb
