/*
 * Turns a song's tokenized lines into a SongDef one statement at a time, reporting each problem to
 * Diagnostics and carrying on. A single Parser walks the lines in order. Global statements fill
 * the song directly, and machine statements go to the last declared machine. Pattern rows and wave
 * data lines attach to the pattern_ or wave_ that an earlier line opened. skipping_ and
 * unknownColumn_ pass over lines that belong to a failed or unknown declaration, so that one
 * mistake gives one error. Names whose declaration failed are recorded in song_.broken.
 */
#include "songs/language/parser.h"

#include <cctype>
#include <map>
#include <set>

#include "songs/language/columns.h"
#include "songs/language/suggest.h"

namespace zeb::song {

namespace {

// The statements that belong to the current machine. Besides dispatch, they decide which lines
// after a mistyped machine kind are passed over, and they serve as suggestions for unknown words.
const std::set<std::string> kMachineWords = {"window",  "tracks", "rows", "fill", "wave",  "set",     "at",      "ramp",
                                             "pattern", "play",   "data", "tone", "noise", "columns", "defaults"};

class Parser {
 public:
  explicit Parser(Diagnostics& diagnostics) : diag_(diagnostics) {}

  // song_ is moved out, so each Parser yields one result; Parse builds a fresh one per call.
  SongDef Run(const std::vector<Line>& lines) {
    for (const Line& line : lines) Statement(line);
    return std::move(song_);
  }

 private:
  // Counts include the statement word itself. The error points at tokens[0], so every line must
  // hold at least one token, as Statement also assumes.
  bool Expect(const Line& line, size_t minimum, size_t maximum, const char* usage) {
    const size_t n = line.tokens.size();
    if (n >= minimum && n <= maximum) return true;
    diag_.Error(line, line.tokens[0], std::string("expected: ") + usage);
    return false;
  }

  // A parse failure and an out-of-range value get the same message, e.g. tempo 300 gives "tempo
  // must be a whole number from 1 to 255, not '300'". On nullopt the caller leaves its field as it
  // was.
  std::optional<int64_t> Integer(const Line& line, const Token& t, int64_t lo, int64_t hi, const char* what) {
    int64_t v = 0;
    if (!ParseInt(t.text, v) || v < lo || v > hi) {
      diag_.Error(line, t,
                  std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
                      std::to_string(hi) + ", not '" + t.text + "'");
      return std::nullopt;
    }
    return v;
  }

  // Machine statements go to the last machine declared; the pointer is into song_.machines and is
  // used before anything else is pushed.
  MachineDef* Current(const Line& line, const char* what) {
    if (song_.machines.empty()) {
      diag_.Error(line, line.tokens[0],
                  std::string(what) + " belongs to a machine; declare one first (e.g. 'synth lead')");
      return nullptr;
    }
    return &song_.machines.back();
  }

