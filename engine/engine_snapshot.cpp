#include "engine/engine_snapshot.h"

#include <algorithm>

#include "engine/machine_kind.h"
#include "engine/module_format.h"
#include "engine/validate.h"

namespace zeb {

EngineSnapshot SaveEngine(const Engine& engine, EngineSnapshot reuse) {
  EngineSnapshot s = std::move(reuse);
  s.bytes = 0;
  s.songPosition = engine.songPosition;
  s.bpm = engine.bpm;
  s.tpb = engine.tpb;
  s.samplesPerTick = engine.samplesPerTick;
  s.masterVolume = engine.masterVolume;
  s.random = engine.dsp.random;
  s.noisePosition = engine.dsp.noise.position;
  s.machines.resize(engine.machines.size());
  for (size_t m = 0; m < engine.machines.size(); ++m) {
    if (!engine.machines[m]) {
      s.machines[m].reset();
      continue;
    }
    engine.machines[m]->SaveStateInto(s.machines[m]);
    // What the kind allocates apart from its rows: its voices and lines.
    const MachineKind* kind = engine.kinds[m];
    if (kind && kind->footprint) s.bytes += kind->footprint(0, kMaxTracks);
  }
  return s;
}

void RestoreEngine(Engine& engine, const EngineSnapshot& s) {
  engine.songPosition = s.songPosition;
  engine.bpm = s.bpm;
  engine.tpb = s.tpb;
  engine.samplesPerTick = s.samplesPerTick;
  engine.masterVolume = s.masterVolume;
  engine.dsp.random = s.random;
  engine.dsp.noise.position = s.noisePosition;
  for (size_t m = 0; m < engine.machines.size() && m < s.machines.size(); ++m)
    if (engine.machines[m] && s.machines[m]) engine.machines[m]->RestoreState(*s.machines[m]);
}

namespace {

// Everything of a module but its rows and length: the header's tempo and
// wiring, and each section's head (without its row count) and own block.
std::vector<uint8_t> Structure(std::span<const uint8_t> module, const ModuleFacts& facts) {
  const ModuleHeader header = ModuleHeader::Read(module);
  // (Built from the header's bytes first: GCC 12 warns of an insert into a
  // vector that starts with two bytes, a false positive.)
  std::vector<uint8_t> out(module.begin() + HeaderLayout::kMachineCount, module.begin() + header.SectionsOffset());
  out.push_back(header.beatsPerMinute);
  out.push_back(header.ticksPerBeat);
  for (const SectionFacts& s : facts.sections) {
    if (s.type == kMaster) continue;
    out.insert(out.end(), module.begin() + s.offset, module.begin() + s.offset + 4);  // the window
    out.push_back(module[s.offset + 6]);                                              // tracks
    out.insert(out.end(), module.begin() + s.offset + kSectionHeadSize, module.begin() + s.patternOffset);
  }
  return out;
}

// The first row at which two patterns of the same columns differ; a row one
// of them lacks differs.
int64_t FirstDifferingRow(std::span<const uint8_t> a, const SectionFacts& sa, std::span<const uint8_t> b,
                          const SectionFacts& sb) {
  const int32_t rows = std::min(sa.rows, sb.rows);
  int64_t first = sa.rows == sb.rows ? kNoDifference : rows;
  for (int c = 0; c < sa.columns; ++c) {
    const uint8_t* x = &a[sa.patternOffset + static_cast<size_t>(c) * sa.rows];
    const uint8_t* y = &b[sb.patternOffset + static_cast<size_t>(c) * sb.rows];
    const auto [ix, iy] = std::mismatch(x, x + std::min<int64_t>(rows, first), y);
    if (ix != x + std::min<int64_t>(rows, first)) first = ix - x;
  }
  return first;
}

}  // namespace

bool SameStructure(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return Structure(a, ValidateModule(a).facts) == Structure(b, ValidateModule(b).facts);
}

int64_t FirstDifferingTick(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const ModuleFacts fa = ValidateModule(a).facts, fb = ValidateModule(b).facts;
  if (Structure(a, fa) != Structure(b, fb)) return -1;
  int64_t first = kNoDifference;
  for (size_t i = 0; i < fa.sections.size(); ++i)
    first = std::min(first, FirstDifferingRow(a, fa.sections[i], b, fb.sections[i]));
  return first;
}

}  // namespace zeb
