// The whole render of the embedded song, pinned by the SHA-256 of the
// output.wav that zeb-render writes. Any change to the song, the engine or
// a machine that moves one sample changes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/module_format.h"
#include "engine/tick_loop.h"
#include "engine/validate.h"
#include "renderer/embedded_module.h"
#include "renderer/progress_bar.h"
#include "songs/embedded/release_measures.h"
#include "tests/fixtures.h"

namespace zeb {
namespace embedded_render_test {

constexpr size_t kOutputBytes = 44 + 10583520u * 4;  // 2,720 ticks of 3,891 frames
constexpr const char* kOutputSha256 = "5aa9a2296d8c9af9f13c57a29a63d007cbc93dd43dba3c68d2fb1dccd8f5ad51";

// FNV-1a of the samples of each ten bars (160 ticks), to say where a render
// that no longer matches first goes wrong.
constexpr size_t kChunkBytes = 160u * 3891 * 4;
constexpr uint64_t kChunkHashes[17] = {
    0x00bd4d6ac945ad97ull, 0x1f409d13a59e6228ull, 0x86111a40f4db79c9ull, 0x573a122bce617ae4ull, 0x0476723740aa8f11ull,
    0x6143134bdaecf19dull, 0x60248c8a54838394ull, 0x6f2f6689738bfe86ull, 0x49e8eb70e02a1101ull, 0xc1da62bb9f500871ull,
    0x618c0f486f9e931dull, 0x2986daa94eda25aaull, 0x914467487c8db305ull, 0xeeef18e976923f24ull, 0x5d74ae0d6cf87d6dull,
    0x68ca3999b172f847ull, 0xe95c64bdd0892791ull,
};

// The song's sections in ticks, as main.song names them: the drops and
// every stretch between them.
struct SongSection {
  const char* name;
  int32_t first, end;
  bool drop;
};
constexpr SongSection kSections[] = {
    {"intro", 0, 128, false},         {"motif", 128, 512, false},     {"build", 512, 896, false},
    {"rise", 896, 1024, false},       {"predrop", 1024, 1152, false}, {"drop1", 1152, 1664, true},
    {"breakdown", 1664, 1920, false}, {"roll", 1920, 2048, false},    {"drop2", 2048, 2432, true},
    {"outro", 2432, 2560, false},     {"fade", 2560, 2720, false},
};

// The headline figures of the mix, as zeb-measure prints them: loudness
// after BS.1770, true peak, and the drops louder than any other section.
// A change to the song that moves them is seen here with the figure that
// moved, not only as another hash.
void CheckHeadlineFigures(const std::vector<uint8_t>& wav) {
  std::vector<int16_t> pcm((wav.size() - 44) / 2);
  std::memcpy(pcm.data(), wav.data() + 44, pcm.size() * 2);
  std::vector<float> mix(pcm.size());
  for (size_t k = 0; k < pcm.size(); ++k) mix[k] = pcm[k] / 32768.0f;
  const release::Loudness loudness = release::MeasureLoudness(release::WeightedPower(mix));
  EXPECT_NEAR(loudness.integrated, -14.1, 0.05);
  // The true peak lies near the loudest samples: only those stretches are
  // oversampled, which keeps the test quick under the sanitizers.
  int16_t samplePeak = 0;
  for (int16_t v : pcm)
    samplePeak = std::max<int16_t>(samplePeak, static_cast<int16_t>(std::abs(std::max<int>(v, -32767))));
  double truePeak = 0;
  constexpr size_t kAround = 64;
  for (size_t n = kAround; n + kAround < pcm.size() / 2; ++n) {
    if (std::abs(pcm[2 * n]) < samplePeak / 2 && std::abs(pcm[2 * n + 1]) < samplePeak / 2) continue;
    const std::vector<int16_t> around(pcm.begin() + 2 * (n - kAround), pcm.begin() + 2 * (n + kAround));
    truePeak = std::max(truePeak, release::TruePeak(around));
    n += kAround / 2;
  }
  EXPECT_NEAR(20 * std::log10(truePeak), -1.14, 0.02);
  EXPECT_LE(20 * std::log10(truePeak), -1.0);
  auto loudest = [&](const SongSection& s) {
    double best = -1e9;
    const size_t a = static_cast<size_t>(s.first) * 3891, b = static_cast<size_t>(s.end) * 3891;
    for (size_t w = 0; w < loudness.shortTerm.size(); ++w)
      if (w * 4410 >= a && w * 4410 + 132300 <= b) best = std::max(best, loudness.shortTerm[w]);
    return best;
  };
  double otherwise = -1e9;
  for (const SongSection& s : kSections)
    if (!s.drop) otherwise = std::max(otherwise, loudest(s));
  for (const SongSection& s : kSections)
    if (s.drop) EXPECT_GE(loudest(s), otherwise + 1.0) << s.name << " is not the loudest part of the song";
}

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
  CheckHeadlineFigures(wav);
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
  // 120 ticks after 128 run silently (the sanitizers' zeb takes a second
  // for them, not the whole song's minute).
  const std::string song = dir + "/song.zeb", part = dir + "/part.wav";
  test::WriteFile(song, std::vector<uint8_t>(module.begin(), module.end()));
  ASSERT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " render -q --from 128t --to 248t " + song + " -o " + part), 0);
  const std::vector<uint8_t> slice = test::ReadFile(part);
  const size_t first = 44 + 4 * static_cast<size_t>(TempoMap(module).FrameOf(128));
  ASSERT_EQ(slice.size(), 44 + 4 * static_cast<size_t>(TempoMap(module).FrameOf(248)) - (first - 44));
  EXPECT_TRUE(std::equal(slice.begin() + 44, slice.end(), wav.begin() + static_cast<std::ptrdiff_t>(first)));
}

}  // namespace embedded_render_test
}  // namespace zeb