  void Statement(const Line& line) {
    const std::string& word = line.tokens[0].text;
    // A line whose first token is an unquoted digit is a pattern row, e.g. "0 note=C-4".
    const bool rowLine = !line.tokens[0].quoted && !word.empty() && std::isdigit(static_cast<unsigned char>(word[0]));
    // The rows of a pattern whose line was wrong, and the lines of a wave or
    // machine that could not be declared, are passed over: each would only
    // repeat that error.
    if (skipping_ && (rowLine || word == "columns" || word == "data" || word == "tone" || word == "noise")) return;
    // Any line that cannot continue the failed block ends the skip and is parsed normally.
    skipping_ = false;
    // After an unknown statement, what it would have held: its indented
    // block, and, for a mistyped machine kind, every machine line up to the
    // next declaration, which would otherwise land in the machine before it.
    if (unknownColumn_ > 0) {
      // After "synht bass" at column 1, deeper-indented lines are passed over. Because that line
      // looked like a machine, rows and words such as 'set' are passed over too. The first line
      // that fails both tests, e.g. "synth lead", ends the skip.
      if (line.tokens[0].column > unknownColumn_ || (unknownMachine_ && (rowLine || kMachineWords.count(word)))) return;
      unknownColumn_ = 0;
    }
    // A connection is recognized by its second token before anything else, so its source may be
    // any word, even a keyword.
    if (line.tokens.size() >= 2 && line.tokens[1].text == "->") return ConnectionStatement(line);
    // Inside a pattern, a line that is neither a row nor a keyword is taken as a row missing its
    // number. The pattern stays open for the lines after it.
    if (pattern_ && !rowLine && !IsKeyword(word))
      return diag_.Error(line, line.tokens[0], "a row of pattern '" + pattern_->name + "' starts with its row number");
    // Both pointers are cleared before a machine, pattern or wave is pushed, so neither can point
    // at an element that push_back may move. 'columns' keeps the pattern open because it follows
    // the pattern line.
    if (!rowLine && word != "columns") pattern_ = nullptr;
    if (word != "data" && word != "tone" && word != "noise") wave_ = nullptr;
    if (rowLine) return RowStatement(line);
    // A machine kind's keyword, e.g. 'synth', declares a new machine.
    if (auto type = KindFromKeyword(word)) return MachineStatement(line, *type);
    if (word == "tempo") {
      if (Expect(line, 2, 2, "tempo BEATS_PER_MINUTE"))
        if (auto v = Integer(line, line.tokens[1], 1, 255, "tempo")) {
          song_.tempo = static_cast<uint8_t>(*v);
          song_.tempoAt = {&line, line.tokens[1].column};
        }
    } else if (word == "ticksPerBeat") {
      if (Expect(line, 2, 2, "ticksPerBeat N"))
        if (auto v = Integer(line, line.tokens[1], 1, 255, "ticksPerBeat"))
          song_.ticksPerBeat = static_cast<uint8_t>(*v);
    } else if (word == "length") {
      // The flag is set even when the value is malformed, so it records that the song wrote a
      // length line at all.
      song_.lengthLine = true;
      if (Expect(line, 2, 2, "length TICKS"))
        if (auto v = Integer(line, line.tokens[1], 0, INT32_MAX, "length")) song_.length = static_cast<int32_t>(*v);
    } else if (word == "notes") {
      if (!Expect(line, 2, 2, "notes scientific|legacy")) return;
      const std::string& value = line.tokens[1].text;
      if (value != "scientific" && value != "legacy")
        return diag_.Error(line, line.tokens[1],
                           "expected 'notes scientific' (A-4 sounds at 440 Hz, the default) or 'notes legacy' (the "
                           "names of songs written before: a synth's A-4 sounds at 220 Hz)");
      song_.legacyNotes = value == "legacy";
    } else if (word == "magic") {
      // Each byte is checked on its own: a bad one keeps its old value while the others are still
      // set.
      if (Expect(line, 5, 5, "magic BYTE BYTE BYTE BYTE"))
        for (int i = 0; i < 4; ++i)
          if (auto v = Integer(line, line.tokens[1 + i], 0, 255, "a magic byte"))
            song_.magic[i] = static_cast<uint8_t>(*v);
    } else if (word == "order") {
      // Names are kept as text with their positions and are not checked here; 'order' alone adds
      // nothing.
      for (size_t i = 1; i < line.tokens.size(); ++i)
        song_.order.push_back({line.tokens[i].text, {&line, line.tokens[i].column}});
    } else if (word == "section") {
      if (!Expect(line, 3, 3, "section NAME TICK")) return;
      const Token& name = line.tokens[1];
      if (!IsName(name.text)) return diag_.Error(line, name, "'" + name.text + "' is not a name");
      if (song_.sections.count(name.text))
        return diag_.Error(line, name, "section '" + name.text + "' is defined twice");
      int64_t tick = 0;
      if (!ParseInt(line.tokens[2].text, tick)) {
        // The name goes into broken although no section is defined, so the name is known to have
        // been meant.
        song_.broken.insert(name.text);
        return diag_.Error(line, line.tokens[2], "a section starts at a tick number");
      }
      song_.sections[name.text] = tick;
      song_.sectionAt[name.text] = {&line, line.tokens[2].column};
    } else {
      // Anything else is a machine statement or an unknown word.
      MachineStatementInBlock(line);
    }
  }

