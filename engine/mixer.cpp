#include "engine/mixer.h"

#include <cstring>

#include "engine/machine_kind.h"
#include "engine/module_format.h"

namespace zeb {

void ClearMachineBuffers(Engine& engine, int count) {
  for (int i = 0; i < engine.machineCount; ++i)
    std::memset(engine.MachineBuffer(i), 0, sizeof(float) * static_cast<size_t>(count));
  std::fill(engine.inputFlags.begin(), engine.inputFlags.end(), 0);
}

void AccumulateScaled(const float* source, float* destination, float gain, int count) {
  const double g = gain;
  for (int k = 0; k < count; ++k)
    destination[k] = static_cast<float>(static_cast<double>(destination[k]) + static_cast<double>(source[k]) * g);
}

namespace {

bool InWindow(const Engine& engine, int m) {
  return engine.firstActiveTick[m] <= engine.songPosition && engine.lastActiveTick[m] >= engine.songPosition;
}

// Hands this call's generators to the helper threads where that keeps the
// bytes: jobs[m] receives the job of machine m, or null. The random draws of
// every generator sure to run are placed in processing order up front; when
// a generator that draws might run only because it is fed, nothing is handed
// out and the call runs one machine after another.
void PlanJobs(Engine& engine, int frames, RenderThreads::Job** jobs) {
  RenderThreads& threads = *engine.renderThreads;
  threads.Clear();
  std::fill(jobs, jobs + engine.machineCount, nullptr);
  RandomSource cursor = engine.dsp.random;
  int starts[kMaxMachineSlots];
  RandomSource startStates[kMaxMachineSlots];
  int startCount = 0;
  for (int i = 0; i < engine.machineCount - 1; ++i) {
    const int m = engine.processingOrder[i];
    const MachineKind& kind = *engine.kinds[m];
    if (!kind.generator) continue;
    const bool sure = InWindow(engine, m);
    const uint64_t draws = kind.randomDraws ? kind.randomDraws(*engine.machines[m], frames) : 0;
    if (!sure) {
      if (draws != 0 && engine.fedEarly[m]) {
        threads.Clear();
        std::fill(jobs, jobs + engine.machineCount, nullptr);
        return;  // whether it draws is known only when the mix reaches it
      }
      continue;
    }
    if (kind.setRandomStart) {
      starts[startCount] = m;
      startStates[startCount++] = cursor;
      cursor.Skip(draws);
    }
    if (kind.rendersAlone && !engine.fedEarly[m])
      jobs[m] = &threads.Add(engine.machines[m].get(), engine.MachineBuffer(m), frames);
  }
  for (int s = 0; s < startCount; ++s)
    engine.kinds[starts[s]]->setRandomStart(*engine.machines[starts[s]], startStates[s]);
  engine.dsp.random = cursor;
}

}  // namespace

void Mix(Engine& engine, float* output, int frames) {
  const int samples = 2 * frames;
  ClearMachineBuffers(engine, samples);
  RenderThreads::Job* jobs[kMaxMachineSlots];
  const bool threaded = engine.renderThreads != nullptr;
  if (threaded) {
    PlanJobs(engine, frames, jobs);
    engine.renderThreads->Start();
  }
  // The last entry of the processing order is the master, which is never run.
  for (int i = 0; i < engine.machineCount - 1; ++i) {
    const int m = engine.processingOrder[i];
    const MachineKind& kind = *engine.kinds[m];
    const bool runs = engine.inputFlags[m] != 0 || (kind.generator ? InWindow(engine, m) : kind.runsUnfed);
    if (!runs) continue;
    float* buffer = engine.MachineBuffer(m);
    const bool routes =
        threaded && jobs[m] ? engine.renderThreads->Finish(*jobs[m]) : engine.machines[m]->ProcessBlock(buffer, frames);
    if (!routes) continue;
    for (int c = 0; c < engine.connectionCount; ++c) {
      if (engine.Connection(c, 0) != m) continue;
      const int destination = engine.Connection(c, 1);
      const float gain = engine.connectionGains[c];
      AccumulateScaled(buffer, engine.MachineBuffer(destination), gain, samples);
      engine.inputFlags[destination] = 1;
      if (destination == 0 && engine.masterTap) engine.masterTap->Routed(m, buffer, gain, samples);
    }
  }
  if (threaded) engine.renderThreads->Drain();
  std::memcpy(output, engine.MachineBuffer(0), sizeof(float) * static_cast<size_t>(samples));
}

void ConvertToPcm(uint8_t masterVolume, const float* input, int16_t* output, int count) {
  for (int k = 0; k < count; ++k) output[k] = ConvertSample(masterVolume, input[k]);
}

}  // namespace zeb
