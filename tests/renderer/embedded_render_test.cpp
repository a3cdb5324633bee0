// The whole render of the embedded song, pinned by the SHA-256 of the
// output.wav that zeb-render writes. Any change to the song, the engine or
// a machine that moves one sample changes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/module_format.h"
#include "engine/tick_loop.h"
#include "engine/validate.h"
#include "renderer/embedded_module.h"
#include "renderer/progress_bar.h"
#include "tests/fixtures.h"

namespace zeb {
namespace {

constexpr size_t kOutputBytes = 44 + 10583520u * 4;  // 2,720 ticks of 3,891 frames
constexpr const char* kOutputSha256 = "b07515c5886a1039d85a1312b28f9f5c7fce6da0787ee8e4269b8a5b0602985c";

// FNV-1a of the samples of each ten bars (160 ticks), to say where a render
// that no longer matches first goes wrong.
constexpr size_t kChunkBytes = 160u * 3891 * 4;
constexpr uint64_t kChunkHashes[17] = {
    0x656a6d53a198e3d7ull, 0xc6c090c26df37c58ull, 0x6998040cf03ca76cull, 0x344089b65ce5e31cull, 0xa980dbcfe2b117c4ull,
    0x66d13481164f7bdcull, 0xd9f11ca1f74bb9b6ull, 0x935bccc5cc38c822ull, 0x13fa8500b995a4f8ull, 0x2865d0d3b6dc34b7ull,
    0x0d9925ebd95f1563ull, 0x4728ebe2da0768f2ull, 0x42f80fad02d604d4ull, 0x435f6b5808dbf239ull, 0x7acef1a196ccd53aull,
    0xb0a5d007f79dea34ull, 0xa78baf465e5b0e1dull,
};

// The song is rendered once, by the Release build's zeb-render (a test run
// under the sanitizers is pointed at it, ZEB_RELEASE_BINARY_DIR): it prints
// its texts and writes the golden output.wav, and zeb render of the same
// module gives the same samples.
TEST(EmbeddedRender, ZebRenderWritesTheGoldenOutputWav) {
  const std::string dir = test::TempDir();
  std::string console;
  ASSERT_EQ(test::RunCommand("cd " + dir + " && " + ZEB_RELEASE_RENDER_BINARY, &console), 0) << console;
  const std::span<const uint8_t> module = EmbeddedModule();
  const std::string expected = std::string("\n") + " ( ZEB-Module -> WAV                  )\n" +
                               " ( Standalone version                 )\n" +
                               " ( zeb offline renderer               )\n" + "\n" +
                               " Output file is ( output.wav )\n\n" + ProgressBarText(ReadI32(module.data() + 6));
  EXPECT_EQ(console, expected);

  const std::string path = dir + "/output.wav";
  const std::vector<uint8_t> wav = test::ReadFile(path);
  ASSERT_EQ(wav.size(), kOutputBytes);
  EXPECT_EQ(test::U32At(wav, 4), kOutputBytes - 8);
  EXPECT_EQ(test::U32At(wav, 40), kOutputBytes - 44);
  const std::string hash = test::Sha256OfFile(path);
  EXPECT_EQ(hash, kOutputSha256) << "output.wav (" << wav.size() << " bytes, sha256 " << hash
                                 << ") differs from the golden render. If the song or the engine changed on "
                                    "purpose, listen to the new render and update the hashes.";
  // The mix leaves headroom: no sample saturates in the 16-bit conversion.
  int saturated = 0, peak = 0;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) {
    const int s = static_cast<int16_t>(wav[i] | wav[i + 1] << 8);
    saturated += s == 32767 || s == -32768;
    peak = std::max(peak, std::abs(s));
  }
  EXPECT_EQ(saturated, 0) << "peak " << peak;
  auto chunkHash = [&](size_t k) { return test::Fnv1a(wav.data() + 44 + k * kChunkBytes, kChunkBytes); };
  for (size_t k = 0; k < 17; ++k) {
    if (chunkHash(k) == kChunkHashes[k]) continue;
    ADD_FAILURE() << "the render first differs in bars " << 10 * k << " to " << 10 * k + 9 << " (ticks " << 160 * k
                  << " to " << 160 * k + 159 << "); chunk hashes now:";
    for (size_t j = 0; j < 17; ++j)
      std::printf("0x%016llxull,%s", static_cast<unsigned long long>(chunkHash(j)), j % 3 == 2 ? "\n" : " ");
    std::printf("\n");
    break;
  }

  // The same module through zeb render gives the same samples: a slice of
  // 120 ticks after 480 run silently (the sanitizers' zeb takes a few
  // seconds for them, not the whole song's minute).
  const std::string song = dir + "/song.zeb", part = dir + "/part.wav";
  test::WriteFile(song, std::vector<uint8_t>(module.begin(), module.end()));
  ASSERT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " render -q --from 480t --to 600t " + song + " -o " + part), 0);
  const std::vector<uint8_t> slice = test::ReadFile(part);
  const size_t first = 44 + 4 * static_cast<size_t>(TempoMap(module).FrameOf(480));
  ASSERT_EQ(slice.size(), 44 + 4 * static_cast<size_t>(TempoMap(module).FrameOf(600)) - (first - 44));
  EXPECT_TRUE(std::equal(slice.begin() + 44, slice.end(), wav.begin() + static_cast<std::ptrdiff_t>(first)));
}

}  // namespace
}  // namespace zeb
