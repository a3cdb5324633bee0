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
constexpr const char* kOutputSha256 = "1e40e05eecd5a9757cb8dd2a6fa280988284907f9669b65cbacf133044b861ba";

// FNV-1a of the samples of each ten bars (160 ticks), to say where a render
// that no longer matches first goes wrong.
constexpr size_t kChunkBytes = 160u * 3891 * 4;
constexpr uint64_t kChunkHashes[17] = {
    0x2a0dbdd2087bf4edull, 0xcd2db57a1a51a7c0ull, 0x46e1304ee9558a8bull,
    0x4fa22827e6a344a3ull, 0x4e9e03c1ef8e0637ull, 0x24df5a543adc8f7dull,
    0xcd27c7ba42e6b690ull, 0xb3ccc322363535f4ull, 0xc666b2bbeae364daull,
    0x555995d5d7291ebdull, 0x2124036160cf2661ull, 0x7aa7ee37641ec2fcull,
    0xd91c401cc7b34e04ull, 0x61afd123ec40b776ull, 0xed1272866dc5a974ull,
    0x99b11f393a33eebeull, 0xfccb4959eda78995ull,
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
