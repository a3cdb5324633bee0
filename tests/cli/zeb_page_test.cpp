// zeb page as a user runs it: the HTML it writes, read back against the
// page's template, place by place.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/fixtures.h"

namespace zeb {
namespace zeb_page_test {

const std::string kSong = "tempo 120\nlength 16\nsynth lead\n  set note=C-4\nlead -> master\n";

std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// What each marker of the template was filled with, in the template's
// order. Read by matching the template's own text between the markers, in
// turn: no filling can hold that text, for what is put in is escaped for
// where it goes. Empty when the page does not follow its template.
std::vector<std::pair<std::string, std::string>> Filling(const std::string& page) {
  const std::string layout = Text(test::ReadFile(std::string(ZEB_SOURCE_DIR) + "/web/page.html"));
  const std::regex marker("@[A-Z]+@");
  std::vector<std::pair<std::string, std::string>> filled;
  std::vector<std::string> markers, between;
  size_t last = 0;
  for (auto m = std::sregex_iterator(layout.begin(), layout.end(), marker); m != std::sregex_iterator(); ++m) {
    between.push_back(layout.substr(last, static_cast<size_t>(m->position()) - last));
    markers.push_back(m->str());
    last = static_cast<size_t>(m->position() + m->length());
  }
  between.push_back(layout.substr(last));
  if (page.compare(0, between[0].size(), between[0]) != 0) return {};
  size_t at = between[0].size();
  for (size_t i = 0; i < markers.size(); ++i) {
    const size_t next = page.find(between[i + 1], at);
    if (next == std::string::npos) return {};
    filled.emplace_back(markers[i], page.substr(at, next - at));
    at = next + between[i + 1].size();
  }
  if (at != page.size()) return {};
  return filled;
}

// Enough of a filling to tell what it is.
std::string Start(const std::string& text) {
  return text.size() <= 100 ? text : text.substr(0, 100) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string HtmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// A JSON string as the page's data holds it: the characters that could end
// its <script> block escaped too.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\u000a";
    else if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  return out + "\"";
}

// A title or a song's comment that holds the template's markers is the
// user's text, kept as written: each marker of the template is filled once,
// at its own place, and nothing the user wrote is taken for one.
TEST(ZebPage, TextHoldingTheTemplatesMarkersIsKeptAsWritten) {
  const std::string dir = test::TempDir();
  std::string out;
  test::WriteFile(dir + "/base.song", {kSong.begin(), kSong.end()});
  if (test::Zeb("page -q " + dir + "/base.song -o " + dir + "/base.html", &out) != 0 &&
      out.find("without emscripten") != std::string::npos)
    GTEST_SKIP() << out;
  for (const bool inComment : {false, true}) {
    // The page of the same song without the text: what the scripts and the
    // style are filled with.
    const std::string page = inComment ? "page -q -f --studio " : "page -q -f ";
    ASSERT_EQ(test::Zeb(page + dir + "/base.song -o " + dir + "/base.html", &out), 0) << out;
    const auto plain = Filling(Text(test::ReadFile(dir + "/base.html")));
    ASSERT_FALSE(plain.empty()) << "the plain page does not follow web/page.html";
    std::map<std::string, std::string> bundled;
    for (const auto& [name, text] : plain)
      if (name != "@TITLE@" && name != "@DATA@") bundled[name] = text;
    // Each of the template's markers alone, and markers among other text.
    std::set<std::string> texts = {"@CODE@@SCRIPT@", "@SCRIPT@ then @TITLE@", "a @ b @CODE@ c@",
                                   "@TITLE@ & <@SCRIPT@> \"@DATA@\""};
    for (const auto& [name, text] : plain) texts.insert(name);
    for (const std::string& text : texts) {
      SCOPED_TRACE(text + (inComment ? " in the song's comment" : " as the title"));
      const std::string song = "# " + text + "\n" + kSong;
      test::WriteFile(dir + "/s.song", {song.begin(), song.end()});
      ASSERT_EQ(text.find('\''), std::string::npos);
      const std::string title = inComment ? "" : " --title '" + text + "'";
      ASSERT_EQ(test::Zeb(page + dir + "/s.song -o " + dir + "/s.html" + title, &out), 0) << out;
      const auto filled = Filling(Text(test::ReadFile(dir + "/s.html")));
      ASSERT_EQ(filled.size(), plain.size()) << "the page does not follow web/page.html";
      for (const auto& [name, filling] : filled) {
        SCOPED_TRACE(name);
        if (bundled.count(name)) {
          EXPECT_TRUE(filling == bundled[name]) << "not what the plain page holds there: " << Start(filling);
        } else if (name == "@TITLE@") {
          EXPECT_TRUE(filling == (inComment ? "s" : HtmlEscaped(text))) << Start(filling);
        } else {
          const std::string held = inComment ? "\"song\":" + JsonString(song) : "\"title\":" + JsonString(text);
          EXPECT_NE(filling.find(held), std::string::npos) << held << " is not in " << Start(filling);
        }
      }
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace zeb_page_test
}  // namespace zeb
