#include "songs/language/compiler.h"

#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "engine/module_format.h"
#include "engine/module_writer.h"
#include "engine/validate.h"
#include "machines/sampler/wave_block.h"
#include "songs/language/columns.h"
#include "songs/language/wave_sources.h"

namespace zeb::song {

std::string Diagnostic::Describe() const {
  std::string where = file;
  if (line > 0) where += ":" + std::to_string(line) + ":" + std::to_string(column);
  return where + ": " + message;
}

std::string SongFilePath(const std::string& path) {
  struct stat info{};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return path + (path.empty() || path.back() == '/' ? "" : "/") + "main.song";
  return path;
}

namespace {

// --- Lines and tokens -----------------------------------------------------------

struct Token {
  std::string text;
  int column = 0;       // 1-based
  bool quoted = false;  // written in double quotes
};

struct Line {
  int number = 0;
  std::vector<Token> tokens;
};

// Splits a line into tokens at blanks and commas. A '#' that starts a token
// starts a comment; inside a token it is a sharp (C#4).
std::vector<Token> Tokenize(const std::string& text, std::string& error, int& errorColumn) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '#') break;
    if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
      ++i;
      continue;
    }
    Token t;
    t.column = static_cast<int>(i) + 1;
    if (c == '"') {
      const size_t close = text.find('"', i + 1);
      if (close == std::string::npos) {
        error = "a quoted name is not closed";
        errorColumn = t.column;
        return {};
      }
      t.text = text.substr(i + 1, close - i - 1);
      t.quoted = true;
      i = close + 1;
    } else {
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != ',')
        t.text += text[i++];
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

