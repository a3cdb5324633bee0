#include "engine/mixer.h"

#include <cstring>

#include "engine/module_format.h"

namespace zeb {

void ClearMachineBuffers(Song& song, int count) {
  for (int i = 0; i < song.machineCount; ++i)
    std::memset(song.MachineBuffer(i), 0, sizeof(float) * static_cast<size_t>(count));
  std::fill(song.inputFlags.begin(), song.inputFlags.end(), 0);
}

void AccumulateScaled(const float* source, float* destination, float gain, int count) {
  const double g = gain;
  for (int k = 0; k < count; ++k)
    destination[k] = static_cast<float>(static_cast<double>(destination[k]) + static_cast<double>(source[k]) * g);
}

void Mix(Song& song, float* output, int frames) {
  const int samples = 2 * frames;
  ClearMachineBuffers(song, samples);
  // The last entry of the processing order is the master, which is never run.
  for (int i = 0; i < song.machineCount - 1; ++i) {
    const int m = song.processingOrder[i];
    const uint8_t type = song.machineTypes[m];
    bool runs;
    if (IsGenerator(type))
      runs = (song.firstActiveTick[m] <= song.songPosition && song.lastActiveTick[m] >= song.songPosition) ||
             song.inputFlags[m] != 0;
    else
      runs = type == kDelay || type == kReverb || song.inputFlags[m] != 0;
    if (!runs) continue;
    float* buffer = song.MachineBuffer(m);
    if (!song.machines[m]->ProcessBlock(buffer, frames)) continue;
    for (int c = 0; c < song.connectionCount; ++c) {
      if (song.Connection(c, 0) != m) continue;
      const int destination = song.Connection(c, 1);
      const float gain = static_cast<float>(song.Connection(c, 2) / 255.0);
      AccumulateScaled(buffer, song.MachineBuffer(destination), gain, samples);
      song.inputFlags[destination] = 1;
      if (destination == 0 && song.masterTap) song.masterTap->Routed(m, buffer, gain, samples);
    }
  }
  std::memcpy(output, song.MachineBuffer(0), sizeof(float) * static_cast<size_t>(samples));
}

void ConvertToPcm(uint8_t masterVolume, const float* input, int16_t* output, int count) {
  for (int k = 0; k < count; ++k) output[k] = ConvertSample(masterVolume, input[k]);
}

}  // namespace zeb
