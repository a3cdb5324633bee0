/*
 * Runs one feedback delay line per channel. Rows write the ten parameter bytes into the machine's
 * fields through a table of member pointers. Each block builds a DelayChannel per side from the
 * current bytes and steps it frame by frame, and the read and write positions persist across
 * blocks. The kind table adds length units in ms, frames, ticks and beats, a warning for zero
 * lengths, and a send preset.
 */
#include "machines/effects/delay.h"

#include "dsp/stereo_frames.h"

#include "dsp/constants.h"
#include "machines/effects/parameter_columns.h"

namespace zeb {

namespace {

// Index i is column i, so this table must follow the Column enum order; StoreColumns writes each
// row byte through it.
constexpr uint8_t DelayMachine::*kFields[DelayMachine::kColumnCount] = {
    &DelayMachine::dryLeft,      &DelayMachine::dryRight,     &DelayMachine::wetLeft, &DelayMachine::wetRight,
    &DelayMachine::lengthLeft,   &DelayMachine::lengthRight,  &DelayMachine::unused6, &DelayMachine::unused7,
    &DelayMachine::feedbackLeft, &DelayMachine::feedbackRight};

// One channel's line at fixed levels for the length of a block. The levels
// are double quotients byte / 255, never rounded to float.
struct DelayChannel {
  // Points into lineLeft or lineRight, which must hold at least length floats.
  float* line;
  double dry, wet, feedback;
  int32_t length;

  // Reads the slot at pos, outputs x * dry + old * wet, then writes old * feedback + x back into
  // the same slot, so an input returns exactly length frames later. With x = 1 into an empty line
  // and dry 254/255, the output is about 0.996, and 13,260 frames later (byte 39) the echo returns
  // at 77/255, about 0.302.
  float Step(float x, int32_t& pos) const {
    constexpr double kOffset = kDenormalOffset;
    const int32_t i = pos;
    const double d = line[i];
    const float y = Store(static_cast<double>(x) * dry + d * wet + kOffset);
    // The write comes after the read of the same slot; swapping them would return the input with
    // no delay.
    line[i] = StoredSum(Store(d * feedback + static_cast<double>(x)), kDenormalOffset);
    // The length counts only here: after a shrink below the position, this
    // frame still used the old slot and the position wraps from there.
    const int32_t next = i + 1;
    // If the length shrank from above 1001 to 340 while pos was 1000, next = 1001 wraps to 1001 %
    // 340 = 321.
    pos = next < length ? next : next % length;
    return y;
  }
};

}  // namespace

DelayMachine::DelayMachine(int32_t rows, const uint8_t* pattern)
    : lineLeft(kEffectLineFloats),
      lineRight(kEffectLineFloats),
      rows_(RowTable::FromColumns(pattern, rows, kColumnCount, kColumnCount)) {
  rowCount = rows;
}

void DelayMachine::ApplyRow() {
  if (const uint8_t* row = TakeRow(rows_)) StoreColumns(row, *this, kFields);
}

// Levels and lengths are fixed for the whole block, so a row takes effect only at the next block.
bool DelayMachine::ProcessBlock(float* buffer, int frames) {
  // A length byte of 0 would take the position modulo zero; it acts as 1.
  const DelayChannel left{lineLeft.data(), ByteLevel(dryLeft), ByteLevel(wetLeft), ByteLevel(feedbackLeft),
                          LengthFrames(lengthLeft)};
  const DelayChannel right{lineRight.data(), ByteLevel(dryRight), ByteLevel(wetRight), ByteLevel(feedbackRight),
                           LengthFrames(lengthRight)};
  // The positions are stepped in locals and stored back once the block is done.
  int32_t pl = posLeft, pr = posRight;
  ProcessStereoFrames(
      buffer, frames, [&](float x) { return left.Step(x, pl); }, [&](float x) { return right.Step(x, pr); });
  posLeft = pl;
  posRight = pr;
  // Always true, so the line keeps routing even on silent input.
  return true;
}

// --- The kind ----------------------------------------------------------------

namespace {

using D = DelayMachine;

// Byte 39 gives 13,260 frames, about 300.68 ms at 44,100 frames per second.
double LengthMs(int b, const UnitContext&) { return D::LengthFrames(b) * 1000.0 / kSampleRate; }
double LengthFramesUnit(int b, const UnitContext&) { return D::LengthFrames(b); }
// Depends on the song's framesPerTick, so the same byte shows a different tick count at another
// tempo.
double LengthTicks(int b, const UnitContext& c) { return static_cast<double>(D::LengthFrames(b)) / c.framesPerTick; }
double LengthBeats(int b, const UnitContext& c) { return LengthTicks(b, c) / c.ticksPerBeat; }

constexpr ColumnUnit kLengthUnits[] = {
    {"ms", LengthMs}, {"frames", LengthFramesUnit}, {"ticks", LengthTicks}, {"beats", LengthBeats}};

constexpr ColumnInfo kColumns[D::kColumnCount] = {
    {.name = "dryLeft", .meaning = "left input level in the output", .units = kPercentUnits, .defaultByte = 254},
    {.name = "dryRight", .meaning = "right input level in the output", .units = kPercentUnits, .defaultByte = 254},
    {.name = "wetLeft", .meaning = "left echo level", .units = kPercentUnits, .defaultByte = 77},
    {.name = "wetRight", .meaning = "right echo level", .units = kPercentUnits, .defaultByte = 77},
    {.name = "lengthLeft",
     .meaning = "left delay, in steps of 340 frames (0 acts as 1)",
     .units = kLengthUnits,
     .defaultByte = 39},
    {.name = "lengthRight",
     .meaning = "right delay, in steps of 340 frames (0 acts as 1)",
     .units = kLengthUnits,
     .defaultByte = 39},
    {.name = "unused6", .meaning = "stored, read by nothing"},
    {.name = "unused7", .meaning = "stored, read by nothing"},
    {.name = "feedbackLeft", .meaning = "share of the left echo fed back", .units = kPercentUnits, .defaultByte = 77},
    {.name = "feedbackRight", .meaning = "share of the right echo fed back", .units = kPercentUnits, .defaultByte = 77},
};

// Flags each row holding 0 in either length column; a 255 byte means no change and is not flagged.
void Warn(const PatternView& pattern, std::vector<ParameterWarning>& out) {
  for (int column : {D::kLengthLeftColumn, D::kLengthRightColumn})
    for (int32_t r = 0; r < pattern.rows; ++r)
      if (pattern.At(r, column) == 0)
        out.push_back(
            {r, column, std::string(column == D::kLengthLeftColumn ? "left" : "right") + " delay length 0 acts as 1"});
}

// As a send the delay returns only its echoes, at the level they were sent
// at: the dry signal already reaches the master on its own path.
constexpr KindPreset kPresets[] = {
    {"send", "dryLeft=0 dryRight=0 wetLeft=99.6% wetRight=99.6%", "echoes only (dry off, wet full): a send bus"},
};

}  // namespace

// The footprint counts two lines, one per channel.
constinit const MachineKind kDelayKind = {
    .type = kDelay,
    .name = "delay",
    .summary = "two feedback delay lines, one per channel; runs every tick, so echoes outlive their input",
    .runsUnfed = true,
    .columns = kColumns,
    .trackColumns = {},
    .presets = kPresets,
    .create = CreateEffect<D>,
    .footprint = EffectFootprint<D, 2>,
    .warn = Warn,
};

}  // namespace zeb
