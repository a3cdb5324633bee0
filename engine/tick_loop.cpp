/*
 * Drives an engine tick by tick: each tick runs BeginTick, one Mix into a float buffer and a
 * conversion to 16-bit samples, then hands both buffers to a sink, which may stop the run; silent
 * runs skip the conversion and the sink.
 */
#include "engine/tick_loop.h"

#include <vector>

#include "engine/mixer.h"

namespace zeb {

bool RenderTicks(Engine& engine, int32_t ticks, const TickSink& sink) {
  // Sized once, for the longest tick the master track can reach.
  std::vector<float> mixBuffer(2 * static_cast<size_t>(engine.longestTick));
  std::vector<int16_t> pcmBuffer(2 * static_cast<size_t>(engine.longestTick));
  for (int32_t j = 0; j < ticks; ++j) {
    // Both buffers are reused each tick, so a block's pointers hold only until the sink returns.
    const int frames = RenderTick(engine, mixBuffer.data(), pcmBuffer.data());
    if (!sink(TickBlock{j, mixBuffer.data(), pcmBuffer.data(), frames, engine.masterVolume})) return false;
  }
  return true;
}

int RenderTick(Engine& engine, float* mix, int16_t* pcm) {
  BeginTick(engine);
  // Read only after BeginTick, which carries this tick's master-track step.
  const int frames = engine.samplesPerTick;
  Mix(engine, mix, frames);
  ConvertToPcm(engine.masterVolume, mix, pcm, 2 * frames);
  return frames;
}

bool RenderSlice(Engine& engine, SongPoint from, SongPoint to, const SliceSink& sink,
                 const std::function<void()>& started) {
  RunTicksSilently(engine, from.tick);
  if (started) started();
  // A tick is rendered only with frames of the slice in it: to {5, 0} stops after tick 4, to {5,
  // 100} renders tick 5.
  const int32_t last = to.offset > 0 ? to.tick : to.tick - 1;
  std::vector<float> mixBuffer(2 * static_cast<size_t>(engine.longestTick));
  std::vector<int16_t> pcmBuffer(2 * static_cast<size_t>(engine.longestTick));
  for (int32_t t = from.tick; t <= last; ++t) {
    const int frames = RenderTick(engine, mixBuffer.data(), pcmBuffer.data());
    // When from and to share a tick, both offsets cut that one tick.
    const int first = t == from.tick ? from.offset : 0;
    const int end = t == to.tick ? to.offset : frames;
    if (!sink(TickBlock{t, mixBuffer.data(), pcmBuffer.data(), frames, engine.masterVolume}, first, end - first))
      return false;
  }
  return true;
}

int32_t RunTicksSilently(Engine& engine, int32_t ticks, const std::function<bool()>& keepGoing) {
  std::vector<float> mixBuffer(2 * static_cast<size_t>(engine.longestTick));
  int32_t run = 0;
  for (; run < ticks && (!keepGoing || keepGoing()); ++run) {
    BeginTick(engine);
    Mix(engine, mixBuffer.data(), engine.samplesPerTick);
  }
  return run;
}

}  // namespace zeb
