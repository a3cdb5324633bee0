// The whole render of the embedded song, pinned by the SHA-256 of the
// output.wav that zeb-render writes. Any change to the song, the engine or
// a machine that moves one sample changes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/fixtures.h"

namespace zeb {
namespace {

constexpr size_t kOutputBytes = 44 + 10583520u * 4;  // 2,720 ticks of 3,891 frames
constexpr const char* kOutputSha256 = "b07515c5886a1039d85a1312b28f9f5c7fce6da0787ee8e4269b8a5b0602985c";

// FNV-1a of the samples of each ten bars (160 ticks), to say where a render
// that no longer matches first goes wrong.
constexpr size_t kChunkBytes = 160u * 3891 * 4;
constexpr uint64_t kChunkHashes[17] = {
    0x4ed48fae9274c50dull, 0x0b3562a4bfecc802ull, 0x3b74c5fcb51293d2ull,
    0x247859f86641c2b6ull, 0x3b4e369f2ed055feull, 0x2a0b4130585148eeull,
    0xf9fb11a1e157273cull, 0xbe350ad82f1a979cull, 0xc92fc03fbeea621aull,
    0x0dbb613192a1e8c5ull, 0xa44ca0b8f7a6d7d1ull, 0xff5ead2e47a44ba4ull,
    0x3ad873409e4ab04eull, 0x9e214be1cc688a6full, 0xb089b43792031504ull,
    0x39c5904063681d6eull, 0xfa3f666e5a79ee73ull,
};

uint64_t Fnv1a(const uint8_t* bytes, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

TEST(EmbeddedRender, OutputWavMatchesItsGoldenHash) {
  const std::string dir = test::TempDir();
  std::string console;
  ASSERT_EQ(test::RunCommand("cd " + dir + " && " + ZEB_RENDER_BINARY, &console), 0) << console;
  const std::string path = dir + "/output.wav";
  const std::vector<uint8_t> wav = test::ReadFile(path);
  ASSERT_EQ(wav.size(), kOutputBytes);
  uint32_t dataSize = 0;
  std::memcpy(&dataSize, wav.data() + 40, 4);
  EXPECT_EQ(dataSize, kOutputBytes - 44);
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
  for (size_t k = 0; k < 17; ++k) {
    const uint64_t h = Fnv1a(wav.data() + 44 + k * kChunkBytes, kChunkBytes);
    if (h == kChunkHashes[k]) continue;
    ADD_FAILURE() << "the render first differs in bars " << 10 * k << " to " << 10 * k + 9 << " (ticks " << 160 * k
                  << " to " << 160 * k + 159 << "); chunk hashes now:";
    for (size_t j = 0; j < 17; ++j)
      std::printf("0x%016llxull,%s", static_cast<unsigned long long>(Fnv1a(wav.data() + 44 + j * kChunkBytes, kChunkBytes)),
                  j % 3 == 2 ? "\n" : " ");
    std::printf("\n");
    break;
  }
}

}  // namespace
}  // namespace zeb
