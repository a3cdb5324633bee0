// zeb columns: every machine kind's pattern columns as the song language
// names them, read from the kinds' own tables: what each does, its units and
// range, how bytes map to the units, its default, and its names.
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "engine/machine_kind.h"
#include "engine/module_format.h"
#include "songs/language/columns.h"

namespace zeb::cli {

namespace {

using song::Column;

// Renders a byte in the column's own units through FormatCellValue, using a default UnitContext.
std::string Natural(const Column& c, int byte) {
  return song::FormatCellValue(c, static_cast<uint8_t>(byte), UnitContext{}, true);
}

// The top byte a row can set: 255 means no change in a parameter column.
int TopByte(const Column& c) { return c.kind == CellKind::kParameter ? 254 : 255; }

// Prints, in order: the name, the meaning, then either the note range or the names list, where the
// b-th name stands for byte b. Next comes either a unit range with sample points or, for non-note
// columns without units, the plain byte range. The default comes last.
void PrintColumn(const MachineKind& kind, const Column& c, const std::string& trackNote) {
  std::printf("  %s%s\n", c.name.c_str(), trackNote.c_str());
  std::printf("      %s\n", c.info->meaning);
  const int top = TopByte(c);
  if (c.note) {
    std::printf("      notes %s (C-4, C#4, Db4), off for a note-off, or a byte\n", song::NoteRange(c.noteOctave).c_str());
    if (kind.notePitch) std::printf("      %s\n", kind.notePitch);
  } else if (!c.names.empty()) {
    std::string names;
    for (size_t b = 0; b < c.names.size(); ++b)
      names += (b ? ", " : "") + std::string(c.names[b]) + " = " + std::to_string(b);
    std::printf("      names: %s\n", names.c_str());
  }
  if (!c.units.empty()) {
    std::string suffixes;
    for (const ColumnUnit& u : c.units) suffixes += (suffixes.empty() ? "" : ", ") + std::string(u.suffix);
    const int first = c.firstNaturalByte;
    std::printf("      %s to %s, written in %s\n", Natural(c, first).c_str(), Natural(c, top).c_str(),
                suffixes.c_str());
    // The mapping at five points: the kinds' own conversion, as the machine decodes.
    std::string points;
    for (int k = 0; k <= 4; ++k) {
      // Five evenly spaced bytes, using integer division. For example, first 0 and top 254 give 0,
      // 63, 127, 190 and 254.
      const int byte = first + (top - first) * k / 4;
      points += (k ? ", " : "") + std::to_string(byte) + " = " + Natural(c, byte);
    }
    std::printf("      bytes %s\n", points.c_str());
  } else if (!c.note) {
    std::printf("      bytes 0 to %d%s\n", top, c.wave ? ", or a wave's name" : "");
  }
  if (c.kind == CellKind::kParameter) std::printf("      an empty cell (255) leaves the value unchanged\n");
  // A negative defaultByte means the column has no default of its own. Parameter columns outside
  // the master are then reported at byte 0.
  if (c.info->defaultByte >= 0)
    std::printf("      default: %s (byte %d)\n", Natural(c, c.info->defaultByte).c_str(), c.info->defaultByte);
  else if (kind.type != kMaster && c.kind == CellKind::kParameter)
    std::printf("      default: %s (byte 0, where the machine starts; a song that never sets it writes nothing)\n",
                Natural(c, 0).c_str());
}

void PrintKind(const MachineKind& kind) {
  std::printf("%s (type %d): %s\n", kind.name, kind.type, kind.summary);
  // One track's columns stand for all: "wave.1" is track 1's wave.
  const std::vector<Column> columns = song::ColumnsOf(kind.type, kind.trackColumns.empty() ? 0 : 1);
  for (const Column& c : columns)
    PrintColumn(kind, c,
                c.index >= static_cast<int>(kind.columns.size())
                    ? "  (per track: " + c.name + ", " + c.name + ".1, ...)"
                    : std::string());
  for (const KindPreset& preset : kind.presets)
    std::printf("  preset '%s' (written '%s NAME %s'): %s\n      sets %s\n", preset.name, kind.name, preset.name,
                preset.meaning, preset.cells);
  if (kind.type != kMaster) std::printf("  guide: docs/%s.md\n", kind.name);
  std::printf("\n");
}

// An empty kind prints every kind. An unknown keyword fails with kUsage and lists the known kinds.
// A known keyword's type is passed to FindMachineKind, whose result is dereferenced.
int Columns(const std::string& wanted) {
  if (!wanted.empty()) {
    const auto type = song::KindFromKeyword(wanted);
    if (!type) {
      std::string kinds;
      for (const MachineKind* kind : MachineKinds()) kinds += std::string(kinds.empty() ? "" : ", ") + kind->name;
      return Fail("columns", kUsage, "no machine kind '" + wanted + "' (kinds: " + kinds + ")");
    }
    PrintKind(*FindMachineKind(*type));
    return kSuccess;
  }
  for (const MachineKind* kind : MachineKinds()) PrintKind(*kind);
  return kSuccess;
}

}  // namespace

void AddColumnsCommand(CLI::App& app, int& exitCode) {
  // Stays empty when no kind is given, which makes Columns print all kinds.
  auto kind = std::make_shared<std::string>();
  CLI::App* columns = app.add_subcommand("columns", "List the pattern columns of every machine kind, or of one");
  columns->add_option("kind", *kind, "Machine kind: master, synth, drums, sampler, delay, ...");
  columns->footer(
      "Values are written as bytes or in the units shown (Hz, kHz, ms, s, %, st, ...); a column a\n"
      "song never sets starts at its default. 'defaults off' in a machine keeps the machine's own start.");
  columns->callback([kind, &exitCode] { exitCode = Columns(*kind); });
}

}  // namespace zeb::cli
