// zeb-render-hashes: renders modules and prints one line per module, its
// name and a 64-bit FNV-1a hash over every 16-bit sample and every float of
// every machine's buffer after each tick, so that a machine nobody hears
// still counts. Built with each compiler and
// optimisation level, it is the build-matrix differential: the lines must
// be identical.
//
//   zeb-render-hashes [--seeds FIRST..LAST [--step N]] [--ticks N] [--threads N] [--lanes N] [MODULE...]
//
// The glide-retrigger fixture comes first; --seeds renders the generated
// modules of those seeds (both ends included; with --step, every Nth from
// the first: a sample, for legs that run slowly); MODULE files are rendered as
// they are; --ticks stops each render after N ticks; --threads renders on
// that many threads (default 1); --lanes runs the vector kernels at that
// width (1, 2, 4 or 8; default the machine's own, dsp/vector_width.h).
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dsp/vector_width.h"
#include "engine/engine.h"
#include "engine/tick_loop.h"
#include "tests/determinism/module_generator.h"

namespace {

// Over the values' little-endian bytes, whatever the machine's byte order:
// a big-endian machine must hash what a little-endian one does.
class Fnv1a {
 public:
  void Add(const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i) AddLittleEndian(std::bit_cast<uint32_t>(values[i]), 4);
  }
  void Add(const int16_t* values, size_t count) {
    for (size_t i = 0; i < count; ++i) AddLittleEndian(static_cast<uint16_t>(values[i]), 2);
  }
  uint64_t Value() const { return hash_; }

 private:
  void AddLittleEndian(uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) {
      hash_ ^= (value >> (8 * b)) & 0xFF;
      hash_ *= 1099511628211ull;
    }
  }
  uint64_t hash_ = 14695981039346656037ull;
};

bool Render(const std::string& name, const std::vector<uint8_t>& module, int64_t tickLimit, int threads) {
  auto engine = std::make_unique<zeb::Engine>();
  std::string error;
  if (!zeb::StartEngine(*engine, module, error)) {
    std::fprintf(stderr, "zeb-render-hashes: %s: %s\n", name.c_str(), error.c_str());
    return false;
  }
  zeb::SetRenderThreads(*engine, threads);
  const int32_t ticks =
      tickLimit >= 0 && tickLimit < engine->songLength ? static_cast<int32_t>(tickLimit) : engine->songLength;
  Fnv1a hash;
  zeb::RenderTicks(*engine, ticks, [&](const zeb::TickBlock& block) {
    const size_t samples = 2 * static_cast<size_t>(block.frames);
    for (int m = 0; m < engine->machineCount; ++m) hash.Add(engine->MachineBuffer(m), samples);
    hash.Add(block.pcm, samples);
    return true;
  });
  std::printf("%s %016llx\n", name.c_str(), static_cast<unsigned long long>(hash.Value()));
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: zeb-render-hashes [--seeds FIRST..LAST [--step N]] [--ticks N] [--threads N] [--lanes N] "
               "[MODULE...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long long first = 0, last = -1, step = 1;  // long is 32 bits on WebAssembly
  int64_t ticks = -1;
  int threads = 1;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seeds" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%lld..%lld", &first, &last) != 2 || first < 0 || last < first || last > 0xFFFFFFFFll)
        return Usage();
    } else if (arg == "--step" && i + 1 < argc) {
      step = std::atoll(argv[++i]);
      if (step < 1) return Usage();
    } else if (arg == "--threads" && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
      if (threads < 1 || threads > 64) return Usage();
    } else if (arg == "--lanes" && i + 1 < argc) {
      zeb::SetVectorLanes(std::atoi(argv[++i]));
    } else if (arg == "--ticks" && i + 1 < argc) {
      ticks = std::strtoll(argv[++i], nullptr, 10);
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      files.push_back(arg);
    }
  }
  bool ok = Render("glide-retrigger", zeb::WriteModule(zeb::GlideRetriggerDesign()), ticks, threads);
  for (long long seed = first; seed <= last; seed += step)
    ok &= Render("seed-" + std::to_string(seed), zeb::GenerateModule(static_cast<uint32_t>(seed)), ticks, threads);
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> module{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ok &= Render(path, module, ticks, threads);
  }
  std::fflush(stdout);
  return ok && !std::ferror(stdout) ? 0 : 1;
}
