// Engine start-up, the song loader and the per-tick steps.
#include <algorithm>

#include "engine/engine.h"
#include "engine/machine_factory.h"
#include "engine/machine_kind.h"
#include "engine/mixer.h"
#include "engine/module_format.h"
#include "engine/validate.h"

namespace zeb {

namespace {

// What the mixer needs to hand generators to helper threads: each slot's
// kind, and whether something the mixer visits earlier can feed it.
void PlanThreads(Engine& engine) {
  const int n = engine.machineCount;
  engine.kinds.assign(n, nullptr);
  engine.fedEarly.assign(n, 0);
  // visit[slot] is the slot's place in processingOrder. Only the first n - 1 entries are read, so
  // a slot not among them keeps n and counts as visited after all others.
  std::vector<int> visit(n, n);
  for (int i = 0; i < n - 1; ++i) visit[engine.processingOrder[i]] = i;
  for (int m = 0; m < n; ++m) engine.kinds[m] = FindMachineKind(engine.machineTypes[m]);
  for (int c = 0; c < engine.connectionCount; ++c) {
    const int source = engine.Connection(c, 0), destination = engine.Connection(c, 1);
    // Only a strictly earlier visit counts: with order 2, 0, a connection 2 -> 0 marks slot 0, but
    // 0 -> 2 would not mark slot 2.
    if (visit[source] < visit[destination]) engine.fedEarly[destination] = 1;
  }
}

// Nothing large is allocated before the module is known to be valid.
bool Validated(std::span<const uint8_t> module, ValidationReport& report, std::string& error) {
  report = ValidateModule(module);
  // Only the first problem reaches error.
  if (!report.Valid()) error = report.problems.front().Describe(module);
  return report.Valid();
}

void StartValidated(Engine& engine, const ValidationReport& report) {
  engine.longestTick = std::max(report.facts.longestTick, report.facts.initialSamplesPerTick);
  // LoadSong must run first, because PlanThreads reads the slot count, processing order and
  // connections that it sets, and CreateMachineBuffers sizes by that count.
  LoadSong(engine);
  PlanThreads(engine);
  CreateMachineBuffers(engine);
}

}  // namespace

bool StartEngine(Engine& engine, std::span<const uint8_t> module, std::string& error) {
  ValidationReport report;
  if (!Validated(module, report, error)) return false;
  // The tables come before the machines: their draws fix the synth voices'.
  engine.dsp.Build();
  // The copy is made before LoadSong, since the engine's pointers go into engine.module and not
  // into the caller's bytes.
  engine.module.assign(module.begin(), module.end());
  StartValidated(engine, report);
  return true;
}

bool StartEngine(Engine& engine, std::vector<uint8_t>&& module, std::string& error) {
  ValidationReport report;
  if (!Validated(module, report, error)) return false;
  engine.dsp.Build();
  engine.module = std::move(module);
  StartValidated(engine, report);
  return true;
}

void LoadSong(Engine& engine) {
  const uint8_t* m = engine.module.data();
  const ModuleHeader header = ModuleHeader::Read(engine.module);
  engine.bpm = header.beatsPerMinute;
  engine.tpb = header.ticksPerBeat;
  engine.samplesPerTick = SamplesPerTick(engine.tpb, engine.bpm);
  engine.songLength = header.songLength;
  const int n = header.machineCount;
  engine.machineCount = n;
  engine.machines.clear();
  engine.machines.resize(n);
  engine.firstActiveTick.assign(n, 0);
  engine.lastActiveTick.assign(n, 0);
  engine.machineTypes = m + HeaderLayout::kMachineTypes;
  engine.processingOrder = m + HeaderLayout::ProcessingOrder(n);
  engine.connectionCount = header.connectionCount;
  engine.connections = m + HeaderLayout::Connections(n);
  engine.connectionGains.resize(engine.connectionCount);
  // The gain byte is divided by 255: 255 gives 1.0 and 128 gives about 0.502.
  for (int c = 0; c < engine.connectionCount; ++c)
    engine.connectionGains[c] = static_cast<float>(engine.Connection(c, 2) / 255.0);
  engine.tempo = TempoMap(engine.module);
  // Sections follow one another in slot order, and at walks them; a type that is neither the
  // master nor a machine has no section and does not move at.
  const uint8_t* at = m + header.SectionsOffset();

  for (int i = 0; i < n; ++i) {
    const uint8_t type = engine.machineTypes[i];
    if (type == kMaster) {
      // The master section is a 16-bit row count followed by one column of rows bytes each for
      // volume, ticks per beat and beats per minute.
      const int32_t rows = ReadU16(at);
      engine.masterTrack = {rows, at + 2, at + 2 + rows, at + 2 + 2 * rows};
      at += 2 + kMasterColumns * static_cast<size_t>(rows);
    } else if (HasMachine(type)) {
      engine.firstActiveTick[i] = ReadU16(at);
      engine.lastActiveTick[i] = ReadU16(at + 2);
      const int32_t rows = ReadU16(at + 4);
      const int tracks = at[6];
      at += kSectionHeadSize;
      CreatedMachine created = CreateMachine(type, rows, tracks, at, engine.dsp);
      engine.machines[i] = std::move(created.machine);
      // Skips the machine's own block, whose size CreateMachine reports, and then its pattern of
      // rows bytes per column.
      at += created.blockBytes + static_cast<size_t>(rows) * ColumnCount(type, tracks);
    }
  }
}

void SetRenderThreads(Engine& engine, int threads) {
  // Any existing helpers are released before new ones start; a count of 1 or less leaves none.
  engine.renderThreads.reset();
  if (threads > 1) {
    engine.renderThreads = std::make_unique<RenderThreads>(threads);
    engine.renderThreads->Reserve(engine.machineCount);
  }
}

void CreateMachineBuffers(Engine& engine) {
  // Zero as they come: clearing all of them here would fault in megabytes
  // that most songs never use.
  engine.machineBufferStorage = ZeroedLine(static_cast<size_t>(engine.machineCount) * 2 * kMachineBufferFrames);
  engine.inputFlags.assign(engine.machineCount, 0);
}

void ShutdownEngine(Engine& engine) {
  engine.renderThreads.reset();
  engine.machineBufferStorage = ZeroedLine();
  engine.inputFlags.clear();
  for (auto& machine : engine.machines) machine.reset();
  engine.machines.clear();
  engine.firstActiveTick.clear();
  engine.lastActiveTick.clear();
}

void StepMasterTrack(Engine& engine) {
  const MasterTrack& track = engine.masterTrack;
  // Past the master track's last row, the current tempo and volume stay as they are.
  if (engine.songPosition >= track.rowCount) return;
  const int32_t r = engine.songPosition;
  if (track.volume[r] != kNoChange) engine.masterVolume = track.volume[r];
  engine.tpb = engine.tempo.TicksPerBeatAt(r);
  engine.bpm = engine.tempo.BeatsPerMinuteAt(r);
  engine.samplesPerTick = engine.tempo.FramesOf(r);
}

void BeginTick(Engine& engine) {
  for (int i = 0; i < engine.machineCount; ++i)
    if (engine.machines[i]) engine.machines[i]->ApplyRow();
  StepMasterTrack(engine);
  // The increment comes after the step, so tick t reads row t and the first tick reads row 0.
  engine.songPosition += 1;
}

void ApplyMuteAndSolo(Engine& engine, std::span<const int> muted, std::span<const int> solo) {
  // Gains are reset from the module first, so a machine muted in an earlier call is heard again
  // unless it is named again.
  for (int c = 0; c < engine.connectionCount; ++c)
    engine.connectionGains[c] = static_cast<float>(engine.Connection(c, 2) / 255.0);
  for (int m = 1; m < engine.machineCount; ++m) {
    const bool isMuted = std::find(muted.begin(), muted.end(), m) != muted.end();
    // Slot 0 is never silenced here. Solo filters only kinds marked generator; other machines keep
    // their connections, and a slot with no kind is never solo-silenced.
    const bool outsideSolo = !solo.empty() && engine.kinds[m] && engine.kinds[m]->generator &&
                             std::find(solo.begin(), solo.end(), m) == solo.end();
    if (isMuted || outsideSolo) SilenceConnectionsFrom(engine, m);
  }
}

void SilenceConnectionsFrom(Engine& engine, int machine) {
  // Only the source field is matched, so connections into machine keep their gain.
  for (int c = 0; c < engine.connectionCount; ++c)
    if (engine.Connection(c, 0) == machine) engine.connectionGains[c] = 0.0f;
}

}  // namespace zeb
