#include "tests/fixtures.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "engine/module_format.h"

namespace zeb::test {

#if ZEB_ADDRESS_SANITIZER
namespace {
// The programs the tests start are mostly one-shot commands, some six
// hundred of them: the leak check at each one's exit took 0.05 s of its
// 0.12 s under the sanitizers, a sixth of the suite's time. The suite's own
// process has read its options before this runs and keeps the check, for
// the library code the commands share; zeb play, which runs for a while,
// keeps it too (LeakChecked).
const std::string kGivenAsanOptions = [] {
  const char* given = std::getenv("ASAN_OPTIONS");
  const std::string options = given ? given : "";
  setenv("ASAN_OPTIONS", (options.empty() ? "" : options + ":").append("detect_leaks=0").c_str(), 1);
  return options;
}();
}  // namespace

std::string LeakChecked() {
  return "ASAN_OPTIONS='" + (kGivenAsanOptions.empty() ? "" : kGivenAsanOptions + ":") + "detect_leaks=1' ";
}
#else
std::string LeakChecked() { return ""; }
#endif

ModuleDesign MinimalDesign(int32_t songLength) {
  ModuleDesign design;
  design.songLength = songLength;
  design.machines = {MasterDesign(255, 4, 170)};
  return design;
}

std::unique_ptr<Engine> StartTestEngine(const std::vector<uint8_t>& module) {
  auto engine = std::make_unique<Engine>();
  std::string error;
  EXPECT_TRUE(StartEngine(*engine, module, error)) << error;
  return engine;
}

int RunCommand(const std::string& command, std::string* output) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  std::array<char, 4096> chunk;
  size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) text.append(chunk.data(), n);
  const int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Sha256OfFile(const std::string& path) {
  std::string out;
  RunCommand("sha256sum '" + path + "'", &out);
  return out.substr(0, 64);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  // In one read: the suite's own code is unoptimised under the sanitizers,
  // where a byte at a time took seconds for the whole song's WAV.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size < 0) {  // a pipe: no size to ask for
    in.clear();
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) return {};
  return bytes;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) |
         static_cast<uint32_t>(bytes[at + 3]) << 24;
}

namespace {

// Every folder a test made, removed when the test program ends (after a
// crash they stay, for a look at what the test left).
struct TempFolders {
  std::mutex mutex;
  std::vector<std::string> made;
  ~TempFolders() {
    for (const std::string& folder : made) {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  }
};

TempFolders& Made() {
  static TempFolders folders;
  return folders;
}

}  // namespace

std::string TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base ? base : "/tmp") + "/zeb-test-XXXXXX";
  char* made = mkdtemp(pattern.data());
  if (!made) return std::string();
  TempFolders& folders = Made();
  std::lock_guard<std::mutex> lock(folders.mutex);
  folders.made.emplace_back(made);
  return made;
}

}  // namespace zeb::test
