// Pattern columns as the song language names them: for every machine kind,
// the name of each column of a row, what kind of cell it is, and the natural
// units in which a value may be written instead of a raw byte.
//
// Three kinds of cell:
//   parameter  255 means "no change": an empty cell; a row sets 0..254.
//   note       0 is no event (empty), 255 a note-off, anything else a note.
//   raw        the sampler's bytes, written as they stand (no empty value).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/machine_kind.h"

namespace zeb::song {

using zeb::CellKind;
using zeb::UnitContext;
using Unit = zeb::ColumnUnit;

// A column of a machine's row as a song names it: the kind's description of
// the column, under the name of its track ("note.1" for track 1's notes).
struct Column {
  std::string name;  // "cutoff", "note.1", "wave"
  int index = 0;     // position in the row
  CellKind kind = CellKind::kParameter;
  std::span<const Unit> units;         // the first is the one the decompiler writes
  std::span<const char* const> names;  // enumerated values by byte ("saw", "lowpass", ...)
  int firstNaturalByte = 0;            // units start here (sampler volume: 0 repeats 128)
  bool note = false;                   // takes note names and "off"
  int noteOctave = 0;                  // the kind's noteNameOctave (0 under 'notes legacy')
  bool wave = false;                   // the sampler's wave column: takes wave names too
  const ColumnInfo* info = nullptr;    // what the kind says of it
};

// Every column of a row of a machine of this type with this track count, in
// row order. The master's three columns for type 0.
std::vector<Column> ColumnsOf(uint8_t type, int trackCount);

// The column named `name`, nullptr when the kind has none. "note" is the
// first track's note column, as is "note.0"; the same for every per-track
// column of the sampler.
const Column* FindColumn(const std::vector<Column>& columns, std::string_view name);

// Machine types by their keyword in the song language ("synth", "delay", ...).
std::optional<uint8_t> KindFromKeyword(std::string_view keyword);
// Whether a kind holds waves of its own (a block before its pattern), and
// whether it has columns without a no-change value, whose empty cells a song
// fills.
bool HoldsWaves(uint8_t type);
bool HasRawCells(uint8_t type);
// "a sampler": the kinds for which `has` holds, for messages.
std::string KindsWith(bool (*has)(uint8_t type));

// The byte empty cells of this column hold: 255 for parameters, 0 for notes
// and raw cells.
inline uint8_t EmptyByte(const Column& column) { return column.kind == CellKind::kParameter ? 255 : 0; }

// --- Note names ---------------------------------------------------------------

// A kind's note names are its bytes' octave nibbles moved by `octave` (the
// kind's noteNameOctave); names with an octave below 0 do not exist, and
// their bytes are written as numbers.
//
// "C-4", "C#4", ..., "B-15" for bytes with a semitone nibble of 1 to 12,
// "off" for 255; empty for every other byte.
std::string NoteName(uint8_t note, int octave = 0);
// The byte of a note name ("C-4", "c#4", "Db4"), nullopt if it is none: a
// sharp or flat only where a black key is (no E#, B#, Fb, Cb), an octave
// without leading zeros whose byte exists.
std::optional<uint8_t> ParseNoteName(std::string_view text, int octave = 0);
// The lowest and the highest name of a kind's notes ("C-0", "B-14").
std::string NoteRange(int octave);
// The kind's noteNameOctave; 0 for a type with no kind.
int NoteOctaveOf(uint8_t type);
// The note byte `semitones` away, nullopt when that leaves the notes a byte
// can name (octave nibble 0 C to 15 B) or the note is not a named note.
std::optional<uint8_t> TransposeNote(uint8_t note, int semitones);

// --- Cell values --------------------------------------------------------------

// Wave names of a sampler, by slot, for its wave columns.
using WaveNames = std::vector<std::pair<std::string, int>>;

// The byte a written cell value stands for: a raw byte, a note name or
// "off" in a note column, an enumerated name, a wave name, or a number with
// one of the column's unit suffixes, converted to the nearest byte. Returns
// nullopt with a message in `error` when the value cannot be written there,
// among them a parameter value that would need the no-change byte 255.
std::optional<uint8_t> ParseCellValue(const Column& column, std::string_view text, const UnitContext& context,
                                      const WaveNames* waves, std::string& error);

// How a byte is written: with `natural`, a name or a number in the column's
// first unit that converts back to the same byte, otherwise (or when there
// is none) the raw byte. The number is the byte's own value at the fewest
// decimals, or with `roundest` (as the decompiler writes it) the roundest
// number the byte stands for: 400Hz, where the byte plays 392 Hz.
std::string FormatCellValue(const Column& column, uint8_t byte, const UnitContext& context, bool natural,
                            const WaveNames* waves = nullptr, bool roundest = false);

}  // namespace zeb::song
