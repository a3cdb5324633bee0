// zeb page: one HTML file that plays a song, made from the files compiled
// into zeb (web/web_bundle.h) with the module, its sections and the peaks
// of its render inlined: it opens from disk and asks the network for
// nothing. The page renders in WebAssembly, bit for bit as `zeb render`.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/printable_text.h"
#include "songs/language/compiler.h"
#include "session/playing_session.h"
#include "web/web_bundle.h"

namespace zeb::cli {

namespace {

// Columns of the drawing in the page: about one per pixel of its canvas.
constexpr int kPeakColumns = 1200;

struct PageOptions {
  std::string input;
  std::string output;
  std::string title;
  bool studio = false;
  bool force = false;
  bool quiet = false;
};

// Appended to `out`, which the page's data grows in: the largest module's
// text is 147 MB, and a copy of it more is worth avoiding.
void AppendBase64(std::string_view bytes, std::string& out) {
  static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
}

std::string Base64(std::string_view bytes) {
  std::string out;
  AppendBase64(bytes, out);
  return out;
}

std::string Json(std::string_view s) {
  std::string out = "\"";
  for (const unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      // Escaped as well where the text could close the block it sits in.
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Text placed inside a <script> block: nothing in it may end the block.
std::string ScriptText(std::string_view code) {
  std::string out(code);
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"</script", "<\\/script"}, {"<!--", "<\\!--"}})
    for (size_t at = 0; (at = out.find(from, at)) != std::string::npos; at += to.size())
      out.replace(at, from.size(), to);
  return out;
}

std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// The page made of its template, each @MARKER@ in it replaced by its text,
// in one pass over the template: what is put in (a title, a song, the
// scripts) is never searched for markers, whatever it holds.
std::string Fill(std::string_view page, const std::map<std::string, std::string, std::less<>>& texts) {
  std::string out;
  size_t room = page.size();
  for (const auto& [marker, text] : texts) room += text.size();
  out.reserve(room);
  size_t at = 0;
  for (size_t open; (open = page.find('@', at)) != std::string_view::npos;) {
    const size_t close = page.find('@', open + 1);
    if (close == std::string_view::npos) break;
    const auto text = texts.find(page.substr(open, close + 1 - open));
    if (text == texts.end()) {
      // Not a marker: its closing '@' may open the next one.
      out += page.substr(at, close - at);
      at = close;
      continue;
    }
    out += page.substr(at, open - at);
    out += text->second;
    at = close + 1;
  }
  out += page.substr(at);
  return out;
}

// What the song is called: the title asked for, or its file's or folder's name.
std::string Title(const PageOptions& o) {
  if (!o.title.empty()) return o.title;
  if (o.input.empty()) return "Lanterns";
  std::filesystem::path path(o.input);
  if (!path.has_filename()) path = path.parent_path();
  return path.stem().string();
}

// The name `zeb render` gives the WAV of this input (without its folder).
std::string WavName(const LoadedModule& module) {
  if (module.name == "embedded song") return "output.wav";
  std::string name = module.name;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return std::filesystem::path(name).replace_extension(".wav").filename().string();
}

// The song's text and names for the studio: it edits the song file itself
// (the embedded song's comes with the page's files).
bool AddStudioData(const PageOptions& o, std::string& data) {
  std::string path = "main.song", text(web::BundleFile("main.song"));
  if (!o.input.empty()) {
    path = song::SongFilePath(o.input);
    files::InputFile input;
    if (!input.Read(path, song::kMaxSongFileBytes, "a song")) {
      Fail("page", kBadInput, input.Error(path));
      return false;
    }
    text.assign(input.Bytes().begin(), input.Bytes().end());
  }
  data += ",\"song\":" + Json(text) + ",\"songFile\":" + Json(std::filesystem::path(path).filename().string());
  data += ",\"moduleName\":" + Json(Title(o) + ".zeb");
  return true;
}

// The module's bytes are encoded and then let go.
std::string PageData(const PageOptions& o, LoadedModule& module, const Peaks& peaks) {
  std::vector<std::pair<int64_t, std::string>> sections;
  for (const auto& [name, tick] : module.sections) sections.emplace_back(tick, name);
  std::sort(sections.begin(), sections.end());
  std::string data = "{\"title\":" + Json(Title(o)) + ",\"wavName\":" + Json(WavName(module));
  data += ",\"module\":\"";
  AppendBase64({reinterpret_cast<const char*>(module.bytes.data()), module.bytes.size()}, data);
  std::vector<uint8_t>().swap(module.bytes);
  data += "\"";
  data += ",\"sections\":[";
  for (size_t i = 0; i < sections.size(); ++i)
    data += (i ? "," : "") + std::string("{\"name\":") + Json(sections[i].second) +
            ",\"tick\":" + std::to_string(sections[i].first) + "}";
  data += "],\"peaks\":[";
  char number[32];
  for (size_t i = 0; i < peaks.values.size(); ++i) {
    std::snprintf(number, sizeof number, "%s%.4g", i ? "," : "", peaks.values[i]);
    data += number;
  }
  return data + "]";
}

int Page(const PageOptions& o) {
  if (!web::HaveBundle())
    return Fail("page", kIoFailure,
                "this zeb was built without emscripten, so it has no WebAssembly engine to put in a page: "
                "install it (bash scripts/install-deps.sh web) and build zeb again");
  if (o.studio && !o.input.empty() && (!IsSongPath(o.input) || o.input == "-"))
    return Fail("page", kUsage, "--studio edits a song: give a song file or a folder holding main.song");
  LoadedModule module;
  if (!LoadInput("page", o.input, Check::kValidate, module, o.quiet)) return kBadInput;
  if (o.input.empty()) {
    // The embedded module keeps no sections: its song has them.
    const song::CompileResult embedded = song::CompileSong(web::BundleFile("main.song"), "main.song", ".");
    if (embedded.module == module.bytes) {
      module.sections = embedded.sections;
      module.machineNames = embedded.machineNames;
    }
  }
  // What is held at once: the module and one engine for the drawing, then
  // the page's data, then the page.
  const Peaks peaks = DrawPeaks(module.bytes, kPeakColumns);
  const std::vector<files::FileId> inputs = module.inputs;
  std::string data = PageData(o, module, peaks);
  if (o.studio && !AddStudioData(o, data)) return kBadInput;
  data += "}";
  std::string script = std::string(web::BundleFile("player.js")) + "\n" + std::string(web::BundleFile("page.js"));
  if (o.studio) script += "\n" + std::string(web::BundleFile("studio.js"));
  std::map<std::string, std::string, std::less<>> texts = {
      {"@TITLE@", Escape(Title(o))},
      {"@STYLE@", std::string(web::BundleFile("page.css"))},
      {"@STUDIO@", o.studio ? "<section id=\"studio\"></section>" : ""},
      {"@WASM@", Base64(web::BundleFile("zeb_web.wasm"))},
      {"@CODE@", ScriptText(std::string(web::BundleFile("zeb_web.js")) + "\n" + std::string(web::BundleFile("zeb.js")))},
      {"@WORKLET@", ScriptText(web::BundleFile("player_worklet.js"))},
      {"@SCRIPT@", ScriptText(script)}};
  texts["@DATA@"] = std::move(data);
  const std::string page = Fill(web::BundleFile("page.html"), texts);
  texts.clear();

  std::string error;
  files::OutputOptions options{.force = o.force, .inputs = inputs};
  if (!files::WriteWholeFile(o.output, {reinterpret_cast<const uint8_t*>(page.data()), page.size()}, options, error))
    return Fail("page", kIoFailure, error);
  if (!o.quiet && o.output != "-")
    std::fprintf(stderr, "zeb page: wrote %s (%zu kB): open it in a browser\n", files::Printable(o.output).c_str(),
                 page.size() / 1000);
  return kSuccess;
}

}  // namespace

void AddPageCommand(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<PageOptions>();
  CLI::App* command = app.add_subcommand(
      "page", "Write one HTML file that plays the song in a browser, bit for bit as render writes it");
  command->add_option("input", o->input, "Module or song (default: the embedded song)");
  command->add_option("-o,--output", o->output, "The HTML file, or - for standard output")->required();
  command->add_option("--title", o->title, "The page's title (default: the song's file or folder name)");
  command->add_flag("--studio", o->studio, "Also edit the song in the page: compile, hear, save");
  command->add_flag("-f,--force", o->force, "Replace an existing file");
  command->add_flag("-q,--quiet", o->quiet, "Show nothing but errors");
  command->callback([o, &exitCode] { exitCode = Page(*o); });
}

}  // namespace zeb::cli
