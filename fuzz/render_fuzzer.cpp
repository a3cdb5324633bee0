// Fuzz target: validation, loading and rendering of the first ticks of any
// module that validates.
//
// Rendering follows the offline renderer's tick loop (every machine's row,
// the master track, the mixer, the 16-bit conversion) for at most kTicks
// ticks and a bounded amount of work: a valid module may have ticks of two
// seconds and 255 machines of ten tracks, and the fuzzer must stay fast. A
// tick that would pass the budget is mixed in part, as the streaming player
// mixes pieces of ticks.
//
// Dictionary: module.dict

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "playback/audio_output.h"
#include "engine/mixer.h"
#include "engine/module_format.h"
#include "fuzz/fuzz_engine.h"
#include "machines/sampler/sampler_machine.h"
#include "machines/synth/synth_machine.h"

namespace {

constexpr int32_t kTicks = 64;
constexpr int64_t kMaxFrames = 16384;
// Voice-frames: a frame of a synth track costs up to two voices of three
// oscillators of 32 unison copies each.
constexpr int64_t kWorkBudget = int64_t{1} << 24;

int64_t WorkPerFrame(const zeb::ModuleFacts& facts) {
  int64_t work = 1;
  for (const zeb::SectionFacts& s : facts.sections) {
    if (s.type == zeb::kSynth) work += 1 + 2 * 3 * 32 * int64_t{s.trackCount};
    else if (s.type == zeb::kSampler) work += 1 + 2 * int64_t{s.trackCount};
    else work += 1;
  }
  return work;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto started = zeb::fuzz::StartIfValid({data, size});
  if (!started) return 0;
  zeb::Engine& s = *started->engine;
  const zeb::ValidationReport& report = started->report;

  // Sized as the offline renderer sizes its buffers: for the longest tick.
  std::vector<float> mix(2 * static_cast<size_t>(s.longestTick));
  std::vector<int16_t> pcm(2 * static_cast<size_t>(s.longestTick));
  int64_t frames = std::min(kMaxFrames, kWorkBudget / WorkPerFrame(report.facts));
  const int32_t ticks = std::min(s.songLength, kTicks);
  for (int32_t j = 0; j < ticks && frames > 0; ++j) {
    zeb::BeginTick(s);
    if (s.samplesPerTick < 1 || s.samplesPerTick > s.longestTick)
      zeb::fuzz::Fail("a tick outside what validation planned", std::to_string(s.samplesPerTick));
    const int n = static_cast<int>(std::min<int64_t>(s.samplesPerTick, frames));
    zeb::Mix(s, mix.data(), n);
    zeb::ConvertToPcm(s.masterVolume, mix.data(), pcm.data(), 2 * n);
    frames -= n;
  }
  zeb::fuzz::CheckFootprint(started->meter, report, s.longestTick);
  zeb::ShutdownEngine(s);
  return 0;
}