  void ConnectionStatement(const Line& line) {
    if (!Expect(line, 3, 4, "SOURCE -> DESTINATION [GAIN]")) return;
    // "lead -> master" gets the gain text "255"; "lead -> master 128" gets "128". Without a gain,
    // its position falls back to the source token.
    const bool gain = line.tokens.size() == 4;
    ConnectionDef c{line.tokens[0].text,
                    line.tokens[2].text,
                    gain ? line.tokens[3].text : "255",
                    {&line, line.tokens[0].column},
                    {&line, line.tokens[2].column},
                    {&line, line.tokens[gain ? 3 : 0].column}};
    song_.connections.push_back(c);
  }

  void MachineStatement(const Line& line, uint8_t type) {
    MachineDef m;
    m.type = type;
    m.at = {&line, line.tokens[0].column};
    // A master must be first. After "synth lead" has added the implied master, a later "master"
    // line is refused.
    if (type == kMaster) {
      if (!Expect(line, 1, 2, "master [NAME]")) return;
      m.name = line.tokens.size() == 2 ? line.tokens[1].text : "master";
      if (!song_.machines.empty()) return diag_.Error(line, line.tokens[0], "the master must be the first machine");
    } else {
      if (line.tokens.size() < 2) {
        Expect(line, 2, 3, "KIND NAME [PRESET], e.g. 'synth lead' or 'reverb hall send'");
        // What follows belongs to no machine the song can name.
        skipping_ = true;
        return;
      }
      m.name = line.tokens[1].text;
      // A machine with a wrong preset or extra words is still declared, so
      // that its other lines are checked as its own.
      if (line.tokens.size() == 3) Preset(line, type, m);
      else Expect(line, 2, 3, "KIND NAME [PRESET], e.g. 'synth lead' or 'reverb hall send'");
      // The implied master is added before the name checks, so it is in place even when this
      // declaration fails.
      if (song_.machines.empty()) {
        // A song that declares no master gets one without rows.
        MachineDef master;
        master.name = "master";
        master.rows = 0;
        song_.machines.push_back(master);
      }
    }
    if (!IsName(m.name)) return diag_.Error(line, line.tokens.back(), "'" + m.name + "' is not a name");
    // The check includes the master, so a machine named "master" collides with the implied one.
    for (const MachineDef& other : song_.machines)
      if (other.name == m.name)
        return diag_.Error(line, line.tokens.back(), "a machine named '" + m.name + "' exists already");
    // The check runs before the push, so the list holds at most 255 machines, the master included.
    if (song_.machines.size() >= 255) return diag_.Error(line, line.tokens[0], "a module holds at most 255 machines");
    song_.machines.push_back(std::move(m));
  }

  bool Preset(const Line& line, uint8_t type, MachineDef& m) {
    const Token& word = line.tokens[2];
    // type came from KindFromKeyword, so its kind is taken to exist and is not checked for null.
    const MachineKind& kind = *FindMachineKind(type);
    for (const KindPreset& preset : kind.presets)
      if (word.text == preset.name) {
        m.preset = &preset;
        m.presetAt = {&line, word.column};
        return true;
      }
    std::string known;
    std::vector<std::string> names;
    for (const KindPreset& preset : kind.presets) {
      known += std::string(known.empty() ? "" : ", ") + preset.name;
      names.push_back(preset.name);
    }
    // Example: "synth lead hal" gets the DidYouMean suggestion followed by "(presets: ...)", or
    // "(it has none)" for a kind without presets.
    diag_.Error(line, word,
                "a " + std::string(kind.name) + " has no preset '" + word.text + "'" + DidYouMean(word.text, names) +
                    (known.empty() ? " (it has none)" : " (presets: " + known + ")"));
    return false;
  }

  static const std::set<std::string>& GlobalWords() {
    static const std::set<std::string> words = {"tempo", "ticksPerBeat", "length", "magic",
                                                "order", "section",      "notes"};
    return words;
  }

  static bool IsKeyword(const std::string& word) {
    // True for any word that starts a statement: machine words, global words and machine kinds.
    return kMachineWords.count(word) || GlobalWords().count(word) || KindFromKeyword(word).has_value();
  }

