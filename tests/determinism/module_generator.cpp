/*
 * Builds random module designs from a seed, plus one fixed glide fixture. A single Dice drives
 * every choice, and each helper draws from it in a fixed order, so adding, removing or reordering
 * any draw changes every module produced after that point for the same seed. GenerateModuleDesign
 * sets the tempo and song length and adds a master track. It then adds synths, an optional
 * sampler, optional drums and effects, shuffles them, and wires connections along a chain.
 * GlideRetriggerDesign uses no dice and always yields the same design.
 */
#include "tests/determinism/module_generator.h"

#include <algorithm>

#include "engine/module_format.h"
#include "machines/drums/drum_machine.h"
#include "machines/effects/delay.h"
#include "machines/effects/distortion.h"
#include "machines/effects/equalizer.h"
#include "machines/effects/filter.h"
#include "machines/effects/flanger.h"
#include "machines/effects/reverb.h"
#include "machines/sampler/sampler_machine.h"
#include "machines/sampler/wave_block.h"
#include "machines/synth/synth_machine.h"

namespace zeb {

namespace {

// SplitMix64: small, integer only, and the same everywhere.
class Dice {
 public:
  // The seed is added to a fixed base, so each 32-bit seed starts its own stream from a different
  // state.
  explicit Dice(uint32_t seed) : state_(0x5EED0000ull + seed) {}

  // One SplitMix64 step: the state advances by a fixed odd increment, is mixed twice, and only the
  // high 32 bits of the 64-bit result are returned.
  uint32_t Next() {
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }
  // lo..hi inclusive
  int Between(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }
  // True with roughly `percent` in 100 odds: Chance(0) is never true and Chance(100) is always
  // true.
  bool Chance(int percent) { return static_cast<int>(Next() % 100) < percent; }
  // A byte a row can set: 255 would mean no change.
  uint8_t Setting() { return static_cast<uint8_t>(Between(0, 254)); }
  // High nibble 1..7 and low nibble 1..12, so a draw of 3 then 5 gives 0x35; 0 and 255 are never
  // produced.
  uint8_t Note() { return static_cast<uint8_t>(Between(1, 7) << 4 | Between(1, 12)); }

