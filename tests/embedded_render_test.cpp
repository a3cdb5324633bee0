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
constexpr const char* kOutputSha256 = "03fbda3bef5206cb04c11cc6c2bfea9c25b1fff4f5a224eedbb47d21699ba3e4";

// FNV-1a of the samples of each ten bars (160 ticks), to say where a render
// that no longer matches first goes wrong.
constexpr size_t kChunkBytes = 160u * 3891 * 4;
constexpr uint64_t kChunkHashes[17] = {
    0xdc25b610dda3bcb9ull, 0xa274a3a468741209ull, 0xfafb15387902cfbbull,
    0x6da8803bd0532008ull, 0xf13881c5a9e59c14ull, 0x2fe9ce4dbd2d3338ull,
    0x4ad3a64ffbe0fc03ull, 0x5b0ca7e28a6a978eull, 0x69c4a01248e109c3ull,
    0xbeff3f444ed04273ull, 0x06e80f2951d221f4ull, 0xeb29ab390162f542ull,
    0xde78c7aa05f48396ull, 0x9157cd8cd7508643ull, 0xaae0619d28799de6ull,
    0x05a8657d94b9c52aull, 0x15bc233c25b0240full,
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
