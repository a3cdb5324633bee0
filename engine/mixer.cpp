#include "engine/mixer.h"

#include <cstring>

#include "engine/machine_kind.h"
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

namespace {

bool InWindow(const Song& song, int m) {
  return song.firstActiveTick[m] <= song.songPosition && song.lastActiveTick[m] >= song.songPosition;
}

// Hands this call's generators to the helper threads where that keeps the
// bytes: jobs[m] receives the job of machine m, or null. The random draws of
// every generator sure to run are placed in processing order up front; when
// a generator that draws might run only because it is fed, nothing is handed
// out and the call runs one machine after another.
void PlanJobs(Song& song, int frames, RenderThreads::Job** jobs) {
  RenderThreads& threads = *song.renderThreads;
  threads.Clear();
  std::fill(jobs, jobs + song.machineCount, nullptr);
  RandomSource cursor = song.dsp.random;
  int starts[256];
  RandomSource startStates[256];
  int startCount = 0;
  for (int i = 0; i < song.machineCount - 1; ++i) {
    const int m = song.processingOrder[i];
    const MachineKind& kind = *song.kinds[m];
    if (!kind.generator) continue;
    const bool sure = InWindow(song, m);
    const uint64_t draws = kind.randomDraws ? kind.randomDraws(*song.machines[m], frames) : 0;
    if (!sure) {
      if (draws != 0 && song.fedEarly[m]) {
        threads.Clear();
        std::fill(jobs, jobs + song.machineCount, nullptr);
        return;  // whether it draws is known only when the mix reaches it
      }
      continue;
    }
    if (kind.setRandomStart) {
      starts[startCount] = m;
      startStates[startCount++] = cursor;
      cursor.Skip(draws);
    }
    if (kind.rendersAlone && !song.fedEarly[m])
      jobs[m] = &threads.Add(song.machines[m].get(), song.MachineBuffer(m), frames);
  }
  for (int s = 0; s < startCount; ++s) song.kinds[starts[s]]->setRandomStart(*song.machines[starts[s]], startStates[s]);
  song.dsp.random = cursor;
}

}  // namespace

void Mix(Song& song, float* output, int frames) {
  const int samples = 2 * frames;
  ClearMachineBuffers(song, samples);
  RenderThreads::Job* jobs[256];
  const bool threaded = song.renderThreads != nullptr;
  if (threaded) {
    PlanJobs(song, frames, jobs);
    song.renderThreads->Start();
  }
  // The last entry of the processing order is the master, which is never run.
  for (int i = 0; i < song.machineCount - 1; ++i) {
    const int m = song.processingOrder[i];
    const MachineKind& kind = *song.kinds[m];
    const bool runs = song.inputFlags[m] != 0 || (kind.generator ? InWindow(song, m) : kind.runsUnfed);
    if (!runs) continue;
    float* buffer = song.MachineBuffer(m);
    const bool routes =
        threaded && jobs[m] ? song.renderThreads->Finish(*jobs[m]) : song.machines[m]->ProcessBlock(buffer, frames);
    if (!routes) continue;
    for (int c = 0; c < song.connectionCount; ++c) {
      if (song.Connection(c, 0) != m) continue;
      const int destination = song.Connection(c, 1);
      const float gain = static_cast<float>(song.Connection(c, 2) / 255.0);
      AccumulateScaled(buffer, song.MachineBuffer(destination), gain, samples);
      song.inputFlags[destination] = 1;
      if (destination == 0 && song.masterTap) song.masterTap->Routed(m, buffer, gain, samples);
    }
  }
  if (threaded) song.renderThreads->Drain();
  std::memcpy(output, song.MachineBuffer(0), sizeof(float) * static_cast<size_t>(samples));
}

void ConvertToPcm(uint8_t masterVolume, const float* input, int16_t* output, int count) {
  for (int k = 0; k < count; ++k) output[k] = ConvertSample(masterVolume, input[k]);
}

}  // namespace zeb
