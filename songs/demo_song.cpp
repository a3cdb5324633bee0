// zeb-make-demo OUT.zeb: writes a short demo module that uses every machine
// kind, the embedded song until the real one is composed.
#include <cstdio>
#include <fstream>

#include "engine/module_format.h"
#include "engine/module_writer.h"

namespace {

using zeb::MachineSpec;
using zeb::Row;

constexpr int kTicks = 256;

// A pattern of kTicks rows whose first row is `first` and the rest unchanged.
MachineSpec Section(uint8_t type, uint8_t tracks, Row first, int rows = kTicks) {
  MachineSpec m;
  m.type = type;
  m.trackCount = tracks;
  m.rows.assign(rows, zeb::UnchangedRow(static_cast<int>(first.size())));
  m.rows[0] = std::move(first);
  return m;
}

uint8_t Note(int octave, int semitone) { return static_cast<uint8_t>(octave << 4 | semitone); }

MachineSpec Bass() {
  MachineSpec m = Section(zeb::kSynth, 1,
                          {2, 2, 255, 128, 3, 160, 116, 0, 0, 128, 60, 1, 90, 40, 1, 20, 180, 10, 8,
                           0, 30, 60, 5, 10, 190, 20, 140, 0, 128, 0});
  const int line[8] = {1, 1, 4, 1, 6, 1, 4, 11};
  for (int t = 0; t < kTicks; t += 8) {
    m.rows[t][29] = Note(2, line[(t / 8) % 8]);
    m.rows[t + 6][29] = 255;  // note-off
  }
  return m;
}

MachineSpec Lead() {
  MachineSpec m = Section(zeb::kSynth, 2,
                          {5, 2, 200, 128, 2, 200, 135, 1, 120, 140, 120, 1, 150, 60, 2, 30, 150, 20, 40,
                           5, 40, 100, 10, 40, 170, 40, 135, 0, 40, 0, 0});
  m.firstActiveTick = 64;
  m.lastActiveTick = 250;
  const int melody[16] = {8, 0, 11, 0, 13, 0, 11, 8, 6, 0, 8, 0, 4, 0, 1, 0};
  for (int t = 64; t < kTicks; t += 2) {
    const int n = melody[(t / 2) % 16];
    if (n) m.rows[t][29] = Note(n == 13 ? 5 : 4, n == 13 ? 1 : n);
    if (t % 16 == 0) m.rows[t][30] = Note(3, (t / 16) % 2 ? 8 : 1);
  }
  return m;
}

MachineSpec Drums() {
  MachineSpec m = Section(zeb::kDrums, 0, {48, 3, 32, 224, 96, 64, 48, 128, 32, 224, 96, 64, 16, 240, 0, 0, 0});
  for (int t = 0; t < kTicks; ++t) {
    if (t % 8 == 0) m.rows[t][14] = 240;
    if (t % 16 == 8) m.rows[t][15] = 200;
    if (t % 4 == 2) {
      m.rows[t][16] = t % 8 == 2 ? 128 : 240;
      m.rows[t][12] = t % 8 == 2 ? 16 : 48;
    }
  }
  return m;
}

MachineSpec Sampler() {
  MachineSpec m;
  m.type = zeb::kSampler;
  m.trackCount = 1;
  m.firstActiveTick = 32;
  m.lastActiveTick = 240;
  m.rows.assign(kTicks, Row{0, 0, 0, 255, 255});
  return m;
}

MachineSpec SweepingFilter() {
  MachineSpec m = Section(zeb::kFilter, 0, {1, 40, 131});
  for (int t = 32; t < 160; t += 4) m.rows[t][1] = static_cast<uint8_t>(40 + (t - 32) * 200 / 128);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zeb-make-demo OUT.zeb\n");
    return 2;
  }
  zeb::ModuleSpec spec;
  spec.songLength = kTicks;
  spec.machines = {
      zeb::MasterSpec(254, 4, 170),                                    // 0
      Sampler(),                                                       // 1
      Drums(),                                                         // 2
      Bass(),                                                          // 3
      Lead(),                                                          // 4
      Section(zeb::kDistortion, 0, {90, 3, 12}, 1),                    // 5
      Section(zeb::kDelay, 0, {254, 254, 192, 192, 35, 46, 254, 254, 102, 102}, 1),  // 6
      Section(zeb::kReverb, 0, {254, 106, 237, 15, 32}, 1),            // 7
      SweepingFilter(),                                                // 8
      Section(zeb::kEqualizer, 0, {128, 149, 128, 25, 160, 17, 204, 208, 160}, 1),  // 9
      Section(zeb::kFlanger, 0, {16, 50, 1}, 1),                       // 10
  };
  spec.connections = {{1, 0, 200}, {2, 9, 255}, {9, 0, 200},  {3, 8, 255}, {8, 5, 255},
                      {5, 0, 120}, {4, 10, 200}, {10, 6, 255}, {6, 7, 255}, {7, 0, 100}};
  const std::vector<uint8_t> module = zeb::WriteModule(spec);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "zeb-make-demo: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