bool IsName(std::string_view s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

bool ParseInt(std::string_view s, int64_t& value) {
  if (s.empty()) return false;
  size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
  if (i == s.size() || s.size() - i > 12) return false;
  for (size_t k = i; k < s.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
  value = std::strtoll(std::string(s).c_str(), nullptr, 10);
  return true;
}

// "a..b" into a and b.
bool SplitRange(std::string_view s, std::string_view& a, std::string_view& b) {
  const size_t dots = s.find("..");
  if (dots == std::string_view::npos || dots == 0 || dots + 2 >= s.size()) return false;
  a = s.substr(0, dots);
  b = s.substr(dots + 2);
  return true;
}

// "name=value" into its halves.
bool SplitAssignment(std::string_view s, std::string_view& name, std::string_view& value) {
  const size_t eq = s.find('=');
  if (eq == std::string_view::npos || eq == 0 || eq + 1 >= s.size()) return false;
  name = s.substr(0, eq);
  value = s.substr(eq + 1);
  return true;
}

// --- What the first pass collects ------------------------------------------------

struct Where {
  const Line* line = nullptr;
  int column = 1;
};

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
  std::optional<int64_t> first, last, tracks, rows;
  std::vector<Cell> writes;            // set and at
  std::vector<Cell> fills;             // fill, row unused
  std::vector<Ramp> ramps;
  std::vector<PatternDef> patterns;
  std::vector<Placement> placements;
  std::vector<WaveDef> waves;
};

struct ConnectionDef {
  std::string source, destination, gain;
  Where at;
};

const std::set<std::string> kMachineWords = {"window", "tracks", "rows", "fill", "wave", "set", "at",
                                             "ramp", "pattern", "play", "data", "tone", "noise", "columns"};

class Compiler {
 public:
  Compiler(const std::string& file, const std::string& folder) : file_(file), folder_(folder) {}

  CompileResult Run(std::string_view text) {
    ReadLines(text);
    for (const Line& line : lines_) Statement(line);
    if (result_.errors.empty()) Build();
    if (!result_.errors.empty()) result_.module.clear();
    result_.sections = sections_;
    return std::move(result_);
  }

 private:
  // --- Diagnostics ---

  void Error(const Line* line, int column, std::string message) {
    result_.errors.push_back({file_, line ? line->number : 0, line ? column : 0, std::move(message)});
  }
  void Error(const Where& at, std::string message) { Error(at.line, at.column, std::move(message)); }
  void Error(const Line& line, const Token& token, std::string message) { Error(&line, token.column, std::move(message)); }
  void Warning(const Where& at, std::string message) {
    result_.warnings.push_back({file_, at.line ? at.line->number : 0, at.line ? at.column : 0, std::move(message)});
  }

  void ReadLines(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
      ++number;
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      Line line;
      line.number = number;
      std::string error;
      int column = 0;
      line.tokens = Tokenize(raw, error, column);
      if (!error.empty()) {
        Error(&line, column, error);
        continue;
      }
      if (!line.tokens.empty()) lines_.push_back(std::move(line));
    }
  }

  // --- First pass: statements ---

  bool Expect(const Line& line, size_t minimum, size_t maximum, const char* usage) {
    const size_t n = line.tokens.size();
    if (n >= minimum && n <= maximum) return true;
    Error(line, line.tokens[0], std::string("expected: ") + usage);
    return false;
  }

  std::optional<int64_t> Integer(const Line& line, const Token& t, int64_t lo, int64_t hi, const char* what) {
    int64_t v = 0;
    if (!ParseInt(t.text, v) || v < lo || v > hi) {
      Error(line, t, std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not '" + t.text + "'");
      return std::nullopt;
    }
    return v;
  }

  MachineDef* Current(const Line& line, const char* what) {
    if (machines_.empty()) {
      Error(line, line.tokens[0], std::string(what) + " belongs to a machine; declare one first (e.g. 'synth lead')");
      return nullptr;
    }
    return &machines_.back();
  }

  void Statement(const Line& line) {
    const std::string& word = line.tokens[0].text;
    const bool rowLine = !line.tokens[0].quoted && !word.empty() && std::isdigit(static_cast<unsigned char>(word[0]));
    if (line.tokens.size() >= 2 && line.tokens[1].text == "->") return ConnectionStatement(line);
    if (pattern_ && !rowLine && !IsKeyword(word))
      return Error(line, line.tokens[0], "a row of pattern '" + pattern_->name + "' starts with its row number");
    if (!rowLine && word != "columns") pattern_ = nullptr;
    if (word != "data" && word != "tone" && word != "noise") wave_ = nullptr;
    if (rowLine) return RowStatement(line);
    if (auto type = KindFromKeyword(word)) return MachineStatement(line, *type);
    if (word == "tempo") {
      if (Expect(line, 2, 2, "tempo BEATS_PER_MINUTE"))
        if (auto v = Integer(line, line.tokens[1], 1, 255, "tempo")) tempo_ = static_cast<uint8_t>(*v);
    } else if (word == "ticksPerBeat") {
      if (Expect(line, 2, 2, "ticksPerBeat N"))
        if (auto v = Integer(line, line.tokens[1], 1, 255, "ticksPerBeat")) ticksPerBeat_ = static_cast<uint8_t>(*v);
    } else if (word == "length") {
      if (Expect(line, 2, 2, "length TICKS"))
        if (auto v = Integer(line, line.tokens[1], INT32_MIN, INT32_MAX, "length")) length_ = static_cast<int32_t>(*v);
    } else if (word == "magic") {
      if (Expect(line, 5, 5, "magic BYTE BYTE BYTE BYTE"))
        for (int i = 0; i < 4; ++i)
          if (auto v = Integer(line, line.tokens[1 + i], 0, 255, "a magic byte")) magic_[i] = static_cast<uint8_t>(*v);
    } else if (word == "order") {
      for (size_t i = 1; i < line.tokens.size(); ++i) order_.push_back({line.tokens[i].text, {&line, line.tokens[i].column}});
    } else if (word == "section") {
      if (!Expect(line, 3, 3, "section NAME TICK")) return;
      const Token& name = line.tokens[1];
      if (!IsName(name.text)) return Error(line, name, "'" + name.text + "' is not a name");
      if (sections_.count(name.text)) return Error(line, name, "section '" + name.text + "' is defined twice");
      int64_t tick = 0;
      if (!ParseInt(line.tokens[2].text, tick)) return Error(line, line.tokens[2], "a section starts at a tick number");
      sections_[name.text] = tick;
    } else {
      MachineStatementInBlock(line);
    }
  }

  void ConnectionStatement(const Line& line) {
    if (!Expect(line, 3, 4, "SOURCE -> DESTINATION [GAIN]")) return;
    ConnectionDef c{line.tokens[0].text, line.tokens[2].text, line.tokens.size() == 4 ? line.tokens[3].text : "255",
                    {&line, line.tokens[0].column}};
    connections_.push_back(c);
  }

  void MachineStatement(const Line& line, uint8_t type) {
    MachineDef m;
    m.type = type;
    m.at = {&line, line.tokens[0].column};
    if (type == kMaster) {
      if (!Expect(line, 1, 2, "master [NAME]")) return;
      m.name = line.tokens.size() == 2 ? line.tokens[1].text : "master";
      if (!machines_.empty()) return Error(line, line.tokens[0], "the master must be the first machine");
    } else {
      if (!Expect(line, 2, 2, "KIND NAME, e.g. 'synth lead'")) return;
      m.name = line.tokens[1].text;
      if (machines_.empty()) {
        // A song that declares no master gets one without rows.
        MachineDef master;
        master.name = "master";
        master.rows = 0;
        machines_.push_back(master);
      }
    }
    if (!IsName(m.name)) return Error(line, line.tokens.back(), "'" + m.name + "' is not a name");
    for (const MachineDef& other : machines_)
      if (other.name == m.name) return Error(line, line.tokens.back(), "a machine named '" + m.name + "' exists already");
    if (machines_.size() >= 255) return Error(line, line.tokens[0], "a module holds at most 255 machines");
    machines_.push_back(std::move(m));
  }

  static bool IsKeyword(const std::string& word) {
    static const std::set<std::string> kGlobalWords = {"tempo", "ticksPerBeat", "length", "magic", "order", "section"};
    return kMachineWords.count(word) || kGlobalWords.count(word) || KindFromKeyword(word).has_value();
  }

  void MachineStatementInBlock(const Line& line) {
    const std::string& word = line.tokens[0].text;
    if (!kMachineWords.count(word)) return Error(line, line.tokens[0], "unknown statement '" + word + "'");
    if (word == "columns") {
      if (!pattern_) return Error(line, line.tokens[0], "'columns' belongs right after a 'pattern' line");
      if (!pattern_->cells.empty()) return Error(line, line.tokens[0], "'columns' comes before the pattern's rows");
      pattern_->columns.assign(line.tokens.begin() + 1, line.tokens.end());
      return;
    }
    if (word == "data" || word == "tone" || word == "noise") {
      if (!wave_) return Error(line, line.tokens[0], "'" + word + "' belongs to a 'wave' line above it");
      wave_->body.push_back(&line);
      return;
    }
    MachineDef* m = Current(line, word.c_str());
    if (!m) return;
    if (word == "window") {
      std::string_view a, b;
      if (!Expect(line, 2, 2, "window FIRST..LAST")) return;
      if (!SplitRange(line.tokens[1].text, a, b)) return Error(line, line.tokens[1], "expected FIRST..LAST, e.g. 0..2688");
      int64_t first = 0, last = 0;
      if (!ParseInt(a, first) || !ParseInt(b, last) || first < 0 || last < 0 || first > 65535 || last > 65535)
        return Error(line, line.tokens[1], "window ticks are whole numbers from 0 to 65535");
      m->first = first;
      m->last = last;
    } else if (word == "tracks") {
      if (Expect(line, 2, 2, "tracks N")) m->tracks = Integer(line, line.tokens[1], 0, 255, "tracks");
    } else if (word == "rows") {
      if (Expect(line, 2, 2, "rows N")) m->rows = Integer(line, line.tokens[1], 0, 65535, "rows");
    } else if (word == "fill") {
      if (m->type != kSampler)
        return Error(line, line.tokens[0], "only a sampler fills its empty cells; other machines leave them unchanged");
      AddCells(line, 1, 0, m->fills);
    } else if (word == "set") {
      AddCells(line, 1, 0, m->writes);
    } else if (word == "at") {
      if (!Expect(line, 3, 1000, "at TICK NAME=VALUE ...")) return;
      // The tick is resolved later: sections may follow.
      AddCells(line, 2, -1, m->writes);
    } else if (word == "ramp") {
      RampStatement(line, *m);
    } else if (word == "pattern") {
      if (!Expect(line, 3, 3, "pattern NAME ROWS")) return;
      PatternDef p;
      p.name = line.tokens[1].text;
      p.at = {&line, line.tokens[1].column};
      if (!IsName(p.name)) return Error(line, line.tokens[1], "'" + p.name + "' is not a name");
      for (const PatternDef& other : m->patterns)
        if (other.name == p.name) return Error(line, line.tokens[1], "pattern '" + p.name + "' exists already");
      auto length = Integer(line, line.tokens[2], 1, 65535, "a pattern's row count");
      if (!length) return;
      p.length = *length;
      m->patterns.push_back(std::move(p));
      pattern_ = &m->patterns.back();
    } else if (word == "play") {
      PlayStatement(line, *m);
    } else if (word == "wave") {
      WaveStatement(line, *m);
    }
  }

  // NAME=VALUE cells from token `from` on; row -1 marks an 'at' line.
  void AddCells(const Line& line, size_t from, int64_t row, std::vector<Cell>& out) {
    if (from >= line.tokens.size()) return Error(line, line.tokens[0], "expected NAME=VALUE cells");
    for (size_t i = from; i < line.tokens.size(); ++i) {
      std::string_view name, value;
      if (!SplitAssignment(line.tokens[i].text, name, value))
        return Error(line, line.tokens[i], "expected NAME=VALUE, not '" + line.tokens[i].text + "'");
      out.push_back({row, std::string(name), std::string(value), {&line, line.tokens[i].column}});
    }
  }

  void RowStatement(const Line& line) {
    if (!pattern_) return Error(line, line.tokens[0], "a row belongs to a pattern; start one with 'pattern NAME ROWS'");
    PatternDef& p = *pattern_;
    int64_t row = 0;
    if (!ParseInt(line.tokens[0].text, row) || row < 0)
      return Error(line, line.tokens[0], "a row starts with its row number");
    if (row >= p.length)
      return Error(line, line.tokens[0], "row " + std::to_string(row) + " is past the end of pattern '" + p.name +
                                              "' (" + std::to_string(p.length) + " rows)");
    if (row <= p.lastRow)
      return Error(line, line.tokens[0], "rows go in order: row " + std::to_string(row) + " comes after row " +
                                              std::to_string(p.lastRow));
    p.lastRow = row;
    size_t grid = 0;
    for (size_t i = 1; i < line.tokens.size(); ++i) {
      const Token& t = line.tokens[i];
      std::string_view name, value;
      if (SplitAssignment(t.text, name, value)) {
        p.cells.push_back({row, std::string(name), std::string(value), {&line, t.column}});
        grid = p.columns.size();  // named cells end the grid
        continue;
      }
      if (grid >= p.columns.size())
        return Error(line, t, p.columns.empty() ? "this pattern has no 'columns' line; write NAME=VALUE"
                                                : "more cells than the pattern has columns; write NAME=VALUE");
      if (t.text != ".") p.cells.push_back({row, p.columns[grid].text, t.text, {&line, t.column}});
      ++grid;
    }
  }

  void RampStatement(const Line& line, MachineDef& m) {
    // ramp NAME FROM..TO START..END [every N]
    if (!Expect(line, 4, 6, "ramp NAME FROM..TO START..END [every N]")) return;
    Ramp r;
    r.at = {&line, line.tokens[0].column};
    r.name = line.tokens[1].text;
    std::string_view a, b;
    if (!SplitRange(line.tokens[2].text, a, b)) return Error(line, line.tokens[2], "expected FROM..TO values");
    r.from = a, r.to = b;
    if (!SplitRange(line.tokens[3].text, a, b)) return Error(line, line.tokens[3], "expected START..END ticks");
    r.start = a, r.end = b;
    if (line.tokens.size() > 4) {
      if (line.tokens.size() != 6 || line.tokens[4].text != "every")
        return Error(line, line.tokens[4], "expected 'every N' at the end");
      auto every = Integer(line, line.tokens[5], 1, 65535, "every");
      if (!every) return;
      r.every = *every;
    }
    m.ramps.push_back(r);
  }

  void PlayStatement(const Line& line, MachineDef& m) {
    if (!Expect(line, 3, 100000, "play POSITION PATTERN[+N|-N][*N] ...")) return;
    bool first = true;
    for (size_t i = 2; i < line.tokens.size(); ++i) {
      const Token& t = line.tokens[i];
      Placement p;
      p.at = {&line, t.column};
      p.position = first ? line.tokens[1].text : "";
      first = false;
      std::string s = t.text;
      const size_t star = s.find('*');
      if (star != std::string::npos) {
        int64_t n = 0;
        if (!ParseInt(s.substr(star + 1), n) || n < 1)
          return Error(line, t, "a repeat count after '*' is a whole number from 1 up");
        p.repeat = n;
        s.resize(star);
      }
      const size_t sign = s.find_first_of("+-");
      if (sign != std::string::npos) {
        int64_t n = 0;
        if (!ParseInt(s.substr(sign), n) || n < -191 || n > 191)
          return Error(line, t, "a transposition is a number of semitones, e.g. +5 or -12");
        p.transpose = static_cast<int>(n);
        s.resize(sign);
      }
      if (!IsName(s)) return Error(line, t, "'" + t.text + "' is not a pattern (NAME, NAME+5, NAME*4)");
      p.pattern = s;
      m.placements.push_back(p);
    }
  }

  void WaveStatement(const Line& line, MachineDef& m) {
    if (m.type != kSampler) return Error(line, line.tokens[0], "only a sampler has waves");
    if (!Expect(line, 4, 100, "wave SLOT NAME file|gsm|recipe ...")) return;
    WaveDef w;
    w.at = {&line, line.tokens[0].column};
    auto slot = Integer(line, line.tokens[1], 0, 9, "a wave slot");
    if (!slot) return;
    w.slot = *slot;
    w.name = line.tokens[2].text;
    if (!IsName(w.name)) return Error(line, line.tokens[2], "'" + w.name + "' is not a name");
    w.kind = line.tokens[3].text;
    if (w.kind != "file" && w.kind != "gsm" && w.kind != "recipe")
      return Error(line, line.tokens[3], "a wave comes from a 'file', 'gsm' data or a 'recipe'");
    w.arguments.assign(line.tokens.begin() + 4, line.tokens.end());
    for (const WaveDef& other : m.waves) {
      if (other.slot == w.slot) return Error(line, line.tokens[1], "slot " + std::to_string(w.slot) + " holds a wave already");
      if (other.name == w.name) return Error(line, line.tokens[2], "a wave named '" + w.name + "' exists already");
    }
    m.waves.push_back(std::move(w));
    wave_ = &m.waves.back();
  }

  // --- Second pass: the module ---

  std::optional<int64_t> Position(const std::string& text, const Where& at) {
    int64_t v = 0;
    if (ParseInt(text, v)) return v;
    std::string name = text;
    int64_t offset = 0;
    const size_t sign = text.find_first_of("+-");
    if (sign != std::string::npos) {
      if (!ParseInt(text.substr(sign), offset)) {
        Error(at, "cannot read the position '" + text + "' (TICK, SECTION or SECTION+TICKS)");
        return std::nullopt;
      }
      name = text.substr(0, sign);
    }
    auto it = sections_.find(name);
    if (it == sections_.end()) {
      Error(at, "no section named '" + name + "'");
      return std::nullopt;
    }
    return it->second + offset;
  }

  struct Grid {
    std::vector<Column> columns;
    std::vector<Row> rows;
    std::vector<Where> setBy;  // row-major, who wrote each cell
    WaveNames waves;
  };

  const Column* ColumnNamed(const Grid& g, const MachineDef& m, const std::string& name, const Where& at) {
    const Column* c = FindColumn(g.columns, name);
    if (!c) {
      std::string known;
      for (const Column& col : g.columns) known += (known.empty() ? "" : " ") + col.name;
      Error(at, std::string("a ") + MachineKindName(m.type) + " has no column '" + name + "'" +
                    (known.size() < 400 ? " (columns: " + known + ")" : ""));
    }
    return c;
  }

  std::optional<uint8_t> Value(const Grid& g, const Column& c, const std::string& text, const Where& at) {
    std::string error;
    auto byte = ParseCellValue(c, text, context_, g.waves.empty() ? nullptr : &g.waves, error);
    if (!byte) Error(at, error);
    return byte;
  }

  void Write(Grid& g, const MachineDef& m, int64_t row, const Column& c, uint8_t byte, const Where& at) {
    if (row < 0 || row >= static_cast<int64_t>(g.rows.size())) {
      Error(at, "tick " + std::to_string(row) + " is outside the rows of '" + m.name + "' (0 to " +
                    std::to_string(static_cast<int64_t>(g.rows.size()) - 1) + ")");
      return;
    }
    Where& owner = g.setBy[static_cast<size_t>(row) * g.columns.size() + c.index];
    if (owner.line) {
      Error(at, c.name + " at tick " + std::to_string(row) + " of '" + m.name + "' is set twice; first at line " +
                    std::to_string(owner.line->number));
      return;
    }
    owner = at;
    g.rows[static_cast<size_t>(row)][c.index] = byte;
  }

  void Build() {
    context_.ticksPerBeat = ticksPerBeat_;
    context_.framesPerTick = SamplesPerTick(ticksPerBeat_, tempo_);
    if (!length_) return Error(nullptr, 0, "the song has no 'length' line (its length in ticks)");
    if (machines_.empty()) {
      MachineDef master;
      master.name = "master";
      master.rows = 0;
      machines_.push_back(master);
    }
    ModuleSpec design;
    design.magic = magic_;
    design.beatsPerMinute = tempo_;
    design.ticksPerBeat = ticksPerBeat_;
    design.songLength = *length_;
    for (const MachineDef& m : machines_) design.machines.push_back(BuildMachine(m));
    BuildConnections(design);
    BuildOrder(design);
    if (!result_.errors.empty()) return;
    try {
      result_.module = WriteModule(design);
    } catch (const ModuleWriteError& e) {
      return Error(nullptr, 0, e.what());
    }
    const ValidationReport report = ValidateModule(result_.module);
    for (const ModuleProblem& p : report.problems)
      Error(nullptr, 0, "the module would not be valid: " + p.Describe(result_.module));
  }

  MachineSpec BuildMachine(const MachineDef& m) {
    MachineSpec design;
    design.type = m.type;
    design.firstActiveTick = static_cast<uint16_t>(m.first.value_or(0));
    design.lastActiveTick = static_cast<uint16_t>(m.last.value_or(65535));
    const bool tracked = m.type == kSynth || m.type == kSampler;
    const int64_t tracks = m.tracks.value_or(tracked ? 1 : 0);
    if (tracked && tracks > kMaxTracks) {
      Error(m.at, "a " + std::string(MachineKindName(m.type)) + " has at most 10 tracks");
      return design;
    }
    if (m.type == kMaster && m.tracks) Error(m.at, "the master has no tracks");
    design.trackCount = static_cast<uint8_t>(tracks);
    int64_t rows = m.rows.value_or(*length_);
    if (rows < 0 || rows > 65535) {
      Error(m.at, "'" + m.name + "' needs a 'rows' line: the song length " + std::to_string(*length_) +
                      " is no row count (0 to 65535)");
      return design;
    }
    Grid g;
    g.columns = ColumnsOf(m.type, static_cast<int>(tracks));
    Row empty(g.columns.size());
    for (const Column& c : g.columns) empty[c.index] = EmptyByte(c);
    for (const WaveDef& w : m.waves) g.waves.push_back({w.name, static_cast<int>(w.slot)});
    for (const Cell& fill : m.fills)
      if (const Column* c = ColumnNamed(g, m, fill.name, fill.at))
        if (auto byte = Value(g, *c, fill.value, fill.at)) empty[c->index] = *byte;
    g.rows.assign(static_cast<size_t>(rows), empty);
    g.setBy.assign(static_cast<size_t>(rows) * g.columns.size(), Where{});

    for (const Cell& cell : m.writes) {
      int64_t row = cell.row;
      if (row < 0) {
        // An 'at' line: its second token is the tick.
        const Token& t = cell.at.line->tokens[1];
        auto tick = Position(t.text, {cell.at.line, t.column});
        if (!tick) continue;
        row = *tick;
      }
      if (const Column* c = ColumnNamed(g, m, cell.name, cell.at))
        if (auto byte = Value(g, *c, cell.value, cell.at)) Write(g, m, row, *c, *byte, cell.at);
    }
    for (const Ramp& r : m.ramps) BuildRamp(g, m, r);
    BuildPlacements(g, m);
    if (m.type == kSampler) design.block = BuildWaves(m);
    design.rows = std::move(g.rows);
    return design;
  }

  void BuildRamp(Grid& g, const MachineDef& m, const Ramp& r) {
    const Column* c = ColumnNamed(g, m, r.name, r.at);
    if (!c) return;
    if (c->note) return Error(r.at, "a note column cannot ramp");
    auto from = Value(g, *c, r.from, r.at), to = Value(g, *c, r.to, r.at);
    auto start = Position(r.start, r.at), end = Position(r.end, r.at);
    if (!from || !to || !start || !end) return;
    if (*end <= *start) return Error(r.at, "a ramp ends after it starts");
    int last = -1;
    for (int64_t t = *start;; t += r.every) {
      if (t > *end) t = *end;
      // Linear in bytes, rounded half away from zero.
      const double share = static_cast<double>(t - *start) / static_cast<double>(*end - *start);
      const double exact = *from + (static_cast<double>(*to) - *from) * share;
      const int byte = static_cast<int>(exact < 0 ? exact - 0.5 : exact + 0.5);
      if (byte != last) Write(g, m, t, *c, static_cast<uint8_t>(byte), r.at);
      last = byte;
      if (t == *end) break;
    }
  }

  void BuildPlacements(Grid& g, const MachineDef& m) {
    // Each pattern's cells are read once, then copied at every placement.
    std::map<std::string, std::vector<std::pair<const Cell*, std::pair<const Column*, uint8_t>>>> resolved;
    for (const PatternDef& p : m.patterns) {
      auto& cells = resolved[p.name];
      for (const Cell& cell : p.cells)
        if (const Column* c = ColumnNamed(g, m, cell.name, cell.at))
          if (auto byte = Value(g, *c, cell.value, cell.at)) cells.push_back({&cell, {c, *byte}});
    }
    int64_t next = -1;  // where an item without a position starts
    for (const Placement& p : m.placements) {
      const PatternDef* pattern = nullptr;
      for (const PatternDef& candidate : m.patterns)
        if (candidate.name == p.pattern) pattern = &candidate;
      if (!pattern) {
        Error(p.at, "'" + m.name + "' has no pattern named '" + p.pattern + "'");
        next = -1;
        continue;
      }
      if (!p.position.empty()) {
        auto tick = Position(p.position, {p.at.line, p.at.line->tokens[1].column});
        if (!tick) {
          next = -1;
          continue;
        }
        next = *tick;
      }
      if (next < 0) continue;
      for (int64_t k = 0; k < p.repeat; ++k) {
        if (next + pattern->length > static_cast<int64_t>(g.rows.size())) {
          Error(p.at, "pattern '" + p.pattern + "' at tick " + std::to_string(next) + " runs past the last row of '" +
                          m.name + "' (" + std::to_string(g.rows.size()) + " rows)");
          break;
        }
        for (const auto& [cell, value] : resolved[p.pattern]) {
          uint8_t byte = value.second;
          if (p.transpose != 0 && value.first->note && byte != 0 && byte != 255) {
            auto moved = TransposeNote(byte, p.transpose);
            if (!moved) {
              Error(p.at, "transposing " + cell->value + " by " + std::to_string(p.transpose) +
                              " semitones leaves the notes (C-0 to B-15)");
              continue;
            }
            byte = *moved;
          }
          Write(g, m, next + cell->row, *value.first, byte, p.at);
        }
        next += pattern->length;
      }
    }
  }

  std::vector<uint8_t> BuildWaves(const MachineDef& m) {
    std::vector<WaveEntry> entries;
    std::vector<bool> used(m.waves.size(), false);
    for (const WaveDef& w : m.waves) {
      if (w.slot >= static_cast<int64_t>(m.waves.size())) {
        Error(w.at, "a sampler with " + std::to_string(m.waves.size()) + " waves keeps them in slots 0 to " +
                        std::to_string(m.waves.size() - 1) + ", not " + std::to_string(w.slot));
        continue;
      }
      if (auto entry = BuildWave(w)) entries.push_back(std::move(*entry));
    }
    if (entries.size() != m.waves.size()) return {};
    return WriteWaveBlock(entries);
  }

  using ArgumentMap = std::map<std::string, std::pair<std::string, Where>>;

  // key=value arguments of a wave or recipe line.
  ArgumentMap Arguments(const Line& line, const std::vector<Token>& tokens) {
    ArgumentMap out;
    for (const Token& t : tokens) {
      std::string_view name, value;
      if (!SplitAssignment(t.text, name, value)) {
        Error(line, t, "expected NAME=VALUE, not '" + t.text + "'");
        continue;
      }
      out[std::string(name)] = {std::string(value), {&line, t.column}};
    }
    return out;
  }

  // A number with an optional unit: "22050", "150ms", "0.2s", "80%", "2kHz".
  std::optional<double> Amount(const std::string& text, const char* unit, const Where& at) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    std::string suffix = end ? std::string(end) : "";
    double scale = 1;
    if (suffix == "kHz") suffix = "Hz", scale = 1000;
    if (suffix == "s") suffix = "ms", scale = 1000;
    if (suffix == "%") suffix = "", scale = 0.01;
    if (end == text.c_str() || !(suffix.empty() || suffix == unit)) {
      Error(at, "cannot read '" + text + "'" + (*unit ? std::string(" (a number in ") + unit + ")" : ""));
      return std::nullopt;
    }
    return v * scale;
  }

  std::optional<WaveEntry> BuildWave(const WaveDef& w) {
    const Line& line = *w.at.line;
    // A file wave has its quoted name instead of settings.
    ArgumentMap args = w.kind == "file" ? ArgumentMap{} : Arguments(line, w.arguments);
    auto take = [&](const char* key, const char* unit, std::optional<double> fallback) -> std::optional<double> {
      auto it = args.find(key);
      if (it == args.end()) {
        if (!fallback) Error(w.at, std::string("this wave needs ") + key + "=");
        return fallback;
      }
      auto v = Amount(it->second.first, unit, it->second.second);
      args.erase(it);
      return v;
    };
    std::optional<WaveEntry> entry;
    if (w.kind == "file") {
      if (w.arguments.size() != 1 || !w.arguments[0].quoted)
        return Error(w.at, "expected: wave SLOT NAME file \"NAME.wav\""), std::nullopt;
      const std::string path = folder_ + "/" + w.arguments[0].text;
      std::vector<int16_t> pcm;
      uint32_t rate = 0;
      std::string error;
      if (!ReadWaveFile(path, pcm, rate, error)) return Error(line, w.arguments[0], error), std::nullopt;
      if (pcm.empty()) return Error(line, w.arguments[0], path + " holds no samples"), std::nullopt;
      return EncodeWave(static_cast<uint8_t>(w.slot), rate, pcm);
    }
    if (w.kind == "gsm") {
      auto rate = take("rate", "Hz", std::nullopt);
      if (!rate || *rate < 1 || *rate > 2147483647) return Error(w.at, "a gsm wave needs rate=HZ"), std::nullopt;
      WaveEntry e;
      e.slot = static_cast<uint8_t>(w.slot);
      e.format = Gsm610Format::ForRate(static_cast<uint32_t>(*rate));
      for (const Line* data : w.body) {
        if (data->tokens[0].text != "data") {
          Error(*data, data->tokens[0], "a gsm wave holds 'data' lines");
          continue;
        }
        for (size_t i = 1; i < data->tokens.size(); ++i) {
          const std::string& hex = data->tokens[i].text;
          if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            Error(*data, data->tokens[i], "data is written as pairs of hex digits");
            break;
          }
          for (size_t k = 0; k < hex.size(); k += 2)
            e.stored.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(k, 2).c_str(), nullptr, 16)));
        }
      }
      if (e.stored.size() % 65 != 0)
        Error(w.at, "a gsm wave holds whole 65-byte blocks, not " + std::to_string(e.stored.size()) + " bytes");
      const double blocks = static_cast<double>(e.stored.size() / 65);
      const auto decoded = take("decodedLength", "", blocks * 640);
      const auto average = take("avgBytesPerSec", "", e.format.avgBytesPerSec);
      const auto bits = take("bitsPerSample", "", 0);
      const auto extra = take("extraSize", "", 2);
      if (!decoded || !average || !bits || !extra) return std::nullopt;
      e.decodedLength = static_cast<int32_t>(*decoded);
      e.format.avgBytesPerSec = static_cast<uint32_t>(*average);
      e.format.bitsPerSample = static_cast<uint16_t>(*bits);
      e.format.extraSize = static_cast<uint16_t>(*extra);
      entry = std::move(e);
    } else {
      WaveRecipe recipe;
      auto rate = take("rate", "Hz", std::nullopt);
      auto samples = take("samples", "", std::nullopt);
      auto peak = take("peak", "", 0.9);
      auto drive = take("drive", "", 0);
      if (!rate || !samples || !peak || !drive) return std::nullopt;
      if (*rate < 1000 || *rate > 192000 || *samples < 1 || *samples > 10000000)
        return Error(w.at, "a recipe needs a rate of 1000 to 192000 Hz and 1 or more samples"), std::nullopt;
      recipe.rate = static_cast<uint32_t>(*rate);
      recipe.samples = static_cast<int>(*samples);
      recipe.peak = *peak;
      recipe.drive = *drive;
      for (const Line* partLine : w.body) {
        const std::string& kind = partLine->tokens[0].text;
        if (kind == "data") {
          Error(*partLine, partLine->tokens[0], "a recipe is made of 'tone' and 'noise' lines");
          continue;
        }
        RecipePart part;
        part.noise = kind == "noise";
        auto partArgs = Arguments(*partLine, {partLine->tokens.begin() + 1, partLine->tokens.end()});
        for (const auto& [key, value] : partArgs) {
          const Where& at = value.second;
          static const std::map<std::string, std::pair<const char*, double RecipePart::*>> kFields = {
              {"start", {"Hz", &RecipePart::start}},      {"end", {"Hz", &RecipePart::end}},
              {"sweep", {"ms", &RecipePart::sweep}},      {"attack", {"ms", &RecipePart::attack}},
              {"decay", {"ms", &RecipePart::decay}},      {"level", {"", &RecipePart::level}},
              {"highpass", {"Hz", &RecipePart::highpass}}, {"lowpass", {"Hz", &RecipePart::lowpass}}};
          if (key == "shape" && !part.noise) {
            static const std::map<std::string, RecipeShape> kShapes = {{"sine", RecipeShape::kSine},
                                                                       {"triangle", RecipeShape::kTriangle},
                                                                       {"square", RecipeShape::kSquare},
                                                                       {"saw", RecipeShape::kSaw}};
            auto shape = kShapes.find(value.first);
            if (shape == kShapes.end()) Error(at, "a tone's shape is sine, triangle, square or saw");
            else part.shape = shape->second;
            continue;
          }
          auto field = kFields.find(key);
          if (field == kFields.end() || (part.noise && (key == "start" || key == "end" || key == "sweep"))) {
            Error(at, "a " + kind + " has no setting '" + key + "'");
            continue;
          }
          if (auto v = Amount(value.first, field->second.first, at)) part.*(field->second.second) = *v;
        }
        if (!part.noise && !partArgs.count("end")) part.end = part.start;
        recipe.parts.push_back(part);
      }
      if (recipe.parts.empty()) Error(w.at, "a recipe needs 'tone' or 'noise' lines below it");
      entry = EncodeWave(static_cast<uint8_t>(w.slot), recipe.rate, SynthesizeWave(recipe));
    }
    for (const auto& [key, value] : args) Error(value.second, "a " + w.kind + " wave has no setting '" + key + "'");
    return entry;
  }

  std::optional<uint8_t> MachineIndex(const std::string& name, const Where& at) {
    for (size_t i = 0; i < machines_.size(); ++i)
      if (machines_[i].name == name) return static_cast<uint8_t>(i);
    Error(at, "no machine named '" + name + "'");
    return std::nullopt;
  }

  void BuildConnections(ModuleSpec& design) {
    if (connections_.size() > 255) Error(connections_[255].at, "a module holds at most 255 connections");
    for (const ConnectionDef& c : connections_) {
      auto source = MachineIndex(c.source, c.at), destination = MachineIndex(c.destination, c.at);
      int64_t gain = 0;
      std::optional<uint8_t> gainByte;
      if (ParseInt(c.gain, gain) && gain >= 0 && gain <= 255) {
        gainByte = static_cast<uint8_t>(gain);
      } else if (!c.gain.empty() && c.gain.back() == '%') {
        if (auto share = Amount(c.gain, "", c.at); share && *share >= 0 && *share <= 1)
          gainByte = static_cast<uint8_t>(*share * 255 + 0.5);
      }
      if (!gainByte) Error(c.at, "a connection's gain is a byte 0 to 255 or a share 0% to 100%, not '" + c.gain + "'");
      if (source && destination && gainByte) design.connections.push_back({*source, *destination, *gainByte});
    }
  }

  void BuildOrder(ModuleSpec& design) {
    if (order_.empty()) {
      try {
        design.processingOrder = DeriveProcessingOrder(design);
      } catch (const ModuleWriteError& e) {
        Error(nullptr, 0, e.what());
      }
      return;
    }
    for (const auto& [name, at] : order_)
      if (auto index = MachineIndex(name, at)) design.processingOrder.push_back(*index);
    if (!result_.errors.empty()) return;
    if (design.processingOrder.size() != design.machines.size())
      return Error(order_[0].second, "the order names " + std::to_string(design.processingOrder.size()) +
                                         " machines; the song has " + std::to_string(design.machines.size()));
    // A destination the mixer visits before its source never hears it.
    std::vector<size_t> position(design.machines.size(), 0);
    for (size_t i = design.processingOrder.size(); i-- > 0;) position[design.processingOrder[i]] = i;
    for (size_t k = 0; k < design.connections.size(); ++k) {
      const ConnectionSpec& c = design.connections[k];
      if (position[c.destination] <= position[c.source])
        Warning(connections_[k].at, "'" + machines_[c.destination].name + "' runs before '" +
                                        machines_[c.source].name + "' in the order: this connection is never heard");
    }
  }

  std::string file_, folder_;
  std::vector<Line> lines_;
  CompileResult result_;
  UnitContext context_;

  std::array<uint8_t, 4> magic_ = {'Z', 'E', 'Q', 0};
  uint8_t tempo_ = 170, ticksPerBeat_ = 4;
  std::optional<int32_t> length_;
  std::map<std::string, int64_t> sections_;
  std::vector<std::pair<std::string, Where>> order_;
  std::vector<ConnectionDef> connections_;
  std::vector<MachineDef> machines_;
  // The pattern whose rows, and the wave whose data or recipe lines, the
  // next lines may continue; any other statement ends them.
  PatternDef* pattern_ = nullptr;
  WaveDef* wave_ = nullptr;
};

}  // namespace

CompileResult CompileSong(std::string_view text, const std::string& file, const std::string& folder) {
  return Compiler(file, folder).Run(text);
}

CompileResult CompileSongFile(const std::string& path) {
  const std::string file = SongFilePath(path);
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    CompileResult result;
    result.errors.push_back({file, 0, 0, "cannot open the song file"});
    return result;
  }
  std::stringstream text;
  text << in.rdbuf();
  const size_t slash = file.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
  return CompileSong(text.str(), file, folder);
}

}  // namespace zeb::song
