// Engine start-up, the song loader and the per-tick steps.
#include <algorithm>

#include "engine/machine_factory.h"
#include "engine/machine_kind.h"
#include "engine/mixer.h"
#include "engine/module_format.h"
#include "engine/song.h"
#include "engine/validate.h"

namespace zeb {

namespace {

// What the mixer needs to hand generators to helper threads: each slot's
// kind, and whether something the mixer visits earlier can feed it.
void PlanThreads(Song& song) {
  const int n = song.machineCount;
  song.kinds.assign(n, nullptr);
  song.fedEarly.assign(n, 0);
  std::vector<int> visit(n, n);
  for (int i = 0; i < n - 1; ++i) visit[song.processingOrder[i]] = i;
  for (int m = 0; m < n; ++m) song.kinds[m] = FindMachineKind(song.machineTypes[m]);
  for (int c = 0; c < song.connectionCount; ++c) {
    const int source = song.Connection(c, 0), destination = song.Connection(c, 1);
    if (visit[source] < visit[destination]) song.fedEarly[destination] = 1;
  }
}

}  // namespace

bool StartEngine(Song& song, AudioOutput& audio, std::span<const uint8_t> module, std::string& error) {
  if (!audio.Open(error)) return false;
  song.audio = &audio;
  AudioOutput::Region first, second;
  audio.Lock(0, AudioOutput::kRingBytes, first, second);
  std::fill(first.samples, first.samples + first.bytes / 2, int16_t{0});
  audio.Unlock(first, second);
  song.streamBuffer.assign(2 * kStreamBlockFrames, 0.0f);

  const ValidationReport report = ValidateModule(module);
  if (!report.Valid()) {
    error = report.problems.front().Describe(module);
    return false;
  }
  // The tables come before the machines: their draws fix the synth voices'.
  song.dsp.Build();
  song.module.assign(module.begin(), module.end());
  song.longestTick = std::max(report.facts.longestTick, report.facts.initialSamplesPerTick);
  LoadSong(song);
  PlanThreads(song);
  CreateMachineBuffers(song);
  return true;
}

void LoadSong(Song& song) {
  const uint8_t* m = song.module.data();
  song.bpm = m[HeaderLayout::kBeatsPerMinute];
  song.tpb = m[HeaderLayout::kTicksPerBeat];
  song.samplesPerTick = SamplesPerTick(song.tpb, song.bpm);
  song.songLength = ReadI32(m + HeaderLayout::kSongLength);
  const int n = m[HeaderLayout::kMachineCount];
  song.machineCount = n;
  song.machines.clear();
  song.machines.resize(n);
  song.firstActiveTick.assign(n, 0);
  song.lastActiveTick.assign(n, 0);
  song.machineTypes = m + HeaderLayout::kMachineTypes;
  song.processingOrder = m + HeaderLayout::ProcessingOrder(n);
  song.connectionCount = m[HeaderLayout::ConnectionCount(n)];
  song.connections = m + HeaderLayout::Connections(n);
  const uint8_t* at = m + HeaderLayout::Sections(n, song.connectionCount);

  for (int i = 0; i < n; ++i) {
    const uint8_t type = song.machineTypes[i];
    if (type == kMaster) {
      const int32_t rows = ReadU16(at);
      song.masterTrack = {rows, at + 2, at + 2 + rows, at + 2 + 2 * rows};
      at += 2 + kMasterColumns * static_cast<size_t>(rows);
    } else if (HasMachine(type)) {
      song.firstActiveTick[i] = ReadU16(at);
      song.lastActiveTick[i] = ReadU16(at + 2);
      const int32_t rows = ReadU16(at + 4);
      const int tracks = at[6];
      at += kSectionHeadSize;
      CreatedMachine created = CreateMachine(type, rows, tracks, at, song.dsp);
      song.machines[i] = std::move(created.machine);
      at += created.blockBytes + static_cast<size_t>(rows) * ColumnCount(type, tracks);
    }
  }
}

void SetRenderThreads(Song& song, int threads) {
  song.renderThreads.reset();
  if (threads > 1) {
    song.renderThreads = std::make_unique<RenderThreads>(threads);
    song.renderThreads->Reserve(song.machineCount);
  }
}

void CreateMachineBuffers(Song& song) {
  song.machineBufferStorage.assign(static_cast<size_t>(song.machineCount) * 2 * kMachineBufferFrames, 0.0f);
  song.inputFlags.assign(song.machineCount, 0);
  ClearMachineBuffers(song, 2 * kMachineBufferFrames);
}

void ShutdownEngine(Song& song) {
  song.renderThreads.reset();
  song.machineBufferStorage.clear();
  song.inputFlags.clear();
  for (auto& machine : song.machines) machine.reset();
  song.machines.clear();
  song.firstActiveTick.clear();
  song.lastActiveTick.clear();
  song.streamBuffer.clear();
  if (song.audio) song.audio->Stop();
  song.audio = nullptr;
}

void StepMasterTrack(Song& song) {
  const MasterTrack& track = song.masterTrack;
  if (song.songPosition >= track.rowCount) return;
  const int32_t r = song.songPosition;
  if (track.volume[r] != kNoChange) song.masterVolume = track.volume[r];
  if (track.ticksPerBeat[r] != kNoChange) song.tpb = track.ticksPerBeat[r];
  if (track.beatsPerMinute[r] != kNoChange) song.bpm = track.beatsPerMinute[r];
  song.samplesPerTick = SamplesPerTick(song.tpb, song.bpm);
}

void BeginTick(Song& song) {
  for (int i = 0; i < song.machineCount; ++i)
    if (song.machines[i]) song.machines[i]->ApplyRow();
  StepMasterTrack(song);
  song.songPosition += 1;
}

}  // namespace zeb

namespace zeb {

void SilenceConnectionsFrom(Song& song, int machine) {
  const size_t connectionsAt = HeaderLayout::Connections(song.machineCount);
  for (int c = 0; c < song.connectionCount; ++c)
    if (song.Connection(c, 0) == machine) song.module[connectionsAt + 3 * static_cast<size_t>(c) + 2] = 0;
}

}  // namespace zeb
