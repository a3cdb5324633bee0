// zeb-make-fuzz-seeds DIR...: writes the seed modules of the fuzz corpus
// into every DIR. Each seed is a small valid module built with the module
// writer: one per machine kind, one with the demo song's structure (every
// kind, its connections, windows and a tempo-changing master track), and a
// few at the edges of what is valid. Small seeds keep the fuzzers fast; the
// fuzzers grow them from here.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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

using zeb::ConnectionDesign;
using zeb::MachineDesign;
using zeb::ModuleDesign;
using zeb::Row;

MachineDesign Machine(uint8_t type, uint8_t tracks, std::vector<Row> rows, uint16_t first = 0, uint16_t last = 65535) {
  MachineDesign m;
  m.type = type;
  m.trackCount = tracks;
  m.firstActiveTick = first;
  m.lastActiveTick = last;
  m.rows = std::move(rows);
  return m;
}

// A synth row: the 29 parameters, then one note byte per track.
Row SynthRow(std::vector<uint8_t> notes, uint8_t unison = 2, uint8_t filter = 1) {
  Row row = {unison, 2,   200, 128, 3, 160, 116, 0, 0,  128, 60, filter, 90, 40, 1,
             20,     180, 10,  8,   0, 30,  60,  5, 10, 190, 20, 140,    0,  128};
  row.insert(row.end(), notes.begin(), notes.end());
  return row;
}

MachineDesign Synth(uint8_t tracks, int rows, uint16_t first = 0, uint16_t last = 65535) {
  std::vector<Row> pattern(static_cast<size_t>(rows), zeb::UnchangedRow(29 + tracks));
  for (auto& row : pattern) std::fill(row.begin() + 29, row.end(), 0);
  pattern[0] = SynthRow(std::vector<uint8_t>(tracks, 0x41));
  if (rows > 3) pattern[3][29] = 255;  // note-off
  if (rows > 5) pattern[5][29] = 0x35;
  return Machine(zeb::kSynth, tracks, pattern, first, last);
}

MachineDesign Drums(int rows, uint16_t first = 0, uint16_t last = 65535) {
  std::vector<Row> pattern(static_cast<size_t>(rows), zeb::UnchangedRow(17));
  pattern[0] = {48, 3, 32, 224, 96, 64, 48, 128, 32, 224, 96, 64, 16, 240, 240, 200, 128};
  for (int t = 2; t < rows; t += 2) pattern[t][14 + t % 3] = 200;
  return Machine(zeb::kDrums, 0, pattern, first, last);
}

// A short triangle wave: `blocks` GSM blocks of 320 samples.
zeb::WaveEntry Wave(uint8_t slot, int blocks, uint32_t rate) {
  std::vector<int16_t> pcm(320 * static_cast<size_t>(blocks));
  for (size_t j = 0; j < pcm.size(); ++j) {
    const int phase = static_cast<int>(j % 40);
    pcm[j] = static_cast<int16_t>(-12000 + 24000 * (phase < 20 ? phase : 40 - phase) / 20);
  }
  return zeb::EncodeWave(slot, rate, pcm);
}

MachineDesign Sampler(uint8_t tracks, int rows, uint16_t first = 0, uint16_t last = 65535) {
  MachineDesign m = Machine(zeb::kSampler, tracks, {}, first, last);
  m.block = zeb::WriteWaveBlock({Wave(1, 1, 8000), Wave(0, 2, 22050)});
  const Row rest(5 * static_cast<size_t>(tracks), 0);
  m.rows.assign(static_cast<size_t>(rows), rest);
  for (int t = 0; t < tracks; ++t) {
    m.rows[0][5 * t] = 65;
    m.rows[0][5 * t + 1] = static_cast<uint8_t>(t % 2);
    m.rows[0][5 * t + 2] = 128;
  }
  if (rows > 2) m.rows[2] = Row(5 * static_cast<size_t>(tracks), 255);  // note-off everywhere
  if (rows > 3) m.rows[3][0] = 70, m.rows[3][1] = 1, m.rows[3][2] = 0;
  return m;
}

// Effect rows by kind: a first row that sets every parameter, then one change.
MachineDesign Effect(uint8_t type, int rows = 1, uint16_t first = 0, uint16_t last = 65535) {
  Row row;
  switch (type) {
    case zeb::kDistortion: row = {90, 3, 12}; break;
    case zeb::kDelay: row = {254, 254, 192, 192, 2, 3, 254, 254, 102, 102}; break;
    case zeb::kReverb: row = {254, 106, 237, 15, 32}; break;
    case zeb::kFilter: row = {1, 40, 131}; break;
    case zeb::kEqualizer: row = {128, 149, 128, 25, 160, 17, 204, 208, 160}; break;
    case zeb::kFlanger: row = {16, 50, 1}; break;
    default: break;
  }
  std::vector<Row> pattern(static_cast<size_t>(rows), zeb::UnchangedRow(static_cast<int>(row.size())));
  pattern[0] = row;
  for (int r = 1; r < rows; ++r) pattern[r][r % row.size()] = static_cast<uint8_t>(17 * r);
  return Machine(type, 0, pattern, first, last);
}

