// Engine: the whole running state of one loaded module. It owns every
// machine, buffer and table for its lifetime; the module's bytes are copied
// in and stay put, since the machine types, processing order, connections
// and master track are read in place while rendering. It owns no device: a
// module goes in, and ticks of samples come out (engine/tick_loop.h) for
// whichever consumer wants them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dsp/constants.h"
#include "dsp/tables.h"
#include "dsp/zeroed_line.h"
#include "engine/machine.h"
#include "engine/render_threads.h"
#include "engine/tempo_map.h"

namespace zeb {

struct MachineKind;

struct MasterTrack {
  int32_t rowCount = 0;
  const uint8_t* volume = nullptr;          // column 0
  const uint8_t* ticksPerBeat = nullptr;    // column 1
  const uint8_t* beatsPerMinute = nullptr;  // column 2
};

// Sees every signal routed into the master during a mixer call; tools use it
// to write one stem per machine. Unset while rendering normally.
class MasterTap {
 public:
  virtual ~MasterTap() = default;
  // buffer: the source machine's 2 x frames floats; gain as the mixer applies it.
  virtual void Routed(int source, const float* buffer, float gain, int samples) = 0;
};

// Not copyable or movable: the machines and the views point into it.
struct Engine {
  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  int32_t bpm = 0;
  int32_t tpb = 0;
  int32_t samplesPerTick = 0;
  int32_t songLength = 0;
  int32_t machineCount = 0;
  const uint8_t* machineTypes = nullptr;     // N bytes inside module
  const uint8_t* processingOrder = nullptr;  // N bytes inside module
  int32_t connectionCount = 0;
  const uint8_t* connections = nullptr;  // M records of source, destination, gain
  // What the mixer scales each connection's signal by: gain / 255 as a
  // float, or 0 for a connection silenced without touching the module.
  std::vector<float> connectionGains;
  std::vector<std::unique_ptr<Machine>> machines;  // empty for the master
  std::vector<int32_t> firstActiveTick;
  std::vector<int32_t> lastActiveTick;
  MasterTrack masterTrack;
  TempoMap tempo;  // the master track's tempo, tick by tick
  uint8_t masterVolume = 254;
  int32_t songPosition = 0;  // ticks started
  // N buffers of 2 x kMachineBufferFrames floats, zero from the start; a
  // tick touches only its own frames of each.
  ZeroedLine machineBufferStorage;
  std::vector<int32_t> inputFlags;
  int32_t longestTick = 0;  // most frames any tick of the song can have

  std::vector<uint8_t> module;
  DspContext dsp;
  // Helper threads for the generators, when rendering on more than one
  // (SetRenderThreads); what the mixer needs to hand them work.
  std::unique_ptr<RenderThreads> renderThreads;
  std::vector<const MachineKind*> kinds;  // by slot
  std::vector<uint8_t> fedEarly;          // by slot: a connection into it from a machine the mixer visits first
  MasterTap* masterTap = nullptr;

  float* MachineBuffer(int index) {
    return machineBufferStorage.data() + static_cast<size_t>(index) * 2 * kMachineBufferFrames;
  }
  uint8_t Connection(int c, int field) const { return connections[3 * c + field]; }
};

// Validates the module, builds the shared tables, loads the module and
// creates the machine buffers, in that order. On failure returns false with
// the reason in error and leaves the engine unloaded.
bool StartEngine(Engine& engine, std::span<const uint8_t> module, std::string& error);
// The same with the module's bytes handed over rather than copied, for a
// caller that keeps no copy of its own (the largest module's file is
// about 40 % of the engine's memory). Left as they were on failure.
bool StartEngine(Engine& engine, std::vector<uint8_t>&& module, std::string& error);

// Reads a validated module (LoadSong trusts its input).
void LoadSong(Engine& engine);
void CreateMachineBuffers(Engine& engine);
void ShutdownEngine(Engine& engine);

// One tick's preparation as the offline renderer does it: ApplyRow of every
// machine in slot order (empty slots skipped), the master-track step, then
// songPosition + 1.
void BeginTick(Engine& engine);

// Renders the song's generators on `threads` threads from now on (1: on the
// calling thread only). The bytes are the same for every count.
void SetRenderThreads(Engine& engine, int threads);

// The master-track step shared by the renderer and the streaming player.
void StepMasterTrack(Engine& engine);

// Every connection's gain as the module has it, then silenced out of the
// muted machines and, when `solo` names any, out of every other generator.
void ApplyMuteAndSolo(Engine& engine, std::span<const int> muted, std::span<const int> solo);

// Sets the gain of every connection out of machine to 0 (the module itself
// stays as it was): it is no longer heard, while its destinations still run
// as before.
void SilenceConnectionsFrom(Engine& engine, int machine);

}  // namespace zeb
