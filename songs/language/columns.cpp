/*
 * Maps machine kinds' column descriptions to the names a song writes, turns cell text into bytes,
 * and turns bytes back into text. ColumnsOf and FindColumn give a machine's row layout.
 * ParseCellValue reads a cell by trying note names, enumerated names, wave names, raw bytes and
 * then unit numbers, in that order, with NearestByte choosing the byte for a number.
 * FormatCellValue goes the other way and keeps a candidate text only when ParseCellValue reads it
 * back to the same byte, so for one column, context and set of wave names the two agree.
 */
#include "songs/language/columns.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "engine/module_format.h"
#include "songs/language/suggest.h"

namespace zeb::song {

namespace {

// Track 0 keeps the bare name and later tracks get a numeric suffix: "note", "note.1", "note.2".
std::string TrackName(const char* name, int track) {
  return track == 0 ? std::string(name) : std::string(name) + "." + std::to_string(track);
}

}  // namespace

// Shared columns come first, then every per-track column once per track. For a kind with shared
// columns {a} and per-track {note}, two tracks give a, note, note.1, and each column's index is
// its place in that order. An unknown type yields no columns.
std::vector<Column> ColumnsOf(uint8_t type, int trackCount) {
  std::vector<Column> columns;
  const MachineKind* kind = FindMachineKind(type);
  if (!kind) return columns;
  auto add = [&](const ColumnInfo& info, std::string name) {
    Column c;
    c.name = std::move(name);
    c.index = static_cast<int>(columns.size());
    c.kind = info.kind;
    c.units = info.units;
    c.names = info.names;
    c.firstNaturalByte = info.firstNaturalByte;
    c.note = info.note;
    c.noteOctave = kind->noteNameOctave;
    c.wave = info.wave;
    c.info = &info;
    columns.push_back(std::move(c));
  };
  for (const ColumnInfo& info : kind->columns) add(info, info.name);
  for (int t = 0; t < trackCount; ++t)
    for (const ColumnInfo& info : kind->trackColumns) add(info, TrackName(info.name, t));
  return columns;
}

// Linear search returning the first column whose name matches exactly; the pointer refers into
// `columns` and stays valid only while that vector is unchanged.
const Column* FindColumn(const std::vector<Column>& columns, std::string_view name) {
  std::string wanted(name);
  // "note.0" is "note": the first track carries no suffix.
  if (wanted.size() > 2 && wanted.compare(wanted.size() - 2, 2, ".0") == 0) wanted.resize(wanted.size() - 2);
  for (const Column& c : columns)
    if (c.name == wanted) return &c;
  return nullptr;
}

// Compares against each kind's name in MachineKinds order and returns the type of the first match.
std::optional<uint8_t> KindFromKeyword(std::string_view keyword) {
  for (const MachineKind* kind : MachineKinds())
    if (keyword == kind->name) return kind->type;
  return std::nullopt;
}

bool HoldsWaves(uint8_t type) {
  const MachineKind* kind = FindMachineKind(type);
  return kind && kind->block;
}

// True when any shared or per-track column of the kind is raw; false for a type with no kind.
bool HasRawCells(uint8_t type) {
  const MachineKind* kind = FindMachineKind(type);
  if (!kind) return false;
  for (const auto columns : {kind->columns, kind->trackColumns})
    for (const ColumnInfo& c : columns)
      if (c.kind == CellKind::kRaw) return true;
  return false;
}

// Joins the passing kinds as "a x or a y"; an empty string when none passes.
std::string KindsWith(bool (*has)(uint8_t type)) {
  std::string names;
  for (const MachineKind* kind : MachineKinds()) {
    if (!has(kind->type)) continue;
    names += names.empty() ? "a " : " or a ";
    names += kind->name;
  }
  return names;
}

// --- Notes ------------------------------------------------------------------------

namespace {
// Indexed by the semitone nibble less one.
const char* const kNoteLetters[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
}

// A note byte holds the octave in its high nibble and the semitone, 1 for C to 12 for B, in its
// low one. 0x4A with octave 0 is A-4, and with octave -1 it is A-3. Byte 0 and low nibbles 0 or 13
// to 15 give an empty name.
std::string NoteName(uint8_t note, int octave) {
  if (note == 255) return "off";
  const int semitone = note & 15;
  const int named = (note >> 4) + octave;
  if (semitone < 1 || semitone > 12 || named < 0) return "";
  return kNoteLetters[semitone - 1] + std::to_string(named);
}

// The highest name is octave nibble 15 plus the shift, and the lowest is clamped at 0 since names
// below octave 0 do not exist: octave -1 gives "C-0 to B-14".
std::string NoteRange(int octave) {
  const int lowest = std::max(0, octave);
  return "C-" + std::to_string(lowest) + " to B-" + std::to_string(15 + octave);
}

int NoteOctaveOf(uint8_t type) {
  const MachineKind* kind = FindMachineKind(type);
  return kind ? kind->noteNameOctave : 0;
}

// The inverse of NoteName: the octave written, less the shift, becomes the high nibble. "Db4" with
// shift 0 is D's 3 less one, so 0x42; "C-5" with shift 1 is 0x41.
std::optional<uint8_t> ParseNoteName(std::string_view text, int octaveShift) {
  if (text.size() < 3 || text.size() > 4) return std::nullopt;
  static constexpr int kNatural[7] = {10, 12, 1, 3, 5, 6, 8};  // A..G as semitones 1..12
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (letter < 'A' || letter > 'G') return std::nullopt;
  int semitone = kNatural[letter - 'A'];
  // Only the black keys have two names: no E#, B#, Fb or Cb.
  if (text[1] == '#') {
    if (letter == 'E' || letter == 'B') return std::nullopt;
    ++semitone;
  } else if (text[1] == 'b') {
    if (letter == 'F' || letter == 'C') return std::nullopt;
    --semitone;
  } else if (text[1] != '-') {
    return std::nullopt;
  }
  const std::string_view digits = text.substr(2);
  // "C-04" is refused, while a lone "0" is octave 0.
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  int octave = 0;
  for (char d : digits) {
    if (!std::isdigit(static_cast<unsigned char>(d))) return std::nullopt;
    octave = octave * 10 + (d - '0');
    if (octave > 99) return std::nullopt;
  }
  const int nibble = octave - octaveShift;
  if (nibble < 0 || nibble > 15) return std::nullopt;
  return static_cast<uint8_t>(nibble << 4 | semitone);
}

// Counts semitones from octave 0's C, moves them, and splits the count back. 0x4A moved by +5 is
// 12*4+9+5 = 62, which is octave 5 and semitone 62%12+1 = 3, so 0x53: D, five semitones above A. 0
// (empty) and 255 (off) have no note to move.
std::optional<uint8_t> TransposeNote(uint8_t note, int semitones) {
  const int semitone = note & 15;
  if (note == 0 || note == 255 || semitone < 1 || semitone > 12) return std::nullopt;
  const int n = 12 * (note >> 4) + (semitone - 1) + semitones;
  if (n < 0 || n >= 16 * 12) return std::nullopt;
  return static_cast<uint8_t>((n / 12) << 4 | (n % 12 + 1));
}

// --- Values -------------------------------------------------------------------------

namespace {

// Accepts only an optional sign followed by one or more digits, so "12.5" and "3kHz" fall through
// to SplitNumber. A digit run too long for a long saturates in strtol and then fails the caller's
// byte check.
bool ParseInteger(std::string_view text, long& value) {
  if (text.empty()) return false;
  size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
  value = std::strtol(std::string(text).c_str(), nullptr, 10);
  return true;
}

// Splits "12.5kHz" into 12.5 and "kHz".
bool SplitNumber(std::string_view text, double& number, std::string& suffix) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t digits = i;
  while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
  if (i == digits) return false;
  const std::string numberText(text.substr(0, i));
  char* end = nullptr;
  number = std::strtod(numberText.c_str(), &end);
  // strtod must consume every digit and dot taken, so "1.2.3Hz" and a lone "." are refused.
  if (end != numberText.c_str() + numberText.size()) return false;
  suffix = std::string(text.substr(i));
  return true;
}

// Fixed-point text with `decimals` places; a small negative value that rounds to "-0" at zero
// decimals becomes "0".
std::string FormatNumber(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  std::string s = text;
  if (s == "-0") s = "0";
  return s;
}

// A number in a column's unit as a song writes it: a second and longer in
// seconds (25.4s, not 25400ms), a kilohertz and more in kHz where that is
// no longer (2kHz, 1200Hz), semitones up with their sign; with as many
// decimals as `step` needs.
std::string UnitText(double v, const std::string& suffix, double step) {
  // As many decimals as the step has, less the zeros the value ends in.
  auto number = [](double v, double step) {
    // A step of 0.5 needs one decimal and 0.01 two; the count stops at 6. Trailing zeros are then
    // cut, so 25.40 becomes 25.4.
    int decimals = 0;
    while (decimals < 6 &&
           std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-9)
      ++decimals;
    std::string s = FormatNumber(v, decimals);
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    return s == "-0" ? std::string("0") : s;
  };
  // Milliseconds from 1000 on are written in seconds, with the step scaled alike: 25400 at step 10
  // becomes 25.4 at step 0.01, giving "25.4s".
  if (suffix == "ms" && std::fabs(v) >= 1000) return number(v / 1000, step / 1000) + "s";
  const std::string plain = number(v, step) + suffix;
  // 2000 at step 1000 gives "2kHz", shorter than "2000Hz", so the kilohertz form is used.
  if (suffix == "Hz" && std::fabs(v) >= 1000) {
    const std::string kilo = number(v / 1000, step / 1000) + "kHz";
    if (kilo.size() <= plain.size()) return kilo;
  }
  if (suffix == "st" && v > 0) return "+" + plain;
  return plain;
}

// Tries every byte from the column's first natural byte to 255 and keeps the one whose unit value
// lies nearest. Because a later byte also wins a tie within `tie`, a value halfway between two
// bytes goes to the higher one.
std::optional<uint8_t> NearestByte(const Column& column, const Unit& unit, double value, const UnitContext& context,
                                   std::string_view text, std::string& error) {
  const int lo = column.firstNaturalByte, hi = 255;
  int best = lo;
  double bestDistance = std::numeric_limits<double>::infinity();
  // A value halfway between two bytes rounds up, as 50% rounds to 128.
  const double tie = 1e-9 * std::max(1.0, std::fabs(value));
  for (int b = lo; b <= hi; ++b) {
    const double d = std::fabs(unit.value(b, context) - value);
    if (d <= bestDistance + tie) best = b, bestDistance = std::min(d, bestDistance);
  }
  // A value belongs to the byte it rounds to; past either end by more than
  // half a step it belongs to none.
  const double first = unit.value(lo, context), last = unit.value(hi, context);
  const double lowEnd = std::fabs(unit.value(lo + 1, context) - first) / 2;
  const double highEnd = std::fabs(last - unit.value(hi - 1, context)) / 2;
  const double tolerance = 1e-9 * std::max(std::fabs(first), std::fabs(last));
  // A value is out of range only when it lies more than half an end step beyond the lowest or
  // highest value the bytes reach, with a small relative tolerance; inside that margin it goes to
  // the end byte.
  if (value < std::min(first, last) - lowEnd - tolerance || value > std::max(first, last) + highEnd + tolerance) {
    // For a parameter, the range shown stops at byte 254, the highest a row may set.
    const double top = column.kind == CellKind::kParameter ? unit.value(254, context) : last;
    error = std::string(column.name) + ": " + std::string(text) + " is out of range (" + FormatNumber(first, 2) +
            unit.suffix + " to " + FormatNumber(top, 2) + unit.suffix + ")";
    return std::nullopt;
  }
  // A value inside the range may still round to 255, which a parameter row cannot set.
  if (best == 255 && column.kind == CellKind::kParameter) {
    error = std::string(column.name) + ": " + std::string(text) +
            " needs byte 255, which means 'no change' in a parameter column; the most a row can set is 254 (" +
            FormatNumber(unit.value(254, context), 2) + unit.suffix + ")";
    return std::nullopt;
  }
  return static_cast<uint8_t>(best);
}

}  // namespace

std::optional<uint8_t> ParseCellValue(const Column& column, std::string_view text, const UnitContext& context,
                                      const WaveNames* waves, std::string& error) {
  const bool noteColumn = column.note;
  if (noteColumn) {
    if (text == "off") return 255;
    if (auto note = ParseNoteName(text, column.noteOctave)) return note;
  } else {
    for (size_t b = 0; b < column.names.size(); ++b)
      if (text == column.names[b]) return static_cast<uint8_t>(b);
  }
  // Wave names are tried after note and enumerated names, so an enumerated name wins over an equal
  // wave name.
  if (column.wave && waves)
    for (const auto& [name, slot] : *waves)
      if (text == name) return static_cast<uint8_t>(slot);
  long raw = 0;
  // A plain integer is a raw byte, so "0" in a note column is the empty cell.
  if (ParseInteger(text, raw)) {
    // A signed integer such as "+3" is refused here; "+3st" has a suffix and is read through
    // SplitNumber below.
    if (text[0] == '+' || text[0] == '-') {
      error = std::string(column.name) + ": " + std::string(text) + " needs a unit (a raw byte has no sign)";
      return std::nullopt;
    }
    if (raw > 255) {
      error = std::string(column.name) + ": " + std::string(text) + " is not a byte (0 to 255)";
      return std::nullopt;
    }
    if (raw == 255 && column.kind == CellKind::kParameter) {
      error = std::string(column.name) +
              ": 255 means 'no change' in a parameter column; leave the cell empty, or set at most 254";
      return std::nullopt;
    }
    return static_cast<uint8_t>(raw);
  }
  double number = 0;
  std::string suffix;
  if (SplitNumber(text, number, suffix) && !suffix.empty()) {
    double scale = 1;
    // kHz and s are read as Hz and ms scaled by 1000, so "2.5kHz" looks for the Hz unit with the
    // value 2500.
    if (suffix == "kHz") suffix = "Hz", scale = 1000;
    if (suffix == "s") suffix = "ms", scale = 1000;
    for (const Unit& unit : column.units)
      if (suffix == unit.suffix) return NearestByte(column, unit, number * scale, context, text, error);
  }
  std::string expected;
  for (const Unit& unit : column.units) expected += std::string(expected.empty() ? "" : ", ") + unit.suffix;
  error = std::string(column.name) + ": cannot read '" + std::string(text) + "'";
  if (noteColumn) {
    error +=
        " as a note: write a letter A to G, then '-', '#' (C# D# F# G# A#) or 'b' (Db Eb Gb Ab Bb), then an "
        "octave, as in C-4, C#4 or Db4 (" +
        NoteRange(column.noteOctave) + "); or off, or a byte";
    // Reached only when the name failed under the kind's octave shift. If the name parses with
    // shift 0, it exists in the unshifted naming, and the message points to that option.
    if (column.noteOctave != 0 && (text.size() == 3 || text.size() == 4) && ParseNoteName(text, 0))
      error += "; a song written when A-4 was the byte 0x4A keeps that naming with 'notes legacy'";
  } else if (!column.names.empty()) {
    error += DidYouMean(text, std::vector<std::string>(column.names.begin(), column.names.end()));
    error += " (a byte or one of";
    for (const char* n : column.names) error += std::string(" ") + n;
    error += ")";
  } else if (!expected.empty()) {
    error += " (a byte, or a number in " + expected + ")";
  } else {
    if (column.wave && waves) {
      std::vector<std::string> names;
      for (const auto& [name, slot] : *waves) names.push_back(name);
      error += DidYouMean(text, names);
    }
    error += column.wave ? " (a wave name or a byte)" : " (a byte)";
  }
  return std::nullopt;
}

std::string FormatCellValue(const Column& column, uint8_t byte, const UnitContext& context, bool natural,
                            const WaveNames* waves, bool roundest) {
  if (column.note) {
    const std::string name = NoteName(byte, column.noteOctave);
    return name.empty() ? std::to_string(byte) : name;
  }
  // Without natural units, every cell outside a note column is written as its decimal byte.
  if (!natural) return std::to_string(byte);
  if (byte < column.names.size()) return column.names[byte];
  if (column.wave && waves)
    for (const auto& [name, slot] : *waves)
      if (slot == byte) return name;
  // Bytes below firstNaturalByte have no unit value and fall through to the decimal byte.
  if (!column.units.empty() && byte >= column.firstNaturalByte) {
    const Unit& unit = column.units[0];
    const double v = unit.value(byte, context);
    const std::string suffix = unit.suffix;
    if (!roundest) {
      // A second and longer reads best in seconds: 25.4s, not 25400ms.
      const bool seconds = suffix == "ms" && std::fabs(v) >= 1000;
      // Decimal counts from 0 to 6 are tried in turn, and the first text that reads back to the
      // same byte is used; if none does, the decimal byte is written.
      for (int decimals = 0; decimals <= 6; ++decimals) {
        std::string text = seconds ? FormatNumber(v / 1000, decimals) + "s" : FormatNumber(v, decimals);
        if (suffix == "st" && v > 0) text = "+" + text;
        if (!seconds) text += suffix;
        std::string error;
        const auto back = ParseCellValue(column, text, context, waves, error);
        if (back && *back == byte) return text;
      }
      return std::to_string(byte);
    }
    // Every byte stands for a range of written values: the roundest of them
    // is most likely what was written (400Hz, not the 392Hz the byte
    // plays). Steps of 1, 5 and 10 times a power of ten, coarsest first;
    // at each, the multiples nearest the byte's own value.
    const double magnitude = std::pow(10.0, std::ceil(std::log10(std::max(std::fabs(v), 1e-6))) + 1);
    for (double power = magnitude; power >= 1e-6; power /= 10) {
      for (const double step : {power, power / 2}) {
        const double nearest = std::round(v / step);
        // The multiples on either side are tried too, since the nearest one may round to a
        // neighbouring byte.
        for (const double multiple : {nearest, nearest - 1, nearest + 1}) {
          // A multiple that rounds to -0 is written as 0.0, so "-0" is never produced.
          const std::string text = UnitText(multiple == 0 ? 0.0 : multiple * step, suffix, step);
          std::string error;
          const auto back = ParseCellValue(column, text, context, waves, error);
          if (back && *back == byte) return text;
        }
      }
    }
  }
  // A byte with no name, no wave and no unit text that round-trips is written as its decimal
  // value.
  return std::to_string(byte);
}

}  // namespace zeb::song
