/*
 * Renders a song tick by tick into interleaved stereo float and 16-bit buffers and hands each tick
 * to a sink, which stops the render by returning false. RenderTick is the one step that
 * RenderTicks and RenderSlice loop over. RunTicksSilently advances the song's state the same way
 * but discards the mix, and RenderSlice uses it to reach its first tick.
 */
#include "renderer/offline_renderer.h"

#include <vector>

#include "engine/mixer.h"

namespace zeb {

bool RenderTicks(Song& song, int32_t ticks, const TickSink& sink) {
  // Sized once, for the longest tick the master track can reach.
  std::vector<float> mixBuffer(2 * static_cast<size_t>(song.longestTick));
  std::vector<int16_t> pcmBuffer(2 * static_cast<size_t>(song.longestTick));
  for (int32_t j = 0; j < ticks; ++j) {
    const int frames = RenderTick(song, mixBuffer.data(), pcmBuffer.data());
    if (!sink(TickBlock{j, mixBuffer.data(), pcmBuffer.data(), frames, song.masterVolume})) return false;
  }
  return true;
}

// The caller's buffers must hold 2 * samplesPerTick values, which the loops here size from
// longestTick.
int RenderTick(Song& song, float* mix, int16_t* pcm) {
  BeginTick(song);
  const int frames = song.samplesPerTick;
  Mix(song, mix, frames);
  ConvertToPcm(song.masterVolume, mix, pcm, 2 * frames);
  return frames;
}

bool RenderSlice(Song& song, SongPoint from, SongPoint to, const SliceSink& sink,
                 const std::function<void()>& started) {
  // This advances by from.tick ticks from wherever the song stands, so it reaches from.tick only
  // from a song at tick 0.
  RunTicksSilently(song, from.tick);
  if (started) started();
  // A zero offset ends the slice at the start of to.tick, leaving that tick out: to {5, 0} makes
  // last 4, while to {5, 20} makes last 5 and gives 20 frames of it.
  const int32_t last = to.offset > 0 ? to.tick : to.tick - 1;
  std::vector<float> mixBuffer(2 * static_cast<size_t>(song.longestTick));
  std::vector<int16_t> pcmBuffer(2 * static_cast<size_t>(song.longestTick));
  for (int32_t t = from.tick; t <= last; ++t) {
    const int frames = RenderTick(song, mixBuffer.data(), pcmBuffer.data());
    const int first = t == from.tick ? from.offset : 0;
    const int end = t == to.tick ? to.offset : frames;
    if (!sink(TickBlock{t, mixBuffer.data(), pcmBuffer.data(), frames, song.masterVolume}, first, end - first))
      return false;
  }
  return true;
}

int32_t RunTicksSilently(Song& song, int32_t ticks, const std::function<bool()>& keepGoing) {
  std::vector<float> mixBuffer(2 * static_cast<size_t>(song.longestTick));
  int32_t run = 0;
  // keepGoing is asked before each tick, and the return value counts only the ticks actually run.
  for (; run < ticks && (!keepGoing || keepGoing()); ++run) {
    BeginTick(song);
    Mix(song, mixBuffer.data(), song.samplesPerTick);
  }
  return run;
}

std::string ProgressBarText(int32_t songLength) {
  std::string text = kBarFrame;
  ProgressBar bar(songLength);
  for (int32_t j = 0; j < songLength; ++j)
    if (bar.Advance(j)) text += '*';
  return text + "*\n\n";
}

}  // namespace zeb
