// MachineKind: everything the rest of zeb knows of a kind of machine, declared
// by the kind itself beside its code in machines/KIND/: its type code and
// name, how the mixer runs it, its pattern columns (what each means, its
// natural units with the byte-to-unit mapping the machine itself decodes
// with, the song language's default) and its track limit, a block of its own
// before the pattern and how that is checked, its factory, what it
// allocates, and the warnings its parameter values deserve. The engine,
// validation, the module writer, the song language and the tools read kinds
// only through this registry; none of them includes a machine, and adding a
// kind touches its own folder and the registry's list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/constants.h"
#include "engine/machine.h"
#include "engine/module_facts.h"

namespace zeb {

struct DspContext;
struct RandomSource;

// Song facts some units depend on (delay lengths in ticks or beats).
struct UnitContext {
  int32_t framesPerTick = 3891;
  int32_t ticksPerBeat = 4;
};

// A natural unit of a column: the suffix written after a number, and the
// value a byte stands for in that unit.
struct ColumnUnit {
  const char* suffix;
  double (*value)(int byte, const UnitContext& context);
};

// How a column's bytes read: a parameter treats 255 as "no change"; a note
// column holds 0 (no event), 255 (note-off) or a note; raw bytes (the
// sampler's) are taken as they stand.
enum class CellKind { kParameter, kNote, kRaw };

struct ColumnInfo {
  const char* name;                         // "cutoff"; a track column's name without its track ("note")
  const char* meaning;                      // what the column does, in a few words
  std::span<const ColumnUnit> units = {};   // the first is the one the decompiler writes
  std::span<const char* const> names = {};  // enumerated values, by byte from 0
  CellKind kind = CellKind::kParameter;
  int firstNaturalByte = 0;  // units and names apply from this byte (sampler volume: 0 plays as 128)
  bool note = false;         // takes note names and "off"
  bool wave = false;         // takes the sampler's wave names
  int defaultByte = -1;      // the song language's value for a column a song never sets; -1: none
};

// A section's pattern as the module stores it, column by column.
struct PatternView {
  const uint8_t* bytes;
  int32_t rows;
  int trackCount;
  uint8_t At(int32_t row, int column) const { return bytes[static_cast<size_t>(column) * rows + row]; }
};

// What a kind's block check works with: the module, the block's place in it,
// and where its findings go.
struct BlockCheck {
  std::span<const uint8_t> module;
  int machine = 0;
  size_t at = 0;  // the block's first byte; the check leaves it past the block
  std::vector<ModuleProblem>& problems;
  std::vector<WaveFacts>& waves;
  uint64_t footprint = 0;  // what the block makes the machine allocate, added by the check

