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

int RenderTick(Song& song, float* mix, int16_t* pcm) {
  BeginTick(song);
  const int frames = song.samplesPerTick;
  Mix(song, mix, frames);
  ConvertToPcm(song.masterVolume, mix, pcm, 2 * frames);
  return frames;
}

int32_t RunTicksSilently(Song& song, int32_t ticks, const std::function<bool()>& keepGoing) {
  std::vector<float> mixBuffer(2 * static_cast<size_t>(song.longestTick));
  int32_t run = 0;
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