 private:
  uint64_t state_;
};

// When the window is set, `first` lies in 0..ticks/2 and `last` in first..ticks+4. For example,
// ticks 40 gives a first tick of 0..20, and the last tick may fall up to four ticks past the
// song's end.
void SetWindow(Dice& dice, MachineDesign& m, int32_t ticks) {
  if (dice.Chance(40)) return;  // always active
  const int first = dice.Between(0, ticks / 2);
  const int last = dice.Between(first, ticks + 4);
  m.firstActiveTick = static_cast<uint16_t>(first);
  m.lastActiveTick = static_cast<uint16_t>(last);
  if (dice.Chance(8)) std::swap(m.firstActiveTick, m.lastActiveTick);  // reversed: runs only when fed
}

// Rows that leave everything unchanged, the first replaced by `first`.
std::vector<Row> Pattern(int rows, Row first) {
  // Every row gets the width of `first`, so later writes by column index stay in range. `rows`
  // must be at least 1, which every caller ensures.
  std::vector<Row> pattern(static_cast<size_t>(rows), UnchangedRow(static_cast<int>(first.size())));
  pattern[0] = std::move(first);
  return pattern;
}

// Starts with every parameter drawn from Setting, then overwrites the columns that need narrower
// ranges or rare edge values.
Row SynthSound(Dice& dice) {
  using C = SynthMachine::Column;
  Row p(SynthMachine::kParameterCount);
  for (uint8_t& byte : p) byte = dice.Setting();
  const uint8_t unisons[] = {1, 1, 2, 3, 4, 5, 8};
  // Unison is 0 or 40 in 4% of sounds; otherwise it comes from the table, where 1 appears twice
  // and so is twice as likely.
  p[C::kUnison] = dice.Chance(4) ? static_cast<uint8_t>(dice.Chance(50) ? 0 : 40) : unisons[dice.Between(0, 6)];
  for (int k = 0; k < 3; ++k) {
    // The three oscillators' columns repeat with a stride of 3 from each base column. Waveforms
    // 6..9 appear in 4% of oscillators.
    p[C::kWaveform0 + 3 * k] = static_cast<uint8_t>(dice.Chance(4) ? dice.Between(6, 9) : dice.Between(0, 5));
    // Transpose stays within 24 of 128, except in 5% of oscillators, which get any settable byte.
    p[C::kTranspose0 + 3 * k] = static_cast<uint8_t>(dice.Chance(5) ? dice.Setting() : 128 + dice.Between(-24, 24));
  }
  p[C::kFilterType] = static_cast<uint8_t>(dice.Chance(4) ? 7 : dice.Between(0, 6));
  if (dice.Chance(5)) p[C::kResonance] = 0;
  // Short envelopes, so that every stage passes within a short song.
  for (int column : {C::kAmpAttack, C::kAmpDecay, C::kFilterAttack, C::kFilterDecay})
    p[column] = static_cast<uint8_t>(dice.Between(0, 4));
  for (int column : {C::kAmpSustainTime, C::kFilterSustainTime}) p[column] = static_cast<uint8_t>(dice.Between(0, 3));
  for (int column : {C::kAmpRelease, C::kFilterRelease}) p[column] = static_cast<uint8_t>(dice.Between(0, 6));
  // A glide of 1..6 in 45% of sounds turns on the glide runs below.
  p[C::kGlide] = static_cast<uint8_t>(dice.Chance(45) ? dice.Between(1, 6) : 0);
  return p;
}

// One note column per track follows the parameter columns. 10% of synths get 5..10 tracks, which
// exercises wider patterns.
MachineDesign Synth(Dice& dice, int32_t ticks) {
  MachineDesign m;
  m.type = kSynth;
  m.trackCount = static_cast<uint8_t>(dice.Chance(10) ? dice.Between(5, 10) : dice.Between(1, 3));
  const int noteColumn = SynthMachine::kParameterCount;
  Row first = SynthSound(dice);
  // The added note columns start at 0, and Pattern then gives the unchanged rows this same width.
  first.resize(noteColumn + m.trackCount, 0);
  m.rows = Pattern(dice.Between(ticks / 2, ticks), first);
  // Clears every note column, overriding the unchanged fill, so a track only plays where the loop
  // below writes a note.
  for (Row& row : m.rows)
    for (int t = 0; t < m.trackCount; ++t) row[noteColumn + t] = 0;
  // Glide mode is read from the first row only; a later random parameter change does not alter
  // this decision.
  const bool glides = first[SynthMachine::kGlide] != 0;
  // A glide run writes rows r+1..r+3 ahead on track 0. When the loop reaches those rows, its own
  // note or 255 draws may overwrite them.
  for (size_t r = 0; r < m.rows.size(); ++r) {
    Row& row = m.rows[r];
    for (int t = 0; t < m.trackCount; ++t) {
      if (dice.Chance(14)) row[noteColumn + t] = dice.Note();
      else if (dice.Chance(5)) row[noteColumn + t] = 255;
    }
    // In glide mode, a run of notes on a sounding voice glides from pitch to pitch.
    if (glides && r + 3 < m.rows.size() && dice.Chance(15))
      for (size_t k = 1; k <= 3; ++k) m.rows[r + k][noteColumn] = dice.Note();
    // Skips row 0 so the sound stays intact, and touches only parameter columns, never notes.
    if (r > 0 && dice.Chance(10)) row[dice.Between(0, noteColumn - 1)] = dice.Setting();
  }
  SetWindow(dice, m, ticks);
  return m;
}

// The length is 320 to 1920 samples in steps of 320. Shape 0 is a square, 1 a ramp and 2 random
// values. For example, with period 100 and phase 30, the ramp gives -20000 + 40000*30/100 = -8000.
WaveEntry Wave(Dice& dice, uint8_t slot) {
  const uint32_t rates[] = {8000, 11025, 22050, 32000, 44100};
  std::vector<int16_t> pcm(320 * static_cast<size_t>(dice.Between(1, 6)));
  const int period = dice.Between(8, 200);
  const int shape = dice.Between(0, 2);
  for (size_t j = 0; j < pcm.size(); ++j) {
    const int phase = static_cast<int>(j % period);
    int value = shape == 0   ? (2 * phase < period ? 20000 : -20000)
                : shape == 1 ? -20000 + 40000 * phase / period
                             : dice.Between(-30000, 30000);
    pcm[j] = static_cast<int16_t>(value);
  }
  // The rate is drawn after the samples, so the draw order matters for every later value.
  return EncodeWave(slot, rates[dice.Between(0, 4)], pcm);
}

// Zero waves is allowed, which gives an empty wave block.
MachineDesign Sampler(Dice& dice, int32_t ticks) {
  MachineDesign m;
  m.type = kSampler;
  m.trackCount = static_cast<uint8_t>(dice.Between(1, 2));
  const int waves = dice.Between(0, 3);
  std::vector<WaveEntry> entries;
  for (int w = 0; w < waves; ++w) entries.push_back(Wave(dice, static_cast<uint8_t>(w)));
  // Stores the slots out of order so that lookups cannot rely on slot order.
  if (waves > 1 && dice.Chance(50)) std::swap(entries.front(), entries.back());  // slots stored out of order
  m.block = WriteWaveBlock(entries);
  // Each track has five columns, all starting at 0.
  const int columns = 5 * m.trackCount;
  m.rows.assign(static_cast<size_t>(dice.Between(ticks / 2, ticks)), Row(static_cast<size_t>(columns), 0));
  const uint8_t volumes[] = {0, 32, 128, 200, 255};
  for (Row& row : m.rows)
    for (int t = 0; t < m.trackCount; ++t) {
      // Notes are mostly 60..72. Slot 3 is empty whenever fewer than four waves exist, and 255
      // appears in 5% of triggers.
      uint8_t* track = row.data() + 5 * t;
      if (dice.Chance(12)) {
        track[0] = dice.Chance(80) ? static_cast<uint8_t>(dice.Between(60, 72)) : dice.Note();
        track[1] = static_cast<uint8_t>(dice.Chance(5) ? 255 : dice.Between(0, 3));  // 3: often an empty slot
        track[2] = volumes[dice.Between(0, 4)];
      } else if (dice.Chance(4)) {
        std::fill(track, track + 5, 255);  // note-off
      }
    }
  SetWindow(dice, m, ticks);
  return m;
}

// Columns 14..16 are triggers and 0..13 are settings; in the first row each trigger is 0 unless a
// 40% draw sets it.
MachineDesign Drums(Dice& dice, int32_t ticks) {
  MachineDesign m;
  m.type = kDrums;
  Row first(17);
  for (uint8_t& byte : first) byte = dice.Setting();
  for (int trigger = 14; trigger < 17; ++trigger) first[trigger] = dice.Chance(40) ? dice.Setting() : 0;
  m.rows = Pattern(dice.Between(ticks / 2, ticks), first);
  for (size_t r = 1; r < m.rows.size(); ++r) {
    // Later rows fire a trigger with 1..254 in 25% of rows and change a setting in 6%.
    if (dice.Chance(25)) m.rows[r][dice.Between(14, 16)] = static_cast<uint8_t>(dice.Between(1, 254));
    if (dice.Chance(6)) m.rows[r][dice.Between(0, 13)] = dice.Setting();
  }
  SetWindow(dice, m, ticks);
  return m;
}

// The row width comes from ColumnCount for the drawn effect type, so the first row matches that
// type.
MachineDesign Effect(Dice& dice, int32_t ticks) {
  const uint8_t kinds[] = {kDistortion, kDelay, kReverb, kFilter, kEqualizer, kFlanger};
  MachineDesign m;
  m.type = kinds[dice.Between(0, 5)];
  Row first(static_cast<size_t>(ColumnCount(m.type, 0)));
  for (uint8_t& byte : first) byte = dice.Setting();
  if (m.type == kDelay)  // mostly short lines, so that echoes come back within the song
    for (int c : {4, 5}) first[c] = static_cast<uint8_t>(dice.Chance(10) ? 0 : dice.Between(1, 12));
  // Narrows the first column of filters and the third column of flangers to small ranges.
  if (m.type == kFilter) first[0] = static_cast<uint8_t>(dice.Between(0, 7));
  if (m.type == kFlanger) first[2] = static_cast<uint8_t>(dice.Between(0, 6));
  // 70% of effects keep a single row; the rest get 2..ticks rows with occasional changes.
  const int rows = dice.Chance(30) ? dice.Between(2, ticks) : 1;
  m.rows = Pattern(rows, first);
  for (int r = 1; r < rows; ++r)
    if (dice.Chance(15)) m.rows[r][dice.Between(0, static_cast<int>(first.size()) - 1)] = dice.Setting();
  SetWindow(dice, m, ticks);  // never read for effects, but stored
  return m;
}

// Later rows are added as unchanged rows. 6% of them set column 0 to 60..254, and 4% set columns 1
// and 2 together.
MachineDesign MasterTrack(Dice& dice, int32_t ticks) {
  MachineDesign master = MasterDesign(static_cast<uint8_t>(dice.Between(160, 254)), 255, 255);
  const int rows = dice.Between(1, ticks);
  master.rows.resize(static_cast<size_t>(rows), UnchangedRow(kMasterColumns));
  for (int r = 1; r < rows; ++r) {
    if (dice.Chance(6)) master.rows[r][0] = static_cast<uint8_t>(dice.Between(60, 254));
    if (dice.Chance(4)) {
      master.rows[r][1] = static_cast<uint8_t>(dice.Between(4, 12));
      master.rows[r][2] = static_cast<uint8_t>(dice.Between(140, 250));
    }
  }
  return master;
}

}  // namespace

// A single track whose row has parameter columns plus one note column; all unset parameters are 0.
ModuleDesign GlideRetriggerDesign() {
  using C = SynthMachine::Column;
  // Pairs found by simulating the glide both ways: each pair's second note
  // ends on another increment when the steps start from unrounded targets.
  const uint8_t pairs[][2] = {{0x11, 0x44}, {0x12, 0x36}, {0x12, 0x77}, {0x14, 0x7A}, {0x15, 0x57},
                              {0x15, 0x66}, {0x17, 0x45}, {0x18, 0x57}, {0x1B, 0x51}, {0x22, 0x46}};
  MachineDesign synth;
  synth.type = kSynth;
  synth.trackCount = 1;
  Row sound(SynthMachine::kParameterCount + 1, 0);
  sound[C::kUnison] = 1;
  for (int k = 0; k < 3; ++k) {
    sound[C::kWaveform0 + 3 * k] = kSaw;
    sound[C::kVolume0 + 3 * k] = 200;
    sound[C::kTranspose0 + 3 * k] = 128;
  }
  sound[C::kAmpSustainLevel] = 254;
  sound[C::kAmpSustainTime] = 254;
  sound[C::kAmpRelease] = 1;
  sound[C::kFilterRelease] = 1;
  sound[C::kGlide] = 1;
  sound[C::kSpread] = 128;
  const int noteColumn = SynthMachine::kParameterCount;
  // Per pair: the first note, the glide to the second, a note-off, a rest.
  const int ticks = 4 * static_cast<int>(std::size(pairs));
  synth.rows = Pattern(ticks, sound);
  // Group p fills rows 4p..4p+3 with the first note, the glide target, 255 and then 0.
  for (int p = 0; p < static_cast<int>(std::size(pairs)); ++p) {
    synth.rows[4 * p][noteColumn] = pairs[p][0];
    synth.rows[4 * p + 1][noteColumn] = pairs[p][1];
    synth.rows[4 * p + 2][noteColumn] = 255;
    synth.rows[4 * p + 3][noteColumn] = 0;
  }
  ModuleDesign design;
  design.beatsPerMinute = 170;
  design.ticksPerBeat = 4;
  design.songLength = ticks;
  // Machine 1 (the synth) feeds machine 0 (the master) at gain 255.
  design.machines = {MasterDesign(254, 255, 255), synth};
  design.connections = {{1, 0, 255}};
  return design;
}

ModuleDesign GenerateModuleDesign(uint32_t seed) {
  Dice dice(seed);
  ModuleDesign design;
  // Draw order: ticks per beat, then BPM, then song length of 24..80 ticks.
  design.ticksPerBeat = static_cast<uint8_t>(dice.Between(4, 12));
  design.beatsPerMinute = static_cast<uint8_t>(dice.Between(140, 250));
  const int32_t ticks = dice.Between(24, 80);
  design.songLength = ticks;
  design.machines.push_back(MasterTrack(dice, ticks));

  std::vector<MachineDesign> machines;
  // 1..3 synths, maybe a sampler, maybe drums and 1..5 effects: 2 to 10 machines besides the
  // master.
  for (int s = dice.Between(1, 3); s > 0; --s) machines.push_back(Synth(dice, ticks));
  if (dice.Chance(50)) machines.push_back(Sampler(dice, ticks));
  if (dice.Chance(50)) machines.push_back(Drums(dice, ticks));
  for (int e = dice.Between(1, 5); e > 0; --e) machines.push_back(Effect(dice, ticks));
  // Fisher-Yates shuffle, so the master stays at index 0 while the other machines land at random
  // indices.
  for (size_t i = machines.size(); i > 1; --i) std::swap(machines[i - 1], machines[dice.Next() % i]);
  for (MachineDesign& m : machines) design.machines.push_back(std::move(m));

  // Signal flows along a chain of the machines, generators first: each feeds
  // one or two that come after it, or the master, or nothing at all. Now and
  // then an effect moves ahead of a generator, which it then feeds, and some
  // effects are fed by nothing.
  std::vector<int> chain;
  // Pass 0 collects generators and pass 1 effects, each in index order.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 1; i < static_cast<int>(design.machines.size()); ++i)
      if (IsGenerator(design.machines[i].type) == (pass == 0)) chain.push_back(i);
  // The chain always starts with a generator and ends with an effect, since there is at least one
  // synth and one effect. The swap therefore puts an effect first and a generator last.
  if (dice.Chance(25)) std::swap(chain.front(), chain.back());
  for (size_t i = 0; i < chain.size(); ++i) {
    // 40% of generators also feed the master directly.
    if (IsGenerator(design.machines[chain[i]].type) && dice.Chance(40))
      design.connections.push_back({static_cast<uint8_t>(chain[i]), 0, static_cast<uint8_t>(dice.Between(60, 255))});
    // 10% of chain members get no outputs beyond that.
    if (dice.Chance(10)) continue;
    for (int out = dice.Chance(25) ? 2 : 1; out > 0; --out) {
      // `later` lies in i+1..chain.size(), and chain.size() means the master. For example, with a
      // chain of 5, the entry at i=4 always gets later=5 and so can only feed the master.
      const size_t later = i + 1 + dice.Next() % (chain.size() - i);
      const int destination = later >= chain.size() || dice.Chance(35) ? 0 : chain[later];
      // A gain of 0 appears in 8% of connections.
      const uint8_t gain = static_cast<uint8_t>(dice.Chance(8) ? 0 : dice.Between(40, 255));
      design.connections.push_back({static_cast<uint8_t>(chain[i]), static_cast<uint8_t>(destination), gain});
    }
  }
  // Now and then an order of the module's own, in which some destinations
  // run before their sources and never hear them.
  if (dice.Chance(15)) {
    // A shuffled copy of the chain with the master appended last.
    design.processingOrder.assign(chain.begin(), chain.end());
    for (size_t i = chain.size(); i > 1; --i)
      std::swap(design.processingOrder[i - 1], design.processingOrder[dice.Next() % i]);
    design.processingOrder.push_back(0);
  }
  return design;
}

}  // namespace zeb
