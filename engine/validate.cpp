/*
 * Walks a module's bytes in order: the fixed header, machine types, processing order and
 * connections, then each machine section in slot order, with a bounds check before each read.
 * Problems are collected, not thrown; reading stops where an unreadable part leaves later offsets
 * unknown. Section facts and the engine's allocation are gathered on the way, and only a module
 * with no problems gets its tempo planned through TempoMap.
 */
#include "engine/validate.h"

#include <algorithm>
#include <cstdio>

#include "dsp/constants.h"
#include "engine/limits.h"
#include "engine/machine_kind.h"
#include "engine/module_format.h"
#include "engine/tempo_map.h"

namespace zeb {

namespace {

std::string Format(const char* format, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// True when bytes [offset, offset + size) lie inside the module; else says
// what needed them.
bool NeedBytes(std::span<const uint8_t> module, size_t offset, size_t size, int machine, const char* what,
               std::vector<ModuleProblem>& problems) {
  // Compared as size against what remains after offset, so offset + size can never overflow and an
  // offset past the end fails.
  if (offset <= module.size() && size <= module.size() - offset) return true;
  problems.push_back(
      {offset, machine,
       Format("module ends at byte %zu, but %s needs %zu bytes from byte %zu", module.size(), what, size, offset)});
  return false;
}

class Validator {
 public:
  explicit Validator(std::span<const uint8_t> module) : m_(module) {}

  ValidationReport Run() {
    // TempoMap reads the header and master section without checks of its own, so it runs only once
    // nothing at all has been reported.
    if (ReadHeader()) ReadSections();
    if (report_.problems.empty()) PlanTempo();
    return std::move(report_);
  }

 private:
  void Problem(size_t offset, int machine, std::string message) {
    report_.problems.push_back({offset, machine, std::move(message)});
  }

  bool Need(size_t offset, size_t size, int machine, const char* what) {
    return NeedBytes(m_, offset, size, machine, what, report_.problems);
  }

  bool ReadHeader() {
    if (!Need(0, kHeaderFixedSize, -1, "the header")) return false;
    n_ = m_[HeaderLayout::kMachineCount];
    if (n_ == 0) {
      Problem(HeaderLayout::kMachineCount, -1, "machine count is 0; machine 0 must be the master");
      return false;
    }
    // n type bytes, n processing order entries, then the single connection count byte.
    if (!Need(HeaderLayout::kMachineTypes, 2 * static_cast<size_t>(n_) + 1, -1,
              "the machine types, processing order and connection count"))
      return false;
    connections_ = m_[HeaderLayout::ConnectionCount(n_)];
    // Three bytes per connection; the first two, its source and destination, are range-checked
    // below.
    if (!Need(HeaderLayout::Connections(n_), 3 * static_cast<size_t>(connections_), -1, "the connections"))
      return false;
    types_ = m_.data() + HeaderLayout::kMachineTypes;

    // A zero tempo is recorded but does not stop the sections being read; the nonempty problem
    // list then keeps PlanTempo from running.
    if (m_[HeaderLayout::kBeatsPerMinute] == 0) Problem(HeaderLayout::kBeatsPerMinute, -1, "beats per minute is 0");
    if (m_[HeaderLayout::kTicksPerBeat] == 0) Problem(HeaderLayout::kTicksPerBeat, -1, "ticks per beat is 0");

    for (int i = 0; i < n_; ++i) {
      const uint8_t type = types_[i];
      const size_t at = HeaderLayout::kMachineTypes + i;
      if (!HasSection(type)) {
        Problem(at, i, Format("type code %d has no machine", type));
      } else if (i == 0 && type != kMaster) {
        Problem(at, i, Format("slot 0 must hold the master (type 0), not type %d", type));
      } else if (i != 0 && type == kMaster) {
        Problem(at, i, "the master may stand only in slot 0");
      }
    }
    // Order entries are compared with machine types only when every type is known.
    const bool typesValid = report_.problems.empty() || AllTypesKnown();
    const uint8_t* order = m_.data() + HeaderLayout::ProcessingOrder(n_);
    for (int i = 0; i < n_; ++i) {
      const size_t at = HeaderLayout::ProcessingOrder(n_) + i;
      const int machine = order[i];
      if (machine >= n_) {
        Problem(at, -1,
                Format("processing order entry %d names machine %d, but there are %d machines", i, machine, n_));
      } else if (i < n_ - 1 && typesValid && !HasMachine(types_[machine])) {
        // The mixer visits all entries but the last one.
        Problem(at, machine, Format("processing order entry %d visits machine %d, the master", i, machine));
      }
    }
    const size_t connectionsAt = HeaderLayout::Connections(n_);
    for (int c = 0; c < connections_; ++c) {
      const size_t at = connectionsAt + 3 * static_cast<size_t>(c);
      if (m_[at] >= n_)
        Problem(at, -1, Format("connection %d comes from machine %d, but there are %d machines", c, m_[at], n_));
      if (m_[at + 1] >= n_)
        Problem(at + 1, -1, Format("connection %d leads to machine %d, but there are %d machines", c, m_[at + 1], n_));
    }
    // Only an unknown type stops here, because a section's layout depends on its type; bad order
    // entries, connections and tempo bytes still let the sections be read and checked.
    return AllTypesKnown();
  }

  // Reported once, where the running total first passes the limit: at the
  // header when the module and its machine buffers alone do, else at the
  // machine that crosses it.
  void CheckFootprint(size_t offset, int machine) {
    // Only the first crossing is reported; later additions keep growing the total.
    if (footprintReported_ || footprint_ <= kMaxEngineBytes) return;
    footprintReported_ = true;
    if (machine < 0)
      Problem(offset, machine,
              Format("a module of %zu bytes and %d machines needs %llu bytes, more than the %llu a module may use",
                     m_.size(), n_, static_cast<unsigned long long>(footprint_),
                     static_cast<unsigned long long>(kMaxEngineBytes)));
    else
      Problem(offset, machine,
              Format("with this machine the engine would allocate %llu bytes, more than the %llu a module may use",
                     static_cast<unsigned long long>(footprint_), static_cast<unsigned long long>(kMaxEngineBytes)));
  }

  bool AllTypesKnown() const {
    for (int i = 0; i < n_; ++i)
      if (!HasSection(types_[i])) return false;
    return true;
  }

  void ReadSections() {
    size_t at = HeaderLayout::Sections(n_, connections_);
    report_.facts.sectionsOffset = at;
    // Starts from what the module's size and machine count alone cost, before any section.
    footprint_ = SongFootprint(m_.size(), n_);
    CheckFootprint(0, -1);
    // Each section starts where the previous one ended, so at is passed by reference and any
    // unreadable section ends the walk.
    for (int i = 0; i < n_; ++i) {
      const uint8_t type = types_[i];
      if (type == kMaster) {
        if (!ReadMasterSection(at)) return;
      } else if (!ReadMachineSection(i, type, at)) {
        return;
      }
    }
    report_.facts.engineBytes = footprint_;
    if (at < m_.size()) Problem(at, -1, Format("%zu trailing bytes after the last machine section", m_.size() - at));
  }

  bool ReadMasterSection(size_t& at) {
    if (!Need(at, 2, 0, "the master track's row count")) return false;
    // The master section is a two-byte row count and kMasterColumns columns of rows bytes each,
    // stored column after column; the tempo columns are the second and third.
    const size_t rows = ReadU16(&m_[at]);
    if (!Need(at + 2, kMasterColumns * rows, 0, "the master track")) return false;
    masterAt_ = at;
    SectionFacts section;
    section.offset = at;
    section.size = 2 + kMasterColumns * rows;
    section.rows = static_cast<int32_t>(rows);
    section.patternOffset = at + 2;
    section.columns = kMasterColumns;
    report_.facts.sections.push_back(section);
    for (size_t r = 0; r < rows; ++r) {
      const size_t tpbAt = at + 2 + rows + r;
      const size_t bpmAt = at + 2 + 2 * rows + r;
      // A row byte of 0 would become the tempo in TempoMap, since only kNoChange leaves the tempo
      // unchanged.
      if (m_[tpbAt] == 0) Problem(tpbAt, 0, Format("master track row %zu sets ticks per beat to 0", r));
      if (m_[bpmAt] == 0) Problem(bpmAt, 0, Format("master track row %zu sets beats per minute to 0", r));
    }
    at += 2 + kMasterColumns * rows;
    return true;
  }

  bool ReadMachineSection(int i, uint8_t type, size_t& at) {
    if (!Need(at, kSectionHeadSize, i, "the section head")) return false;
    // ReadHeader let the sections be read only when HasSection held for every type.
    const MachineKind& kind = *FindMachineKind(type);
    // The head holds two 16-bit values at offsets 0 and 2, the row count at 4 and the track count
    // at 6.
    const size_t rows = ReadU16(&m_[at + 4]);
    const int tracks = m_[at + 6];
    SectionFacts section{i, type, at, 0, ReadU16(&m_[at]), ReadU16(&m_[at + 2]), static_cast<int32_t>(rows), tracks};
    if (kind.trackLimit > 0 && tracks > kind.trackLimit)
      Problem(at + 6, i, Format("track count %d is above %d", tracks, kind.trackLimit));
    at += kSectionHeadSize;
    footprint_ += MachineFootprint(type, static_cast<int32_t>(rows), tracks);
    if (kind.block) {
      // The kind's own block follows the head; its check reports problems, adds its allocation and
      // advances check.at past it. The allocation counts even when the block is unreadable.
      BlockCheck check{m_, i, at, report_.problems, report_.facts.waves};
      const bool readable = kind.block->check(check);
      footprint_ += check.footprint;
      if (!readable) return false;
      at = check.at;
    }
    // Checked after the block, so a block's allocation can be what crosses the limit.
    CheckFootprint(section.offset, i);
    section.columns = ColumnCount(type, tracks);
    const size_t patternBytes = rows * static_cast<size_t>(section.columns);
    if (!Need(at, patternBytes, i, "the pattern")) return false;
    section.patternOffset = at;
    at += patternBytes;
    section.size = at - section.offset;
    report_.facts.sections.push_back(section);
    return true;
  }

  // Runs only when no problem was found, as TempoMap's module constructor requires.
  void PlanTempo() {
    ModuleFacts& facts = report_.facts;
    const ModuleHeader header = ModuleHeader::Read(m_);
    facts.songLength = header.songLength;
    facts.initialSamplesPerTick = SamplesPerTick(header.ticksPerBeat, header.beatsPerMinute);
    if (facts.initialSamplesPerTick > kMachineBufferFrames)
      Problem(HeaderLayout::kTicksPerBeat, -1,
              Format("a tick of %d frames is longer than the %d a machine buffer holds", facts.initialSamplesPerTick,
                     kMachineBufferFrames));
    const TempoMap tempo(m_);
    const size_t rows = ReadU16(&m_[masterAt_]);
    const int64_t tick = tempo.FirstTickLongerThan(kMachineBufferFrames);
    // Stretches begin at tick 0 or at a master row, so a tick at or past rows can only be tick 0
    // of a master with no rows, whose tempo is the header's and was checked above. The problem
    // points at that row's ticks-per-beat byte.
    if (tick >= 0 && static_cast<size_t>(tick) < rows) {
      Problem(masterAt_ + 2 + rows + static_cast<size_t>(tick), 0,
              Format("master track row %lld makes a tick of %d frames, longer than the %d a machine buffer holds",
                     static_cast<long long>(tick), tempo.FramesOf(tick), kMachineBufferFrames));
      // Totals are left unset once a tick cannot fit a machine buffer.
      return;
    }
    facts.totalFrames = tempo.TotalFrames();
    facts.longestTick = tempo.LongestTick();
    if (facts.totalFrames > kMaxSongFrames)
      Problem(
          HeaderLayout::kSongLength, -1,
          Format("song length %d ticks renders %lld frames, more than the %lld (6 h 45 min) a song may have",
                 facts.songLength, static_cast<long long>(facts.totalFrames), static_cast<long long>(kMaxSongFrames)));
  }

  std::span<const uint8_t> m_;
  ValidationReport report_;
  int n_ = 0;
  int connections_ = 0;
  const uint8_t* types_ = nullptr;
  size_t masterAt_ = 0;
  uint64_t footprint_ = 0;  // bytes the engine would allocate for what was read so far
  bool footprintReported_ = false;
};

}  // namespace

bool BlockCheck::Need(size_t offset, size_t size, const char* what) {
  return NeedBytes(module, offset, size, machine, what, problems);
}

void BlockCheck::Problem(size_t offset, std::string message) {
  problems.push_back({offset, machine, std::move(message)});
}

// The type name is added only when the machine's type byte lies inside the module and has a
// section.
std::string ModuleProblem::Describe(std::span<const uint8_t> module) const {
  std::string text = "byte " + std::to_string(offset) + ": ";
  if (machine >= 0) {
    text += "machine " + std::to_string(machine);
    const size_t typeAt = HeaderLayout::kMachineTypes + static_cast<size_t>(machine);
    if (typeAt < module.size() && HasSection(module[typeAt]))
      text += std::string(" (") + MachineKindName(module[typeAt]) + ")";
    text += ": ";
  }
  return text + message;
}

ValidationReport ValidateModule(std::span<const uint8_t> module) { return Validator(module).Run(); }

}  // namespace zeb
