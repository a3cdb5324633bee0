/*
 * Replays ProgressBar over every tick to build all the text zeb-render prints for a song.
 */
#include "renderer/progress_bar.h"

namespace zeb {

std::string ProgressBarText(int32_t songLength) {
  std::string text = kBarFrame;
  ProgressBar bar(songLength);
  // j * 60 / songLength stays below 60 here, so the loop adds at most 59 stars and the closing one
  // makes 60.
  for (int32_t j = 0; j < songLength; ++j)
    if (bar.Advance(j)) text += '*';
  return text + "*\n\n";
}

}  // namespace zeb