  // The statement a mistyped or borrowed word most likely meant.
  static std::string StatementHint(const std::string& word) {
    static const std::map<std::string, std::string> kBorrowed = {{"bpm", "tempo"},
                                                                 {"tpb", "ticksPerBeat"},
                                                                 {"ticks", "length"},
                                                                 {"connect", "SOURCE -> DESTINATION"},
                                                                 {"route", "SOURCE -> DESTINATION"},
                                                                 {"instrument", "synth NAME"},
                                                                 {"mute", "window"}};
    // Exact borrowed words are checked first; only then does a fuzzy match run over every
    // statement and kind word.
    if (auto it = kBorrowed.find(word); it != kBorrowed.end()) return "; did you mean '" + it->second + "'?";
    std::vector<std::string> words(kMachineWords.begin(), kMachineWords.end());
    words.insert(words.end(), GlobalWords().begin(), GlobalWords().end());
    for (const MachineKind* kind : MachineKinds()) words.push_back(kind->name);
    return DidYouMean(word, words);
  }

  // KIND NAME [PRESET] with a kind mistyped ('synht bass') or borrowed
  // ('instrument bass').
  static bool LooksLikeAMachine(const Line& line) {
    const size_t n = line.tokens.size();
    // Two or three tokens with a valid name second; the first is "instrument" or a word Nearest
    // finds close to a kind name (empty means none is close).
    if (n < 2 || n > 3 || !IsName(line.tokens[1].text)) return false;
    const std::string& word = line.tokens[0].text;
    std::vector<std::string> kinds;
    for (const MachineKind* kind : MachineKinds()) kinds.push_back(kind->name);
    return word == "instrument" || !Nearest(word, kinds).empty();
  }

