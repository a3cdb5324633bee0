#include "machines/sampler/sampler_machine.h"

#include <algorithm>
#include <cmath>

#include "dsp/constants.h"

namespace zeb {

namespace {

// Full scale of a decoded sample. 32767, not 32768: the sample -32768 plays
// as -1.0000305.
constexpr double kSampleScale = 32767.0;

}  // namespace

void SamplerVoice::PlayNote(uint8_t* trackBytes) {
  const uint8_t note = trackBytes[kSamplerNoteColumn];
  if (note == kSamplerNoteOff) {
    active = 0;
    return;
  }
  slot = trackBytes[kSamplerWaveColumn];
  if (trackBytes[kSamplerVolumeColumn] == 0) trackBytes[kSamplerVolumeColumn] = 128;
  volume = trackBytes[kSamplerVolumeColumn];
  // A slot outside 0..9 has no rate to read; its first Render silences the
  // voice, so the step is never used.
  const double rate = slot < kWaveSlots ? static_cast<double>(owner->waveSlots[slot].format.samplesPerSec) : 0.0;
  const PitchTable& pitch = owner->pitchTable;
  step = Store(static_cast<double>(pitch[note]) / static_cast<double>(pitch[kSamplerRootNote]) * (rate / kSampleRate));
  readPosition = 0.0f;
  active = 1;
  gain = Store(Gain(volume));
}

bool SamplerVoice::Render(float* buffer, int frames) {
  if (slot >= kWaveSlots || !owner->waveSlots[slot].hasSamples) {
    active = 0;
    return false;
  }
  const WaveSlot& wave = owner->waveSlots[slot];
  const int64_t n = wave.SampleCount();
  const int16_t* samples = wave.samples.data();
  // Past either end of the decoded samples the wave is silent.
  const auto sample = [&](int64_t j) { return j >= 0 && j < n ? static_cast<double>(samples[j]) : 0.0; };
  for (int i = 0; i < frames; ++i) {
    // readPosition is 0..n here: it starts at 0, the step is never negative,
    // and the loop ends as soon as it passes n. The conversion is defined.
    const int64_t k = static_cast<int64_t>(readPosition);
    const float f = Store(static_cast<double>(readPosition) - static_cast<double>(k));
    const float s0 = Store(sample(k) / kSampleScale);
    const float s1 = Store(sample(std::min(k + 1, n - 1)) / kSampleScale);
    float v = Store(static_cast<double>(s0) + (static_cast<double>(s1) - static_cast<double>(s0)) * f);
    v = Store(static_cast<double>(v) * gain);
    buffer[2 * i] = Store(static_cast<double>(buffer[2 * i]) + v);
    buffer[2 * i + 1] = Store(static_cast<double>(buffer[2 * i + 1]) + v);
    readPosition = Store(static_cast<double>(readPosition) + step);
    // The count is compared exactly: rounded to a float, a long wave's end
    // would move.
    if (static_cast<double>(readPosition) > static_cast<double>(n)) {
      active = 0;
      break;
    }
  }
  return true;
}

SamplerMachine::SamplerMachine(int32_t patternRows, const uint8_t* block, int tracks) {
  for (SamplerVoice& voice : voices) voice.owner = this;
  waveBlockSize_ = ReadWaveBlock(block, waveSlots, waveCount);
  rowCount = patternRows;
  trackCount = std::clamp(tracks, 0, kMaxTracks);
  const int columns = kSamplerColumnsPerTrack * trackCount;
  rows = RowTable::FromColumns(block + waveBlockSize_, rowCount, columns, columns);
  rowCursor = 0;
}

void SamplerMachine::ApplyRow() {
  const uint8_t* row = TakeRow(rows);
  if (!row) return;
  // Every byte is copied, 255 included: the sampler has no no-change value.
  std::copy_n(row, kSamplerColumnsPerTrack * trackCount, parameters.begin());
  DispatchNotes();
}

void SamplerMachine::DispatchNotes() {
  for (int t = 0; t < trackCount; ++t) {
    uint8_t* bytes = parameters.data() + kSamplerColumnsPerTrack * t;
    const uint8_t note = bytes[kSamplerNoteColumn];
    const int a = 2 * t, b = 2 * t + 1;
    if (note == kSamplerNoteOff) {
      // The flags stay set: the voices are rendered for the rest of this
      // tick and drop out when ProcessBlock copies their active state.
      if (sounding[a]) voices[a].PlayNote(bytes);
      if (sounding[b]) voices[b].PlayNote(bytes);
    } else if (note != 0) {
      // While A plays, B takes the note, cutting off whatever B played.
      const int chosen = sounding[a] ? b : a;
      voices[chosen].PlayNote(bytes);
      sounding[chosen] = 1;
      bytes[kSamplerNoteColumn] = 0;
    }
  }
}

bool SamplerMachine::ProcessBlock(float* buffer, int frames) {
  std::fill_n(buffer, 2 * static_cast<size_t>(frames), 0.0f);
  bool rendered = false;
  for (int v = 0; v < 2 * trackCount; ++v) {
    if (sounding[v]) {
      // A voice that finds its slot empty still counts: it was rendered.
      voices[v].Render(buffer, frames);
      rendered = true;
    }
    sounding[v] = voices[v].active;
  }
  return rendered;
}

namespace {

struct SamplerState final : MachineState {
  int32_t rowCursor = 0;
  std::array<uint8_t, kSamplerColumnsPerTrack * kMaxTracks> parameters{};
  std::array<SamplerVoice, kMaxVoices> voices{};
  std::array<int32_t, kMaxVoices> sounding{};
};

}  // namespace

std::unique_ptr<MachineState> SamplerMachine::SaveState() const {
  auto state = std::make_unique<SamplerState>();
  state->rowCursor = rowCursor;
  state->parameters = parameters;
  state->voices = voices;
  state->sounding = sounding;
  return state;
}

void SamplerMachine::RestoreState(const MachineState& saved) {
  const auto& state = static_cast<const SamplerState&>(saved);
  rowCursor = state.rowCursor;
  parameters = state.parameters;
  voices = state.voices;
  for (SamplerVoice& voice : voices) voice.owner = this;
  sounding = state.sounding;
}

// --- The kind ----------------------------------------------------------------

namespace {

using S = SamplerMachine;

constexpr ColumnUnit kVolumeUnits[] = {{"%", [](int b, const UnitContext&) { return SamplerVoice::Gain(b) * 100.0; }}};

// The sampler copies every byte as it stands, its note byte too.
constexpr ColumnInfo kTrackColumns[kSamplerColumnsPerTrack] = {
    {.name = "note",
     .meaning = "0 no event, 255 note-off (both voices), else a note; 65 (C-4) plays a wave at its own rate; "
                "a note takes voice A when it is silent, else voice B, cutting only B: a note does not cut "
                "the one before it",
     .kind = CellKind::kRaw,
     .note = true},
    {.name = "wave",
     .meaning = "wave slot 0 to 9 of a note-on (any other: silence)",
     .kind = CellKind::kRaw,
     .wave = true},
    {.name = "volume",
     .meaning = "gain of a note-on: byte / 128 (0 plays as 128)",
     .units = kVolumeUnits,
     .kind = CellKind::kRaw,
     .firstNaturalByte = 1},
    {.name = "unused3", .meaning = "no effect", .kind = CellKind::kRaw},
    {.name = "unused4", .meaning = "no effect", .kind = CellKind::kRaw},
};

}  // namespace

constinit const MachineKind kSamplerKind = {
    .type = kSampler,
    .name = "sampler",
    .summary = "plays GSM 06.10 waves, decoded at load, on up to ten tracks of two voices",
    .generator = true,
    .columns = {},
    .trackColumns = kTrackColumns,
    // A wave has no pitch of its own to name: C-4, the root note, plays it
    // at its stored rate, and each semitone away moves it by 2^(1/12).
    .noteNameOctave = 0,
    .notePitch = "C-4 plays a wave at its own rate, each semitone away 2^(1/12) faster or slower",
    .trackLimit = kMaxTracks,
    .block = &kWaveBlockFormat,
    .create = [](int32_t rows, int tracks, const uint8_t* data, DspContext&,
                 size_t& blockBytes) -> std::unique_ptr<Machine> {
      auto sampler = std::make_unique<S>(rows, data, tracks);
      blockBytes = sampler->WaveBlockSize();
      return sampler;
    },
    .footprint = [](int32_t rows, int tracks) -> uint64_t {
      return sizeof(S) + RowTableBytes(rows, kSamplerColumnsPerTrack * std::clamp(tracks, 0, kMaxTracks));
    },
    .warn = nullptr,
    .rendersAlone = true,
};

}  // namespace zeb
