// Golden renders: the demo module plays every machine kind, and its rendered
// bytes are pinned. When the file hash changes, the per-chunk trace says which
// ticks went wrong first.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/tick_loop.h"
#include "tests/fixtures.h"

namespace zeb {
namespace golden_render_test {

constexpr const char* kDemoWavSha256 = "988beb8fff6cf09636b77c971e067b1117f0065a43806529571d7452521460ef";
constexpr int kTicksPerChunk = 16;
// FNV-1a over the 16-bit samples of each run of 16 ticks.
constexpr uint64_t kDemoChunkHashes[] = {
    0x4c66c34be44e8900ull, 0xbdda8f5582eeab6aull, 0xa270fed808a958efull, 0xa972bcee5c15da72ull,
    0xb77a21608d7eea5dull, 0xb3cd6c66c26c1ec1ull, 0x4766d8e2e77576b7ull, 0xdd9cad0c68208d96ull,
    0x5c89d2b51c28a3c8ull, 0x18ac6dcb15c7f85eull, 0x41e9af2342374dbfull, 0x98310eeb2033a3e0ull,
    0x251993ded6a36045ull, 0x6d791dd5a07b638cull, 0x8cbf999fd3a4218full, 0x961e9001665ad6deull,
};

std::vector<uint64_t> ChunkHashes(const std::vector<uint8_t>& module) {
  auto engine = test::StartTestEngine(module);
  std::vector<uint64_t> hashes;
  uint64_t hash = test::kFnv1aStart;
  RenderTicks(*engine, engine->songLength, [&](const TickBlock& b) {
    hash = test::Fnv1a(b.pcm, 4 * static_cast<size_t>(b.frames), hash);
    if ((b.tick + 1) % kTicksPerChunk == 0) {
      hashes.push_back(hash);
      hash = test::kFnv1aStart;
    }
    return true;
  });
  return hashes;
}

TEST(GoldenRender, DemoModule) {
  const std::vector<uint8_t> module = test::ReadFile(ZEB_DEMO_MODULE);
  ASSERT_FALSE(module.empty());
  const std::string dir = test::TempDir();
  ASSERT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " render -q " + ZEB_DEMO_MODULE + " -o " + dir + "/demo.wav"),
            0);
  const std::string hash = test::Sha256OfFile(dir + "/demo.wav");
  if (hash == kDemoWavSha256) return;
  ADD_FAILURE() << "demo.wav hash " << hash << ", expected " << kDemoWavSha256;
  const std::vector<uint64_t> chunks = ChunkHashes(module);
  for (size_t c = 0; c < std::size(kDemoChunkHashes) && c < chunks.size(); ++c)
    if (chunks[c] != kDemoChunkHashes[c]) {
      ADD_FAILURE() << "first difference in ticks " << c * kTicksPerChunk << " to " << (c + 1) * kTicksPerChunk - 1;
      break;
    }
  for (uint64_t h : chunks) std::printf("0x%016llxull,\n", static_cast<unsigned long long>(h));
}

}  // namespace golden_render_test
}  // namespace zeb
