/*
 * Drives the synth through a song. ApplyRow takes the next pattern row, stores its parameter
 * bytes, has every voice reload them and then hands each track's pending note to one of that
 * track's two voices. ProcessBlock renders the sounding voices side by side in chunks of
 * kVoiceBlockFrames: sources for each voice, then the filters in groups, then a stereo sum into
 * the caller's buffer. Noise draws come from the engine's shared sequence, or from a private copy
 * that SetRandomStart arms for a single block. SaveState and RestoreState snapshot the row cursor,
 * parameter and note bytes, voices and that private sequence, and kSynthKind gives the engine the
 * columns, warnings and memory footprint.
 */
#include "machines/synth/synth_machine.h"

#include <algorithm>
#include <cstring>

namespace zeb {

// The row table holds 29 parameter columns plus one note column per clamped track, kRowStride
// bytes apart. Each voice draws its start phases from dsp.random as it is built, in voice order.
SynthMachine::SynthMachine(int32_t rowCountIn, const uint8_t* pattern, int tracks, DspContext& dsp)
    : random_(dsp.random) {
  rowCount = rowCountIn;
  // Validation rejects more than 10 tracks; they would not fit the row stride.
  trackCount = std::clamp(tracks, 0, kMaxTracks);
  rows = RowTable::FromColumns(pattern, rowCount, kParameterCount + trackCount, kRowStride);
  // Reserving first means emplace_back never reallocates, so no voice moves after it has been
  // built with a pointer back to this machine.
  voices.reserve(2 * static_cast<size_t>(trackCount));
  for (int v = 0; v < 2 * trackCount; ++v) voices.emplace_back(*this, dsp.random);
}

void SynthMachine::ApplyRow() {
  const uint8_t* row = TakeRow(rows);
  // Without a row, nothing changes: parameters, pending notes and voices keep their state.
  if (!row) return;
  StoreParameterBytes(row, parameters, kParameterCount);
  for (int t = 0; t < trackCount; ++t) {
    // A 0 byte leaves the track's pending event as it was; a note or a 255 note-off replaces it.
    if (row[kNotes + t] != 0) notes[t] = row[kNotes + t];
    // Both voices of every track reload on every row, with or without a note, so changed settings
    // reach notes that are already sounding.
    voices[2 * t].LoadParameters();
    voices[2 * t + 1].LoadParameters();
  }
  // Dispatching after the reload means a new note starts with this row's parameters.
  DispatchNotes();
}

// Without glide a track alternates its two voices: the new note goes to one voice and the other is
// released, so the old note's release sounds under the new attack.
void SynthMachine::DispatchNotes() {
  for (int t = 0; t < trackCount; ++t) {
    const uint8_t n = notes[t];
    SynthVoice& a = voices[2 * t];
    SynthVoice& b = voices[2 * t + 1];
    if (n == 0) continue;
    if (n == 255) {
      // The slot keeps the note-off; offering it again changes nothing.
      if (!a.IsIdle()) a.PlayNote(255);
      if (!b.IsIdle()) b.PlayNote(255);
      continue;
    }
    if (parameters[kGlide] != 0) {
      // Glide: the note goes to the voice that sounds, which glides to it.
      if (a.IsIdle() && b.IsIdle()) a.PlayNote(n);
      else if (!a.IsIdle()) a.PlayNote(n);
      else b.PlayNote(n);
    } else if (a.IsIdle() && b.IsIdle()) {
      a.PlayNote(n);
    } else if (!a.IsIdle()) {
      a.PlayNote(255);
      b.PlayNote(n);
    } else {
      a.PlayNote(n);
      b.PlayNote(255);
    }
    // Only a dispatched note is cleared; the continue statements above leave 0 and 255 in place.
    notes[t] = 0;
  }
}

bool SynthMachine::ProcessBlock(float* buffer, int frames) {
  // The buffer is interleaved stereo, 2 × frames floats, and voices only add to it.
  std::memset(buffer, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
  // The voices render side by side, block by block; each takes its Noise
  // draws where rendering the voices one after another would have them.
  RandomSource& random = ownRandom_ ? blockRandom_ : random_;
  // Cleared at once, so the private sequence serves exactly one block.
  ownRandom_ = false;
  SynthVoice* sounding[kMaxVoices];
  VoiceBlock* blocks[kMaxVoices];
  int count = 0;
  for (size_t v = 0; v < voices.size(); ++v) {
    // A voice that will not sound advances its LFO by the block, is marked idle and draws nothing.
    if (!voices[v].StartRender(frames)) continue;
    voices[v].SetNoiseSource(random);
    // The voice is handed the source before Skip moves past its frames × copies × noise-oscillator
    // draws, so the next voice starts where this one's draws end.
    random.Skip(voices[v].NoiseDraws(frames));
    sounding[count] = &voices[v];
    // Blocks are indexed by voice, not by sounding count; blocks_ has room for kMaxVoices.
    blocks[count++] = &blocks_[v];
  }
  for (int start = 0; start < frames; start += kVoiceBlockFrames) {
    // The last chunk may be short: if frames is one and a half block sizes, the second chunk is
    // half a block.
    const int n = std::min(kVoiceBlockFrames, frames - start);
    for (int v = 0; v < count; ++v) sounding[v]->RenderSources(n, *scratch_, *blocks[v]);
    // Filtering waits until every voice has its sources for the chunk, because FilterVoices runs
    // up to four voices together.
    FilterVoices(sounding, blocks, count, n);
    // The offset is 2 × start because each frame holds two samples.
    for (int v = 0; v < count; ++v) SynthVoice::AddBlock(*blocks[v], buffer + 2 * start, n);
  }
  // True whenever there is a track, even if every voice was silent and the buffer is all zeros.
  return trackCount >= 1;
}

uint64_t SynthMachine::RandomDraws(int frames) const {
  uint64_t draws = 0;
  for (const SynthVoice& voice : voices)
    if (voice.WillSound()) draws += voice.NoiseDraws(frames);
  return draws;
}

namespace {

// The snapshot keeps only the cursor into the row table, not the table itself.
struct SynthState final : MachineState {
  int32_t rowCursor = 0;
  uint8_t parameters[SynthMachine::kParameterCount] = {};
  uint8_t notes[kMaxTracks] = {};
  std::vector<SynthVoice> voices;
  RandomSource blockRandom;
  bool ownRandom = false;
};

}  // namespace

std::unique_ptr<MachineState> SynthMachine::SaveState() const {
  auto state = std::make_unique<SynthState>();
  state->rowCursor = rowCursor;
  std::copy(std::begin(parameters), std::end(parameters), state->parameters);
  std::copy(std::begin(notes), std::end(notes), state->notes);
  state->voices = voices;
  state->blockRandom = blockRandom_;
  state->ownRandom = ownRandom_;
  return state;
}

void SynthMachine::RestoreState(const MachineState& saved) {
  // Assumes saved came from a SynthMachine's SaveState.
  const auto& state = static_cast<const SynthState&>(saved);
  rowCursor = state.rowCursor;
  std::copy(std::begin(state.parameters), std::end(state.parameters), parameters);
  std::copy(std::begin(state.notes), std::end(state.notes), notes);
  voices = state.voices;
  // Rebind ties each restored voice to this machine and its shared sequence, not to whatever they
  // referred to when saved.
  for (SynthVoice& voice : voices) voice.Rebind(*this, random_);
  blockRandom_ = state.blockRandom;
  ownRandom_ = state.ownRandom;
}

// --- The kind ----------------------------------------------------------------

namespace {

using M = SynthMachine;

double FramesInMs(int32_t frames) { return frames * 1000.0 / kSampleRate; }

// Each unit converts a parameter byte through the same SynthMachine function the voices decode
// with, so a shown value matches what sounds.
constexpr ColumnUnit kSemitoneUnits[] = {{"st", [](int b, const UnitContext&) { return 1.0 * M::Semitones(b); }}};
// The top copy's offset approaches this many Hz.
constexpr ColumnUnit kDetuneUnits[] = {
    {"Hz", [](int b, const UnitContext&) { return M::DetunePerFrame(b) * kSampleRate; }}};
constexpr ColumnUnit kCutoffUnits[] = {{"Hz", [](int b, const UnitContext&) { return M::CutoffHz(b); }}};
// For example the default byte 18 gives 18 / 255 × 10 ≈ 0.71.
constexpr ColumnUnit kQUnits[] = {{"q", [](int b, const UnitContext&) { return M::Resonance(b); }}};
constexpr ColumnUnit kStepUnits[] = {
    {"ms", [](int b, const UnitContext&) { return FramesInMs(M::EnvelopeFrames(b)); }}};
constexpr ColumnUnit kSustainUnits[] = {
    {"ms", [](int b, const UnitContext&) { return FramesInMs(M::SustainFrames(b)); }}};
constexpr ColumnUnit kOffsetUnits[] = {{"Hz", [](int b, const UnitContext&) { return M::CutoffOffsetHz(b); }}};
// Radians per frame × rate / 2π is Hz; byte 255 gives 32 / 2π ≈ 5.09 Hz.
constexpr ColumnUnit kLfoUnits[] = {{"Hz", [](int b, const UnitContext&) {
                                       return SynthLfo::RadiansPerFrame(b) * kSampleRate / (2.0 * 3.141592653589793);
                                     }}};
constexpr ColumnUnit kGlideUnits[] = {{"ms", [](int b, const UnitContext&) { return FramesInMs(M::GlideFrames(b)); }}};

// The byte indexes these names; the voice renders silence for any waveform byte above 5.
constexpr const char* kWaveforms[] = {"off", "sine", "saw", "square", "noise", "triangle"};
constexpr const char* kFilterTypes[] = {"bypass", "lowpass", "highpass", "bandskirt", "bandpass", "notch", "allpass"};

// Entries follow the Column enum order; transpose byte 128 is Semitones 0 and unison 1 is a single
// copy.
constexpr ColumnInfo kColumns[M::kParameterCount] = {
    {.name = "unison", .meaning = "copies of each oscillator, 1 to 32", .defaultByte = 1},
    {.name = "waveform0", .meaning = "oscillator 0's waveform", .names = kWaveforms, .defaultByte = 2},
    {.name = "volume0", .meaning = "oscillator 0's level", .units = kPercentUnits, .defaultByte = 128},
    {.name = "transpose0",
     .meaning = "oscillator 0's transposition (128: none)",
     .units = kSemitoneUnits,
     .defaultByte = 128},
    {.name = "waveform1", .meaning = "oscillator 1's waveform", .names = kWaveforms},
    {.name = "volume1", .meaning = "oscillator 1's level", .units = kPercentUnits},
    {.name = "transpose1",
     .meaning = "oscillator 1's transposition (128: none)",
     .units = kSemitoneUnits,
     .defaultByte = 128},
    {.name = "waveform2", .meaning = "oscillator 2's waveform", .names = kWaveforms},
    {.name = "volume2", .meaning = "oscillator 2's level", .units = kPercentUnits},
    {.name = "transpose2",
     .meaning = "oscillator 2's transposition (128: none)",
     .units = kSemitoneUnits,
     .defaultByte = 128},
    {.name = "detune", .meaning = "spread of the unison copies' pitches", .units = kDetuneUnits},
    {.name = "filterType", .meaning = "the voices' filter", .names = kFilterTypes},
    {.name = "cutoff", .meaning = "base cutoff of the filter", .units = kCutoffUnits, .defaultByte = 254},
    {.name = "resonance", .meaning = "the filter's q, 0 to 10", .units = kQUnits, .defaultByte = 18},
    {.name = "ampAttack", .meaning = "amplitude envelope: attack", .units = kStepUnits, .defaultByte = 1},
    {.name = "ampDecay", .meaning = "amplitude envelope: decay", .units = kStepUnits, .defaultByte = 10},
    {.name = "ampSustainLevel",
     .meaning = "amplitude envelope: sustain level",
     .units = kPercentUnits,
     .defaultByte = 204},
    {.name = "ampSustainTime",
     .meaning = "amplitude envelope: sustain held before it releases by itself",
     .units = kSustainUnits,
     .defaultByte = 254},
    {.name = "ampRelease", .meaning = "amplitude envelope: release", .units = kStepUnits, .defaultByte = 20},
    {.name = "filterAttack", .meaning = "filter envelope: attack", .units = kStepUnits},
    {.name = "filterDecay", .meaning = "filter envelope: decay", .units = kStepUnits, .defaultByte = 10},
    {.name = "filterSustainLevel",
     .meaning = "filter envelope: sustain level",
     .units = kPercentUnits,
     .defaultByte = 204},
    {.name = "filterSustainTime",
     .meaning = "filter envelope: sustain held before it releases by itself",
     .units = kSustainUnits,
     .defaultByte = 254},
    {.name = "filterRelease", .meaning = "filter envelope: release", .units = kStepUnits, .defaultByte = 20},
    {.name = "envelopeDepth",
     .meaning = "cutoff added at filter-envelope value 1",
     .units = kOffsetUnits,
     .defaultByte = 128},
    {.name = "lfoRate", .meaning = "cutoff LFO's frequency, up to 5.09 Hz", .units = kLfoUnits},
    {.name = "lfoDepth",
     .meaning = "cutoff added at LFO value 1 (it swings 0 to 1)",
     .units = kOffsetUnits,
     .defaultByte = 128},
    {.name = "glide",
     .meaning = "glide time; not 0 also makes a track's notes glide on one voice",
     .units = kGlideUnits},
    {.name = "spread",
     .meaning = "stereo spread of the copies: 0 hard left and right, 100 % centred",
     .units = kPercentUnits,
     .defaultByte = 254},
};

// One note column per track, at kNotes + track.
constexpr ColumnInfo kTrackColumns[] = {
    {.name = "note", .meaning = "note of the track: 0 none, 255 note-off", .kind = CellKind::kNote, .note = true},
};

// Values the voices clamp or replace, row by row, with the parameters as
// the rows leave them.
void Warn(const PatternView& p, std::vector<ParameterWarning>& out) {
  // parameters carries bytes forward across rows as the machine does; set marks the columns this
  // row wrote, so most warnings fire only on the row that writes the value.
  uint8_t parameters[M::kParameterCount] = {};
  for (int32_t r = 0; r < p.rows; ++r) {
    bool set[M::kParameterCount] = {};
    for (int c = 0; c < M::kParameterCount; ++c) {
      const uint8_t v = p.At(r, c);
      if (v == kNoChange) continue;
      parameters[c] = v;
      set[c] = true;
    }
    auto warn = [&](int column, std::string text) { out.push_back({r, column, std::move(text)}); };
    const uint8_t filterType = parameters[M::kFilterType];
    const bool filtered = filterType >= 1 && filterType <= 6;
    const uint8_t unison = parameters[M::kUnison];
    if (set[M::kUnison] && unison == 0) warn(M::kUnison, "unison count 0 has no copies to play: the voice is silent");
    if (set[M::kUnison] && unison > kMaxUnison)
      warn(M::kUnison, "unison count " + std::to_string(unison) + " is clamped to " + std::to_string(kMaxUnison));
    for (int c : {M::kWaveform0, M::kWaveform1, M::kWaveform2})
      if (set[c] && parameters[c] > 5)
        warn(c, "waveform " + std::to_string(parameters[c]) + " is not one of 0 to 5: the oscillator is off");
    if (set[M::kFilterType] && filterType > 6)
      warn(M::kFilterType, "filter type " + std::to_string(filterType) + " is not one of 0 to 6: no filter");
    // Also fires when a row switches a filter on while resonance is already 0.
    if (filtered && parameters[M::kResonance] == 0 && (set[M::kResonance] || set[M::kFilterType]))
      warn(M::kResonance, "resonance 0 is raised to the smallest q the filter accepts");
    if (set[M::kAmpRelease] && parameters[M::kAmpRelease] == 0)
      warn(M::kAmpRelease, "amplitude release 0: the envelope falls silent at once");
    if (filtered && parameters[M::kFilterRelease] == 0 && (set[M::kFilterRelease] || set[M::kFilterType]))
      warn(M::kFilterRelease, "filter-envelope release 0: the envelope falls to 0 at once");
    for (int t = 0; t < p.trackCount; ++t) {
      const uint8_t note = p.At(r, M::kNotes + t);
      if (note == 0 || note == 255) continue;
      // High nibble is the octave, low nibble the semitone: 0x5A gives 12 × 5 + 10 = 70.
      const int base = 12 * (note >> 4) + (note & 15);
      for (int k = 0; k < kOscillators; ++k) {
        const int waveform = parameters[M::kWaveform0 + 3 * k];
        const int offset = M::Semitones(parameters[M::kTranspose0 + 3 * k]);
        const int n = base + offset;
        if (waveform >= 1 && waveform <= 5 && (n < 0 || n > 191)) {
          warn(M::kNotes + t, "note " + std::to_string(note) + " transposed by " + std::to_string(offset) +
                                  " leaves the pitch table: clamped");
          // One warning per note cell, even if several oscillators leave the table.
          break;
        }
      }
    }
  }
}

}  // namespace

constinit const MachineKind kSynthKind = {
    .type = kSynth,
    .name = "synth",
    .summary =
        "a polyphonic subtractive synthesizer: three oscillators with unison, two envelopes, an LFO and a filter",
    .generator = true,
    .columns = kColumns,
    .trackColumns = kTrackColumns,
    // Sine, saw and square sound an octave below the pitch table
    // (SoundingHz): the byte 0x5A sounds at 440 Hz, and is named A-4. The
    // triangle sounds an octave below the others at every name.
    .noteNameOctave = -1,
    .notePitch = "scientific pitch: A-4 sounds at 440 Hz on a sine, saw or square; a triangle sounds an octave "
                 "below its name (A-4 at 220 Hz); noise has no pitch",
    .trackLimit = kMaxTracks,
    .create = [](int32_t rows, int tracks, const uint8_t* data, DspContext& dsp, size_t&) -> std::unique_ptr<Machine> {
      // The constructor takes the pattern before the track count.
      return std::make_unique<M>(rows, data, tracks, dsp);
    },
    .footprint = [](int32_t rows, int tracks) -> uint64_t {
      // Tracks are clamped as the constructor clamps them; the total counts the machine, its row
      // table, the voices, one VoiceScratch and kMaxVoices blocks, matching scratch_ and blocks_.
      const uint64_t voices = kVoicesPerTrack * static_cast<uint64_t>(std::clamp(tracks, 0, kMaxTracks));
      return sizeof(M) + RowTableBytes(rows, M::kRowStride) + voices * sizeof(SynthVoice) + sizeof(VoiceScratch) +
             kMaxVoices * sizeof(VoiceBlock);
    },
    .warn = Warn,
    .rendersAlone = true,
    .randomDraws = [](const Machine& m, int frames) { return static_cast<const M&>(m).RandomDraws(frames); },
    .setRandomStart = [](Machine& m, const RandomSource& start) { static_cast<M&>(m).SetRandomStart(start); },
};

}  // namespace zeb
