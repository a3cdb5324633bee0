// The song as the parser reads it and the builder turns into a module: the
// statements of each machine, gathered but not yet checked against the
// columns, the sections or one another.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/machine_kind.h"
#include "engine/module_format.h"
#include "songs/language/lexer.h"

namespace zeb::song {

struct Cell {
  int64_t row;
  std::string name;   // column name
  std::string value;  // as written
  Where at;
};

struct PatternDef {
  std::string name;
  int64_t length = 0;
  Where at;
  std::vector<Token> columns;  // the grid's column names
  const Line* columnsLine = nullptr;
  std::vector<Cell> cells;
  int64_t lastRow = -1;
};

struct Placement {
  std::string position;  // as written
  std::string pattern;
  int transpose = 0;
  int64_t repeat = 1;
  Where at;
};

struct Ramp {
  std::string name, from, to, start, end;
  int64_t every = 1;
  Where at;
};

struct WaveDef {
  int64_t slot = 0;
  std::string name;
  std::string kind;  // file, gsm, recipe
  std::vector<Token> arguments;
  std::vector<const Line*> body;  // data, tone and noise lines
  Where at;
};

struct MachineDef {
  uint8_t type = kMaster;
  std::string name;
  Where at;
  const KindPreset* preset = nullptr;  // the word after its name ("reverb hall send")
  Where presetAt;
  std::optional<int64_t> first, last, tracks, rows;
  std::vector<Cell> writes;  // set and at
  std::vector<Cell> fills;   // fill, row unused
  std::vector<Ramp> ramps;
  std::vector<PatternDef> patterns;
  std::map<std::string, size_t> patternIndex;  // by name: a song may hold many
  std::vector<Placement> placements;
  std::vector<WaveDef> waves;
  // Whether the columns the song never sets get the language's defaults in
  // the first row ('defaults off' leaves them as the machine starts them).
  bool defaults = true;
};

struct ConnectionDef {
  std::string source, destination, gain;
  Where at, destinationAt, gainAt;
};

struct SongDef {
  std::array<uint8_t, kMagicSize> magic = kModuleMagic;
  uint8_t tempo = 170, ticksPerBeat = 4;
  Where tempoAt;  // the tempo line, when there is one
  // 'notes legacy': every kind's note names are its bytes' octaves, as
  // songs were written before names followed scientific pitch.
  bool legacyNotes = false;
  std::optional<int32_t> length;
  bool lengthLine = false;  // a 'length' line was written, even one that was refused
  std::map<std::string, int64_t> sections;
  std::map<std::string, Where> sectionAt;
  std::vector<std::pair<std::string, Where>> order;
  std::vector<ConnectionDef> connections;
  std::vector<MachineDef> machines;
  // Names whose definitions had errors: the builder still runs to find the
  // song's other errors, and says nothing more of what uses these.
  std::set<std::string> broken;
  // Set when the song is reduced to one pattern of this machine (audition.h):
  // the other machines are silent on purpose, and only what concerns this
  // one is warned of.
  std::optional<std::string> auditioned;
};

}  // namespace zeb::song
