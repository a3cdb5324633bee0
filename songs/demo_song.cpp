// zeb-make-demo OUT.zeb: writes a short demo module that uses every machine
// kind, the embedded song until the real one is composed.
#include <cmath>
#include <cstdio>
#include <fstream>

#include "engine/module_format.h"
#include "engine/module_writer.h"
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

namespace {

using zeb::MachineDesign;
using zeb::Row;

// Both the song length and the row count of every full pattern.
constexpr int kTicks = 256;

// A pattern of kTicks rows whose first row is `first` and the rest unchanged.
MachineDesign Section(uint8_t type, uint8_t tracks, Row first, int rows = kTicks) {
  MachineDesign m;
  m.type = type;
  m.trackCount = tracks;
  // Every row but the first leaves each column unchanged. Effects pass rows = 1 and keep one set
  // of settings all song.
  m.rows.assign(rows, zeb::UnchangedRow(static_cast<int>(first.size())));
  m.rows[0] = std::move(first);
  return m;
}

// Octave in the high nibble, semitone in the low one: Note(2, 4) is 0x24.
uint8_t Note(int octave, int semitone) { return static_cast<uint8_t>(octave << 4 | semitone); }

MachineDesign Bass() {
  // Synth rows: 29 patch columns, then one note column per track, so column 29 is the first
  // track's notes.
  MachineDesign m = Section(zeb::kSynth, 1, {2,  2,   255, 128, 3, 160, 116, 0, 0,  128, 60, 1,   90, 40,  1,
                                             20, 180, 10,  8,   0, 30,  60,  5, 10, 190, 20, 140, 0,  128, 0});
  const int line[8] = {1, 1, 4, 1, 6, 1, 4, 11};
  // A note every 8 ticks and its note-off 6 ticks later. (t / 8) % 8 walks line, so the phrase
  // repeats every 64 ticks; the last off lands on row 254.
  for (int t = 0; t < kTicks; t += 8) {
    m.rows[t][29] = Note(2, line[(t / 8) % 8]);
    m.rows[t + 6][29] = 255;  // note-off
  }
  return m;
}

MachineDesign Lead() {
  MachineDesign m = Section(zeb::kSynth, 2, {5,   2,  200, 128, 2,  200, 135, 1,  120, 140, 120, 1, 150, 60, 2, 30,
                                             150, 20, 40,  5,   40, 100, 10,  40, 170, 40,  135, 0, 40,  0,  0});
  m.firstActiveTick = 64;
  m.lastActiveTick = 250;
  const int melody[16] = {8, 0, 11, 0, 13, 0, 11, 8, 6, 0, 8, 0, 4, 0, 1, 0};
  // A step every 2 ticks, so the 16-entry melody repeats every 32 ticks; entries of 0 leave the
  // note column unchanged.
  for (int t = 64; t < kTicks; t += 2) {
    const int n = melody[(t / 2) % 16];
    // Entry 13 is written as semitone 1 of the next octave, Note(5, 1), in place of Note(4, 13).
    if (n) m.rows[t][29] = Note(n == 13 ? 5 : 4, n == 13 ? 1 : n);
    // The second track changes every 16 ticks, alternating Note(3, 1) and Note(3, 8).
    if (t % 16 == 0) m.rows[t][30] = Note(3, (t / 16) % 2 ? 8 : 1);
  }
  return m;
}

MachineDesign Drums() {
  MachineDesign m = Section(zeb::kDrums, 0, {48, 3, 32, 224, 96, 64, 48, 128, 32, 224, 96, 64, 16, 240, 0, 0, 0});
  for (int t = 0; t < kTicks; ++t) {
    // Columns 14 to 16 take trigger bytes: column 14 every 8 ticks, column 15 on tick 8 of each
    // 16.
    if (t % 8 == 0) m.rows[t][14] = 240;
    if (t % 16 == 8) m.rows[t][15] = 200;
    if (t % 4 == 2) {
      // On every tick 2 mod 4, columns 16 and 12 alternate their values: one pair on ticks 2 mod
      // 8, the other on 6 mod 8.
      m.rows[t][16] = t % 8 == 2 ? 128 : 240;
      m.rows[t][12] = t % 8 == 2 ? 16 : 48;
    }
  }
  return m;
}

// The sampler's waves are synthesized with basic arithmetic only (no libm
// transcendentals), so the module's bytes are the same on every platform.
constexpr int kWaveRate = 22050;
constexpr int kWaveSamples = 4800;  // 15 GSM blocks

// sin(2 pi x) to within 0.1%: a parabola, then one correction step.
double Sine(double x) {
  const double y = x - std::floor(x) - 0.5;  // -0.5..0.5, half a cycle off
  // At x = 0.75, y = 0.25 and s = -1, the trough. The correction below is 0 where s is -1, 0 or 1,
  // and only bends the parabola in between.
  const double s = -8.0 * y * (1.0 - 2.0 * std::fabs(y));
  return 0.225 * (s * std::fabs(s) - s) + s;
}

int16_t ToPcm(double x) {
  // Scales to 26000 at full swing and clamps to the int16 range before rounding.
  const double v = std::fmin(std::fmax(x * 26000.0, -32768.0), 32767.0);
  return static_cast<int16_t>(std::lround(v));
}

// A sine falling from 160 Hz towards 45 Hz under a slow decay.
std::vector<int16_t> KickWave() {
  std::vector<int16_t> pcm(kWaveSamples);
  double phase = 0, sweep = 1, level = 1;
  for (int16_t& sample : pcm) {
    sample = ToPcm(Sine(phase) * level);
    // Pitch starts at 45 + 115 = 160 Hz; as sweep decays toward 0 it approaches 45 Hz.
    phase += (45.0 + 115.0 * sweep) / kWaveRate;
    sweep *= 0.9982;
    level *= 0.99955;
  }
  return pcm;
}

// Noise over a short 190 Hz body, both decaying fast.
std::vector<int16_t> SnareWave() {
  std::vector<int16_t> pcm(kWaveSamples);
  uint32_t state = 0x2545F491;
  double phase = 0, body = 0.45, rattle = 0.7;
  for (int16_t& sample : pcm) {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits span 0..16777215; divided by 8388608 that is 0..2, and minus 1 it is -1..1.
    const double noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;  // -1..1
    sample = ToPcm(Sine(phase) * body + noise * rattle);
    phase += 190.0 / kWaveRate;
    body *= 0.9975;
    rattle *= 0.99905;
  }
  return pcm;
}

MachineDesign Sampler() {
  MachineDesign m;
  m.type = zeb::kSampler;
  m.trackCount = 1;
  m.firstActiveTick = 32;
  m.lastActiveTick = 240;
  // The kick is wave 0 and the snare is wave 1; rows pick a wave by that number in column 1.
  m.block =
      zeb::WriteWaveBlock({zeb::EncodeWave(0, kWaveRate, KickWave()), zeb::EncodeWave(1, kWaveRate, SnareWave())});
  // Column 0 is the note and column 1 the wave. Every row starts with no note (0).
  m.rows.assign(kTicks, Row{0, 0, 0, 255, 255});
  // Note 65 plays a wave at its own rate; 70 five semitones higher. Volume 0
  // means 128, unity gain.
  for (int t = 32; t < 240; ++t) {
    // Kick on tick 4 of each 16, snare on tick 12. Every 32 ticks, tick 30 holds a quieter snare
    // five semitones up. This only happens within ticks 32..239.
    if (t % 16 == 4) m.rows[t] = {65, 0, 160, 255, 255};
    if (t % 16 == 12) m.rows[t] = {65, 1, 0, 255, 255};
    if (t % 32 == 30) m.rows[t] = {70, 1, 96, 255, 255};
  }
  m.rows[238] = {255, 255, 255, 255, 255};  // note-off: the last snare stops with the tick
  return m;
}

MachineDesign SweepingFilter() {
  MachineDesign m = Section(zeb::kFilter, 0, {1, 40, 131});
  // The cutoff steps every 4 ticks, from 40 at tick 32 to 40 + 124 * 200 / 128 = 233 at tick 156,
  // and stays there.
  for (int t = 32; t < 160; t += 4) m.rows[t][1] = static_cast<uint8_t>(40 + (t - 32) * 200 / 128);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zeb-make-demo OUT.zeb\n");
    return 2;
  }
  zeb::ModuleDesign design;
  design.songLength = kTicks;
  // The positions in this list are the machine numbers the connections use.
  design.machines = {
      zeb::MasterDesign(254, 4, 170),                                                // 0
      Sampler(),                                                                     // 1
      Drums(),                                                                       // 2
      Bass(),                                                                        // 3
      Lead(),                                                                        // 4
      Section(zeb::kDistortion, 0, {90, 3, 12}, 1),                                  // 5
      Section(zeb::kDelay, 0, {254, 254, 192, 192, 35, 46, 254, 254, 102, 102}, 1),  // 6
      Section(zeb::kReverb, 0, {254, 106, 237, 15, 32}, 1),                          // 7
      SweepingFilter(),                                                              // 8
      Section(zeb::kEqualizer, 0, {128, 149, 128, 25, 160, 17, 204, 208, 160}, 1),   // 9
      Section(zeb::kFlanger, 0, {16, 50, 1}, 1),                                     // 10
  };
  // Each triple is {source, destination, amount}. The chains are 2→9→0; 3→8→5→0; 4→10→6→7→0; the
  // sampler goes straight to 0.
  design.connections = {{1, 0, 200}, {2, 9, 255},  {9, 0, 200},  {3, 8, 255}, {8, 5, 255},
                        {5, 0, 120}, {4, 10, 200}, {10, 6, 255}, {6, 7, 255}, {7, 0, 100}};
  const std::vector<uint8_t> module = zeb::WriteModule(design);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
  // Closing first flushes the file, so a failed final write is caught by the check below.
  out.close();
  if (!out) {
    std::fprintf(stderr, "zeb-make-demo: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