  // True when bytes [offset, offset + size) lie inside the module; else says
  // what needed them, as a problem.
  bool Need(size_t offset, size_t size, const char* what);
  void Problem(size_t offset, std::string message);
};

// A block of a kind's own, stored between its section head and its pattern
// (the sampler's waves). The kind's factory reads it.
struct KindBlock {
  std::span<const uint8_t> empty;  // the block of a section that holds nothing
  // Checks the block at check.at, bounds included, and moves check.at past
  // it; false when what follows cannot be found.
  bool (*check)(BlockCheck& check);
};

struct ParameterWarning {
  int32_t row;
  int column;
  std::string message;
};

// Settings a kind offers under one word, written after a machine's name in
// a song ("reverb hall send"): cells as a 'set' line writes them, each taken
// only where the song sets that column nowhere.
struct KindPreset {
  const char* name;     // "send"
  const char* cells;    // "dry=0 wet=20%"
  const char* meaning;  // one line, for zeb columns
};

struct MachineKind {
  uint8_t type;
  const char* name;     // its keyword in the song language and its name in the tools
  const char* summary;  // one line
  // How the mixer runs it. A generator renders while the song is inside its
  // activity window, and whenever something is routed into it; any other
  // machine runs only when fed in the same call, unless it runs unfed (an
  // effect whose tail outlives its input).
  bool generator = false;
  bool runsUnfed = false;
  std::span<const ColumnInfo> columns;       // the global columns, in row order
  std::span<const ColumnInfo> trackColumns;  // one track's columns, repeated for every track
  // The octave a note's name carries against its byte's octave nibble: the
  // song language names the byte 0xON (O the octave, N the semitone 1..12)
  // in octave O + noteNameOctave, so that each kind's A-4 sounds at 440 Hz
  // where its sound allows one fixed pitch.
  int noteNameOctave = 0;
  const char* notePitch = nullptr;  // how its note names sound, in a line; null without notes
  std::span<const KindPreset> presets = {};
  // The most tracks a section may have; 0 for a kind without track columns,
  // which ignores its section's track count.
  int trackLimit = 0;
  const KindBlock* block = nullptr;  // null: the pattern follows the section head
  // Creates the machine from the bytes after the section head (a block of
  // the kind's own, then the pattern); blockBytes receives the block's size.
  // Null for the master, which is no machine.
  std::unique_ptr<Machine> (*create)(int32_t rows, int trackCount, const uint8_t* data, DspContext& dsp,
                                     size_t& blockBytes);
  // Bytes the machine allocates: object, row table, voices and lines (a
  // sampler's waves are counted apart).
  uint64_t (*footprint)(int32_t rows, int trackCount);
  // Warnings about values the machine clamps or replaces; null when none can be.
  void (*warn)(const PatternView& pattern, std::vector<ParameterWarning>& out);
  // For rendering on several threads: whether ProcessBlock touches nothing
  // shared but the random sequence; how many draws the next ProcessBlock of
  // `frames` takes from it; and where the next ProcessBlock's draws begin
  // (it then leaves the shared sequence alone).
  bool rendersAlone = false;
  uint64_t (*randomDraws)(const Machine& machine, int frames) = nullptr;
  void (*setRandomStart)(Machine& machine, const RandomSource& start) = nullptr;
};

// The master's track, as a kind with no machine.
extern const MachineKind kMasterKind;

// The kind of a type code with a section (the master included), else null.
const MachineKind* FindMachineKind(uint8_t type);
// The kind with this name ("delay"), else null.
const MachineKind* FindMachineKind(std::string_view name);
// Every kind, the master first, then by type code (and last any added).
std::span<const MachineKind* const> MachineKinds();

// Registers a kind that is not built in, for as long as it lives: a test's
// made-up kind, which then loads, mixes, validates, writes, compiles and
// decompiles as the built-in ones do. Not while an engine renders.
class AddedMachineKind {
 public:
  explicit AddedMachineKind(const MachineKind& kind);
  ~AddedMachineKind();
  AddedMachineKind(const AddedMachineKind&) = delete;
  AddedMachineKind& operator=(const AddedMachineKind&) = delete;

 private:
  const MachineKind* kind_;
};

// Whether a cell starts a sound: a note in a note column, or a layer's
// trigger.
inline bool StartsSound(const ColumnInfo& column, uint8_t value) {
  if (column.note) return value != 0 && value != 255;
  return std::string_view(column.name).ends_with("Trigger") && value != 0 && value != kNoChange;
}

// --- Mappings many kinds share --------------------------------------------------

// A level byte as a share of full scale, 0..1: byte / 255 in double precision.
inline double ByteLevel(int byte) { return byte / 255.0; }

// Bytes of a row table of `rows` rows of `stride` bytes, and of one delay line.
inline uint64_t RowTableBytes(int32_t rows, int stride) {
  return static_cast<uint64_t>(rows < 0 ? 0 : rows) * static_cast<uint64_t>(stride < 0 ? 0 : stride);
}
inline constexpr uint64_t kEffectLineBytes = sizeof(float) * static_cast<uint64_t>(kEffectLineFloats);

// The factory and the footprint of an effect: its pattern's rows, the
// object, and `lines` delay lines.
template <class Effect>
std::unique_ptr<Machine> CreateEffect(int32_t rows, int, const uint8_t* pattern, DspContext&, size_t&) {
  return std::make_unique<Effect>(rows, pattern);
}
template <class Effect, int lines = 0>
uint64_t EffectFootprint(int32_t rows, int) {
  return sizeof(Effect) + RowTableBytes(rows, Effect::kColumnCount) + lines * kEffectLineBytes;
}

inline constexpr ColumnUnit kPercentUnit = {"%", [](int b, const UnitContext&) { return ByteLevel(b) * 100.0; }};
inline constexpr ColumnUnit kPercentUnits[] = {kPercentUnit};

}  // namespace zeb
