/*
 * Renders the drum synthesizer block by block and registers it as a machine kind. Each row copies
 * its parameter bytes into parameters, and the next ProcessBlock starts every layer whose trigger
 * byte is non-zero. Per frame it then refreshes both pitched frequencies every 8 frames, samples
 * the sounding layers in tone, noise, blend order, writes the rounded sum to both channels and
 * advances all three layers. SaveState and RestoreState copy the row cursor, the parameters and
 * the three layers through a private DrumState.
 */
#include "machines/drums/drum_machine.h"

#include "dsp/constants.h"

namespace zeb {

namespace {

// A parameter byte in Hz, stored as a float.
float Frequency(uint8_t byte) { return Store(DrumFrequencyHz(byte)); }

// Curve weight of a curve byte: only the high byte of the 16-bit blend is set.
uint32_t CurveWeight(uint8_t byte) { return static_cast<uint32_t>(byte) * 256u; }

}  // namespace

// Parameters start all 0, so until a row sets them every length byte is 0: its step is +infinity
// and a layer triggered then ends after one frame.
DrumMachine::DrumMachine(int32_t patternRows, const uint8_t* pattern, DspContext& dsp)
    : rows(RowTable::FromColumns(pattern, patternRows, DrumColumn::kCount, DrumColumn::kCount)), dsp_(dsp) {
  rowCount = patternRows;
  rowCursor = 0;
}

void DrumMachine::ApplyRow() {
  // When TakeRow yields no row, the parameters and layers are left as they were.
  if (const uint8_t* row = TakeRow(rows)) StoreParameterBytes(row, parameters.data(), DrumColumn::kCount);
}

// Each trigger byte is cleared once it has started its layer, so a layer starts once per row that
// sets the byte, not once per block; a later row with the same byte restarts it.
void DrumMachine::StartTriggeredLayers() {
  uint8_t* p = parameters.data();
  if (p[DrumColumn::kToneTrigger] != 0) {
    tone.Trigger(p[DrumColumn::kToneTrigger], p[DrumColumn::kTonePitchLength], p[DrumColumn::kToneAmpLength]);
    p[DrumColumn::kToneTrigger] = 0;
  }
  if (p[DrumColumn::kBlendTrigger] != 0) {
    blend.Trigger(p[DrumColumn::kBlendTrigger], p[DrumColumn::kBlendToneShare], p[DrumColumn::kBlendPitchLength],
                  p[DrumColumn::kBlendAmpLength]);
    p[DrumColumn::kBlendTrigger] = 0;
  }
  if (p[DrumColumn::kNoiseTrigger] != 0) {
    noise.Trigger(p[DrumColumn::kNoiseTrigger], p[DrumColumn::kNoiseAmpLength]);
    p[DrumColumn::kNoiseTrigger] = 0;
  }
}

// Parameters are read once per block, so a row applied between calls takes effect at the next
// block's first frame.
bool DrumMachine::ProcessBlock(float* buffer, int frames) {
  StartTriggeredLayers();
  const uint8_t* p = parameters.data();
  const float fs = Frequency(p[DrumColumn::kToneSweep]);
  const float fb = Frequency(p[DrumColumn::kToneBase]);
  const float fc = Frequency(p[DrumColumn::kBlendFrequency]);
  // Sweep depth d = fb - fs. With the default bytes 2 and 5: fs = 43 Hz, fb = 107.5 Hz, d = 64.5,
  // so the tone starts near 172 Hz computed (86 Hz heard) and ends at 107.5 Hz computed.
  const float d = Store(static_cast<double>(fb) - fs);
  // A curve byte of 128 gives weight 32768; the low byte of the blend is always 0.
  const uint32_t tonePitchWeight = CurveWeight(p[DrumColumn::kTonePitchCurve]);
  const uint32_t toneAmpWeight = CurveWeight(p[DrumColumn::kToneAmpCurve]);
  const uint32_t blendPitchWeight = CurveWeight(p[DrumColumn::kBlendPitchCurve]);
  const uint32_t blendAmpWeight = CurveWeight(p[DrumColumn::kBlendAmpCurve]);
  const uint32_t noiseAmpWeight = CurveWeight(p[DrumColumn::kNoiseAmpCurve]);
  const CurveTables& curves = dsp_.curves;

  // Both are set on frame 0, because 0 & 7 is 0, before any sample uses them.
  float fTone = 0;
  float fBlend = 0;
  bool sounded = false;
  for (int i = 0; i < frames; ++i) {
    // The grid of frequency updates counts from this call's first frame, so
    // where a tick is split into calls changes the sound.
    if ((i & 7) == 0) {
      // The tone starts near 2 fb - fs (the curve starts just below 1) and
      // ends at fb; the blend falls from just below fc to 0 Hz.
      fTone = Store(curves.Lookup(tone.pitchPosition, tonePitchWeight) * d + fb);
      // With the default byte 19, fc is 408.5 Hz computed, about 204 Hz heard, at the start of the
      // fall.
      fBlend = Store(curves.Lookup(blend.pitchPosition, blendPitchWeight) * fc);
    }
    // Mixer order is the noise order: the NoiseLayer reads before the
    // BlendLayer. A layer never triggered sounds too, at level 0, and reads
    // its noise all the same.
    float sTone = 0;
    float sNoise = 0;
    float sBlend = 0;
    // Sampling happens before Advance, so the first frame after a trigger uses amplitude position
    // 0 and phase 0.
    if (tone.Sounding()) {
      sTone = tone.Sample(dsp_, toneAmpWeight);
      sounded = true;
    }
    if (noise.Sounding()) {
      sNoise = noise.Sample(dsp_, noiseAmpWeight);
      sounded = true;
    }
    if (blend.Sounding()) {
      sBlend = blend.Sample(dsp_, blendAmpWeight);
      sounded = true;
    }
    // The three samples are summed in double and rounded to float once.
    const float out = Store(static_cast<double>(sTone) + static_cast<double>(sNoise) + static_cast<double>(sBlend));
    // The buffer is interleaved stereo and must hold 2 * frames floats.
    buffer[2 * i] = out;
    buffer[2 * i + 1] = out;
    // Finished layers keep moving: their positions and phases advance too.
    tone.Advance(fTone);
    blend.Advance(fBlend);
    noise.Advance();
  }
  // False only when no layer was at or below position 1.0 on any frame of this call.
  return sounded;
}

namespace {

// Mutable state only: the row table and dsp_ are not saved, so a restored machine keeps its own
// pattern and tables.
struct DrumState final : MachineState {
  int32_t rowCursor = 0;
  std::array<uint8_t, DrumColumn::kCount> parameters{};
  ToneLayer tone;
  BlendLayer blend;
  NoiseLayer noise;
};

}  // namespace

std::unique_ptr<MachineState> DrumMachine::SaveState() const {
  auto state = std::make_unique<DrumState>();
  state->rowCursor = rowCursor;
  state->parameters = parameters;
  state->tone = tone;
  state->blend = blend;
  state->noise = noise;
  return state;
}

void DrumMachine::RestoreState(const MachineState& saved) {
  // The saved state must have come from DrumMachine::SaveState; the cast is not checked.
  const auto& state = static_cast<const DrumState&>(saved);
  rowCursor = state.rowCursor;
  parameters = state.parameters;
  tone = state.tone;
  blend = state.blend;
  noise = state.noise;
}

// --- The kind ----------------------------------------------------------------

namespace {

using C = DrumColumn;

// Shows the heard pitch, half the computed frequency: byte 20 shows 215 Hz.
double FrequencyUnit(int b, const UnitContext&) { return DrumSoundingHz(b); }
// Byte 26 lasts 26 / 256 s, shown as 101.5625 ms.
double LengthMs(int b, const UnitContext&) { return EnvelopeSeconds(b) * 1000.0; }
constexpr ColumnUnit kFrequencyUnits[] = {{"Hz", FrequencyUnit}};
constexpr ColumnUnit kLengthUnits[] = {{"ms", LengthMs}};
// Byte 128 shows 50%.
constexpr ColumnUnit kShareUnits[] = {{"%", [](int b, const UnitContext&) { return ToneShare(b) * 100.0; }}};
// Byte 254 shows about 99.6%.
constexpr ColumnUnit kLevelUnits[] = {{"%", [](int b, const UnitContext&) { return TriggerLevel(b) * 100.0; }}};

// Entries are indexed by DrumColumn, so their order must match its constants.
constexpr ColumnInfo kColumns[C::kCount] = {
    {.name = "toneSweep",
     .meaning = "tone layer: where its sweep starts from (it starts near 2 base - sweep), as heard",
     .units = kFrequencyUnits,
     .defaultByte = 2},
    {.name = "toneBase",
     .meaning = "tone layer: the pitch heard at the end of its sweep",
     .units = kFrequencyUnits,
     .defaultByte = 5},
    {.name = "tonePitchLength",
     .meaning = "tone layer: length of its sweep (0: one frame)",
     .units = kLengthUnits,
     .defaultByte = 26},
    {.name = "tonePitchCurve",
     .meaning = "tone layer: sweep shape, 0 holds then drops .. 255 drops at once",
     .defaultByte = 128},
    {.name = "toneAmpLength", .meaning = "tone layer: length of its decay", .units = kLengthUnits, .defaultByte = 77},
    {.name = "toneAmpCurve",
     .meaning = "tone layer: decay shape, 0 holds then drops .. 255 drops at once",
     .defaultByte = 128},
    {.name = "blendFrequency",
     .meaning = "blend layer: the sine's pitch heard at its start, falling to 0",
     .units = kFrequencyUnits,
     .defaultByte = 19},
    {.name = "blendToneShare",
     .meaning = "blend layer: share of the sine against the noise",
     .units = kShareUnits,
     .defaultByte = 128},
    {.name = "blendPitchLength",
     .meaning = "blend layer: length of its fall",
     .units = kLengthUnits,
     .defaultByte = 13},
    {.name = "blendPitchCurve", .meaning = "blend layer: fall shape", .defaultByte = 128},
    {.name = "blendAmpLength", .meaning = "blend layer: length of its decay", .units = kLengthUnits, .defaultByte = 38},
    {.name = "blendAmpCurve", .meaning = "blend layer: decay shape", .defaultByte = 128},
    {.name = "noiseAmpLength", .meaning = "noise layer: length of its decay", .units = kLengthUnits, .defaultByte = 26},
    {.name = "noiseAmpCurve", .meaning = "noise layer: decay shape", .defaultByte = 128},
    {.name = "toneTrigger", .meaning = "starts the tone layer at this level (0: nothing)", .units = kLevelUnits},
    {.name = "blendTrigger", .meaning = "starts the blend layer at this level (0: nothing)", .units = kLevelUnits},
    {.name = "noiseTrigger", .meaning = "starts the noise layer at this level (0: nothing)", .units = kLevelUnits},
};

}  // namespace

constinit const MachineKind kDrumKind = {
    .type = kDrums,
    .name = "drums",
    .summary = "a percussion synthesizer of three layers (swept sine, noise, falling sine with noise)",
    .generator = true,
    .columns = kColumns,
    .trackColumns = {},
    .create = [](int32_t rows, int, const uint8_t* data, DspContext& dsp, size_t&) -> std::unique_ptr<Machine> {
      // The track count and the size_t argument are ignored.
      return std::make_unique<DrumMachine>(rows, data, dsp);
    },
    .footprint = [](int32_t rows, int) -> uint64_t { return sizeof(DrumMachine) + RowTableBytes(rows, C::kCount); },
    .warn = nullptr,
};

}  // namespace zeb
