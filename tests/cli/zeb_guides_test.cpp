// The guides in docs/, one per machine kind, and the example songs they
// show: every example builds and renders with no warning, its picture is
// checked in, and every guide speaks of each of its kind's columns and
// presets and shows at least one example.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "engine/machine_kind.h"
#include "songs/language/columns.h"
#include "tests/fixtures.h"

namespace zeb {
namespace zeb_guides_test {

const std::string kRoot = ZEB_SOURCE_DIR;

// A missing or unreadable file yields an empty string rather than an error, which the guide test
// then reports as a missing guide.
std::string Text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Collects the stems of the .song files, so songs/examples/bass.song gives "bass"; other files are
// ignored, and the set keeps names sorted and unique.
std::set<std::string> Examples() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kRoot + "/songs/examples"))
    if (entry.path().extension() == ".song") names.insert(entry.path().stem().string());
  return names;
}

TEST(Guides, EveryExampleBuildsRendersWithoutAWarningAndHasItsPicture) {
  const std::string dir = test::TempDir();
  const std::set<std::string> examples = Examples();
  // A floor of nine keeps an emptied or misplaced examples directory from passing with nothing
  // checked.
  ASSERT_GE(examples.size(), 9u);
  for (const std::string& name : examples) {
    SCOPED_TRACE(name);
    const std::string song = kRoot + "/songs/examples/" + name + ".song";
    std::string out;
    ASSERT_EQ(test::Zeb("validate " + song, &out), 0) << out;
    // Any warning would be printed alongside the valid line, so an exact match means no warnings.
    EXPECT_EQ(out, song + ": valid\n");
    ASSERT_EQ(test::Zeb("render -q " + song + " -o " + dir + "/" + name + ".wav", &out), 0) << out;
    // 44 bytes is a plain WAV header, so anything larger means audio frames were written.
    EXPECT_GT(std::filesystem::file_size(dir + "/" + name + ".wav"), 44u);
    EXPECT_TRUE(std::filesystem::exists(kRoot + "/docs/pictures/" + name + ".png"))
        << "draw it: zeb picture songs/examples/" << name << ".song -o docs/pictures/" << name << ".png";
  }
}

TEST(Guides, EachKindsGuideNamesItsColumnsPresetsAndExamples) {
  const std::set<std::string> examples = Examples();
  std::set<std::string> shown;
  for (const MachineKind* kind : MachineKinds()) {
    // The master kind has no guide, so it is skipped here and in the README check below.
    if (kind->type == kMaster) continue;
    SCOPED_TRACE(kind->name);
    const std::string guide = Text(kRoot + "/docs/" + kind->name + ".md");
    ASSERT_FALSE(guide.empty()) << "docs/" << kind->name << ".md";
    // Asks for the kind's columns with 1 when it has track columns and 0 otherwise; each column
    // except those named unused… must appear in the guide wrapped in backticks, so a bare mention
    // in prose does not count.
    for (const song::Column& c : song::ColumnsOf(kind->type, kind->trackColumns.empty() ? 0 : 1))
      if (!c.name.starts_with("unused")) EXPECT_NE(guide.find("`" + c.name + "`"), std::string::npos) << c.name;
    // A preset counts as shown only in the form "<kind> NAME <preset>".
    for (const KindPreset& preset : kind->presets)
      EXPECT_NE(guide.find(std::string(kind->name) + " NAME " + preset.name), std::string::npos) << preset.name;
    bool any = false;
    for (const std::string& name : examples)
      if (guide.find("songs/examples/" + name + ".song") != std::string::npos) {
        any = true;
        shown.insert(name);
        EXPECT_NE(guide.find("pictures/" + name + ".png"), std::string::npos) << name;
      }
    EXPECT_TRUE(any) << "no example in docs/" << kind->name << ".md";
  }
  // The shown set gathers every example cited by any guide, so equality means none is left
  // unshown.
  EXPECT_EQ(shown, examples) << "an example no guide shows";
  // The README leads to every guide.
  const std::string readme = Text(kRoot + "/README.md");
  for (const MachineKind* kind : MachineKinds())
    if (kind->type != kMaster)
      EXPECT_NE(readme.find("docs/" + std::string(kind->name) + ".md"), std::string::npos) << kind->name;
}

}  // namespace zeb_guides_test
}  // namespace zeb
