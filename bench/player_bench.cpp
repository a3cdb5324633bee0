// The streaming worker's load: the share of one core it needs to stream the
// embedded song, with the play position moving 3 ms of audio per pass.
#include <benchmark/benchmark.h>

#include <memory>

#include "playback/manual_audio_output.h"
#include "playback/session_source.h"
#include "playback/stream_player.h"
#include "renderer/embedded_module.h"

namespace {

void BM_StreamWorker(benchmark::State& state) {
  zeb::ManualAudioOutput audio;
  std::string error;
  audio.Open(error);
  const auto embedded = zeb::EmbeddedModule();
  zeb::PlayingSession session;
  if (!session.Load({embedded.begin(), embedded.end()})) {
    state.SkipWithError(session.Error().c_str());
    return;
  }
  zeb::SessionSource source(session);
  zeb::StreamPlayer player(audio, source);
  constexpr uint32_t kFramesPerPass = 132;  // 3 ms
  int64_t frames = 0;
  for (auto _ : state) {
    audio.Advance(kFramesPerPass);
    player.WorkerPass();
    frames += kFramesPerPass;
  }
  state.SetItemsProcessed(frames);
  // Seconds of CPU per second of audio: divide the time per pass by 3 ms.
  state.counters["core_share"] = benchmark::Counter(static_cast<double>(frames) / 44100.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The whole embedded song: 2,720 ticks of 3,891 frames.
BENCHMARK(BM_StreamWorker)->Iterations(2720 * 3891 / 132)->Unit(benchmark::kMillisecond);

}  // namespace