ModuleDesign Song(int32_t ticks, std::vector<MachineDesign> machines, std::vector<ConnectionDesign> connections) {
  ModuleDesign design;
  design.songLength = ticks;
  // A fast tempo keeps ticks short: 2,646,000 / (8 x 200) = 1,653 frames.
  design.beatsPerMinute = 200;
  design.ticksPerBeat = 8;
  design.machines.push_back(zeb::MasterDesign(254, 8, 200));
  design.machines.insert(design.machines.end(), machines.begin(), machines.end());
  design.connections = std::move(connections);
  return design;
}

std::vector<std::pair<std::string, ModuleDesign>> Seeds() {
  std::vector<std::pair<std::string, ModuleDesign>> seeds;
  // One per kind: generators straight into the master, effects fed by a synth.
  seeds.push_back({"synth", Song(8, {Synth(2, 8)}, {{1, 0, 255}})});
  seeds.push_back({"sampler", Song(8, {Sampler(2, 8)}, {{1, 0, 255}})});
  seeds.push_back({"drums", Song(8, {Drums(8)}, {{1, 0, 255}})});
  for (uint8_t type : {zeb::kDistortion, zeb::kDelay, zeb::kReverb, zeb::kFilter, zeb::kEqualizer, zeb::kFlanger})
    seeds.push_back(
        {std::string(zeb::MachineKindName(type)), Song(8, {Synth(1, 8), Effect(type, 3)}, {{1, 2, 200}, {2, 0, 255}})});

  // The demo song's structure at a small scale: the same eleven machines,
  // connections and windows, a filter with a pattern of its own, and a master
  // track that changes volume and tempo.
  {
    ModuleDesign song = Song(16,
                             {Sampler(1, 16, 2, 14), Drums(16), Synth(1, 16), Synth(2, 16, 4, 15),
                              Effect(zeb::kDistortion), Effect(zeb::kDelay), Effect(zeb::kReverb),
                              Effect(zeb::kFilter, 16, 0, 8), Effect(zeb::kEqualizer), Effect(zeb::kFlanger)},
                             {{1, 0, 200},
                              {2, 9, 255},
                              {9, 0, 200},
                              {3, 8, 255},
                              {8, 5, 255},
                              {5, 0, 120},
                              {4, 10, 200},
                              {10, 6, 255},
                              {6, 7, 255},
                              {7, 0, 100}});
    song.machines[0].rows = {{254, 8, 200}, {255, 255, 255}, {200, 6, 255}, {255, 255, 250}, {230, 255, 255}};
    seeds.push_back({"song", song});
  }

  // Edges of what is valid.
  seeds.push_back({"master-only", Song(4, {}, {})});
  seeds.push_back({"empty-song", Song(0, {Synth(1, 2)}, {{1, 0, 255}})});
  {
    ModuleDesign negative = Song(-5, {Drums(2)}, {{1, 0, 255}});
    seeds.push_back({"negative-length", negative});
  }
  seeds.push_back({"reversed-window", Song(6, {Synth(1, 6, 5, 1), Effect(zeb::kDelay)}, {{1, 2, 255}, {2, 0, 255}})});
  seeds.push_back({"ten-tracks", Song(4, {Synth(10, 4), Sampler(10, 4)}, {{1, 0, 255}, {2, 0, 255}})});
  {
    // Gain 0 still feeds; a destination visited before its source hears nothing.
    ModuleDesign order = Song(4, {Synth(1, 4), Effect(zeb::kFilter), Effect(zeb::kReverb)},
                              {{1, 2, 0}, {2, 0, 255}, {1, 3, 255}, {3, 0, 255}});
    order.processingOrder = {3, 1, 2, 0};
    seeds.push_back({"order", order});
  }
  {
    // Shortest ticks (40 frames) in the header, the longest (88,200) from the master track.
    ModuleDesign tempo = Song(6, {Drums(6)}, {{1, 0, 255}});
    tempo.beatsPerMinute = 255;
    tempo.ticksPerBeat = 255;
    tempo.machines[0].rows = {{255, 255, 255}, {255, 1, 30},    {100, 255, 255}, {255, 255, 255},
                              {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}};
    seeds.push_back({"tempo", tempo});
  }
  {
    // The sampler's empty block, and waves at slot order 1, 0 of no data.
    ModuleDesign empty = Song(4, {Sampler(1, 4), Sampler(1, 4)}, {{1, 0, 255}, {2, 0, 255}});
    empty.machines[1].block = {0};
    zeb::WaveEntry silent;
    silent.format = zeb::Gsm610Format::ForRate(11025);
    zeb::WaveEntry second = silent;
    second.slot = 1;
    empty.machines[2].block = zeb::WriteWaveBlock({second, silent});
    seeds.push_back({"sampler-empty-waves", empty});
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zeb-make-fuzz-seeds DIR...\n");
    return 2;
  }
  for (const auto& [name, design] : Seeds()) {
    const std::vector<uint8_t> module = zeb::WriteModule(design);
    for (int d = 1; d < argc; ++d) {
      const std::string path = std::string(argv[d]) + "/seed-" + name + ".zeb";
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
      if (!out) {
        std::fprintf(stderr, "zeb-make-fuzz-seeds: cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  return 0;
}