  void MachineStatementInBlock(const Line& line) {
    const std::string& word = line.tokens[0].text;
    if (!kMachineWords.count(word)) {
      // Lines indented deeper than this column are taken as its block.
      unknownColumn_ = line.tokens[0].column;
      unknownMachine_ = LooksLikeAMachine(line);
      // Its name is known to be meant: uses of it (a connection, 'order')
      // would only repeat this error.
      if (unknownMachine_) song_.broken.insert(line.tokens[1].text);
      return diag_.Error(line, line.tokens[0], "unknown statement '" + word + "'" + StatementHint(word));
    }
    if (word == "columns") {
      if (!pattern_) return diag_.Error(line, line.tokens[0], "'columns' belongs right after a 'pattern' line");
      // Grid cells are mapped to columns by position when each row is read, so the columns must be
      // known before any row.
      if (!pattern_->cells.empty())
        return diag_.Error(line, line.tokens[0], "'columns' comes before the pattern's rows");
      pattern_->columns.assign(line.tokens.begin() + 1, line.tokens.end());
      pattern_->columnsLine = &line;
      return;
    }
    if (word == "data" || word == "tone" || word == "noise") {
      if (!wave_) return diag_.Error(line, line.tokens[0], "'" + word + "' belongs to a 'wave' line above it");
      wave_->body.push_back(&line);
      return;
    }
    // Current reports the error itself when no machine exists yet, e.g. 'set' on the first line.
    MachineDef* m = Current(line, word.c_str());
    if (!m) return;
    if (word == "window") {
      std::string_view a, b;
      if (!Expect(line, 2, 2, "window FIRST..LAST")) return;
      if (!SplitRange(line.tokens[1].text, a, b))
        return diag_.Error(line, line.tokens[1], "expected FIRST..LAST, e.g. 0..2688");
      int64_t first = 0, last = 0;
      // "0..2688" gives first 0 and last 2688; both ends must lie in 0..65535.
      if (!ParseInt(a, first) || !ParseInt(b, last) || first < 0 || last < 0 || first > 65535 || last > 65535)
        return diag_.Error(line, line.tokens[1], "window ticks are whole numbers from 0 to 65535");
      m->first = first;
      m->last = last;
    } else if (word == "defaults") {
      if (!Expect(line, 2, 2, "defaults on|off")) return;
      const std::string& value = line.tokens[1].text;
      if (value != "on" && value != "off")
        return diag_.Error(line, line.tokens[1], "expected 'defaults on' or 'defaults off'");
      m->defaults = value == "on";
    } else if (word == "tracks") {
      if (Expect(line, 2, 2, "tracks N")) m->tracks = Integer(line, line.tokens[1], 0, 255, "tracks");
    } else if (word == "rows") {
      if (Expect(line, 2, 2, "rows N")) m->rows = Integer(line, line.tokens[1], 0, 65535, "rows");
    } else if (word == "fill") {
      // Only kinds for which HasRawCells holds take 'fill'; the error names those kinds.
      if (!HasRawCells(m->type))
        return diag_.Error(
            line, line.tokens[0],
            "only " + KindsWith(HasRawCells) + " fills its empty cells; other machines leave them unchanged");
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
      // When the line has the wrong shape, its rows are skipped and any name it gave is marked
      // broken.
      if (!Expect(line, 3, 3, "pattern NAME ROWS")) {
        skipping_ = true;
        if (line.tokens.size() > 1) song_.broken.insert(line.tokens[1].text);
        return;
      }
      PatternDef p;
      p.name = line.tokens[1].text;
      p.at = {&line, line.tokens[1].column};
      // Set before the checks, so a bad name, a duplicate or a bad row count all skip the rows;
      // only success clears it.
      skipping_ = true;
      if (!IsName(p.name)) return diag_.Error(line, line.tokens[1], "'" + p.name + "' is not a name");
      if (m->patternIndex.count(p.name))
        return diag_.Error(line, line.tokens[1], "pattern '" + p.name + "' exists already");
      auto length = Integer(line, line.tokens[2], 1, 65535, "a pattern's row count");
      if (!length) return (void)song_.broken.insert(p.name);
      skipping_ = false;
      p.length = *length;
      // An index rather than a pointer, because patterns grows.
      m->patternIndex[p.name] = m->patterns.size();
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
    // A bad cell stops the line there; the cells before it on the same line are kept.
    if (from >= line.tokens.size()) return diag_.Error(line, line.tokens[0], "expected NAME=VALUE cells");
    for (size_t i = from; i < line.tokens.size(); ++i) {
      std::string_view name, value;
      if (!SplitAssignment(line.tokens[i].text, name, value))
        return diag_.Error(line, line.tokens[i], "expected NAME=VALUE, not '" + line.tokens[i].text + "'");
      out.push_back({row, std::string(name), std::string(value), {&line, line.tokens[i].column}});
    }
  }

  void RowStatement(const Line& line) {
    if (!pattern_)
      return diag_.Error(line, line.tokens[0], "a row belongs to a pattern; start one with 'pattern NAME ROWS'");
    PatternDef& p = *pattern_;
    int64_t row = 0;
    if (!ParseInt(line.tokens[0].text, row) || row < 0)
      return diag_.Error(line, line.tokens[0], "a row starts with its row number");
    // In a 16-row pattern, row 16 is past the end. Rows must strictly increase, so row 3 after row
    // 5, or a repeated row, is refused.
    if (row >= p.length)
      return diag_.Error(line, line.tokens[0],
                         "row " + std::to_string(row) + " is past the end of pattern '" + p.name + "' (" +
                             std::to_string(p.length) + " rows)");
    if (row <= p.lastRow)
      return diag_.Error(
          line, line.tokens[0],
          "rows go in order: row " + std::to_string(row) + " comes after row " + std::to_string(p.lastRow));
    p.lastRow = row;
    // Plain cells fill the columns in order, and '.' skips one. With columns "note vol", the row
    // "0 C-4 . fx=1" gives note=C-4, leaves vol empty, and adds fx=1.
    size_t grid = 0;
    for (size_t i = 1; i < line.tokens.size(); ++i) {
      const Token& t = line.tokens[i];
      std::string_view name, value;
      if (SplitAssignment(t.text, name, value)) {
        p.cells.push_back({row, std::string(name), std::string(value), {&line, t.column}});
        // Once a named cell appears, any later plain cell on the row is refused.
        grid = p.columns.size();  // named cells end the grid
        continue;
      }
      if (grid >= p.columns.size())
        return diag_.Error(line, t,
                           p.columns.empty() ? "this pattern has no 'columns' line; write NAME=VALUE"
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
    if (!SplitRange(line.tokens[2].text, a, b)) return diag_.Error(line, line.tokens[2], "expected FROM..TO values");
    r.from = a, r.to = b;
    if (!SplitRange(line.tokens[3].text, a, b)) return diag_.Error(line, line.tokens[3], "expected START..END ticks");
    r.start = a, r.end = b;
    if (line.tokens.size() > 4) {
      // Five tokens, or a word other than 'every', both fail here.
      if (line.tokens.size() != 6 || line.tokens[4].text != "every")
        return diag_.Error(line, line.tokens[4], "expected 'every N' at the end");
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
      // Only the first placement carries the position; the rest on the line are stored with an
      // empty one.
      p.position = first ? line.tokens[1].text : "";
      first = false;
      std::string s = t.text;
      // The repeat is stripped first, then the sign: "verse+5*2" gives repeat 2, then transpose 5,
      // then the pattern "verse".
      const size_t star = s.find('*');
      if (star != std::string::npos) {
        int64_t n = 0;
        if (!ParseInt(s.substr(star + 1), n) || n < 1)
          return diag_.Error(line, t, "a repeat count after '*' is a whole number from 1 up");
        p.repeat = n;
        s.resize(star);
      }
      const size_t sign = s.find_first_of("+-");
      if (sign != std::string::npos) {
        int64_t n = 0;
        // The substring keeps its sign, so "-12" parses as negative; the range is ±191 semitones.
        if (!ParseInt(s.substr(sign), n) || n < -191 || n > 191)
          return diag_.Error(line, t, "a transposition is a number of semitones, e.g. +5 or -12");
        p.transpose = static_cast<int>(n);
        s.resize(sign);
      }
      if (!IsName(s)) return diag_.Error(line, t, "'" + t.text + "' is not a pattern (NAME, NAME+5, NAME*4)");
      p.pattern = s;
      m.placements.push_back(p);
    }
  }

  void WaveStatement(const Line& line, MachineDef& m) {
    // The name is marked broken before any check. Only a wave that is fully declared clears both
    // the skip and the mark, so a failed wave's data lines are passed over and its name stays
    // broken.
    skipping_ = true;  // until the wave is declared, its data and recipe lines are not checked
    if (line.tokens.size() > 2) song_.broken.insert(line.tokens[2].text);
    // This check comes before the token count, so a wave line under a machine without waves gets
    // this error whatever its shape.
    if (!HoldsWaves(m.type)) return diag_.Error(line, line.tokens[0], "only " + KindsWith(HoldsWaves) + " has waves");
    if (!Expect(line, 4, 100, "wave SLOT NAME file|gsm|recipe ...")) return;
    WaveDef w;
    w.at = {&line, line.tokens[0].column};
    auto slot = Integer(line, line.tokens[1], 0, 9, "a wave slot");
    if (!slot) return;
    w.slot = *slot;
    w.name = line.tokens[2].text;
    if (!IsName(w.name)) return diag_.Error(line, line.tokens[2], "'" + w.name + "' is not a name");
    w.kind = line.tokens[3].text;
    if (w.kind != "file" && w.kind != "gsm" && w.kind != "recipe")
      return diag_.Error(line, line.tokens[3], "a wave comes from a 'file', 'gsm' data or a 'recipe'");
    w.arguments.assign(line.tokens.begin() + 4, line.tokens.end());
    // Slots and names must each be unique within one machine.
    for (const WaveDef& other : m.waves) {
      if (other.slot == w.slot)
        return diag_.Error(line, line.tokens[1], "slot " + std::to_string(w.slot) + " holds a wave already");
      if (other.name == w.name)
        return diag_.Error(line, line.tokens[2], "a wave named '" + w.name + "' exists already");
    }
    skipping_ = false;
    song_.broken.erase(w.name);
    m.waves.push_back(std::move(w));
    // data, tone and noise lines that follow are attached to this wave's body as line pointers.
    wave_ = &m.waves.back();
  }

  Diagnostics& diag_;
  SongDef song_;
  // The pattern whose rows, and the wave whose data or recipe lines, the
  // next lines may continue; any other statement ends them.
  PatternDef* pattern_ = nullptr;
  WaveDef* wave_ = nullptr;
  // Set when a pattern, wave or machine line fails. While it holds, only row, columns, data, tone
  // and noise lines are passed over.
  bool skipping_ = false;
  // The column of the unknown statement whose lines are being passed over
  // (0: none), and whether it looked like a machine's declaration.
  int unknownColumn_ = 0;
  bool unknownMachine_ = false;
};

}  // namespace

// The result keeps pointers to lines (positions, columns lines, wave bodies), so the lines must
// outlive the returned SongDef.
SongDef Parse(const std::vector<Line>& lines, Diagnostics& diagnostics) { return Parser(diagnostics).Run(lines); }

}  // namespace zeb::song
