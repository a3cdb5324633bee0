#include "songs/language/decompiler.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <vector>

#include "engine/module_format.h"
#include "engine/module_writer.h"
#include "engine/validate.h"
#include "songs/language/columns.h"
#include "songs/language/compiler.h"
#include "songs/language/machine_names.h"
#include "songs/language/recipe_search.h"

namespace zeb::song {

namespace {

std::string Hex(const uint8_t* bytes, size_t n) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  return s;
}

// The rows of one machine, row-major, and what an empty cell holds.
struct Rows {
  int columns = 0;
  int32_t count = 0;
  std::vector<uint8_t> bytes;  // count x columns
  std::vector<uint8_t> empty;  // per column
  uint8_t At(int32_t r, int c) const { return bytes[static_cast<size_t>(r) * columns + c]; }
  bool Empty(int32_t r, int c) const { return At(r, c) == empty[c]; }
};

// A block of rows [start, start + length) with row 0 left out (it is 'set').
struct Block {
  int32_t start = 0, length = 0;
};

class Decompiler {
 public:
  Decompiler(std::span<const uint8_t> module, const ModuleFacts& facts, const DecompileOptions& options)
      : m_(module), facts_(facts), options_(options) {}

  // Whether the text has outgrown what a song file may hold: the rest is
  // not written, since build could not read it back.
  bool Full() const { return out_.size() > kMaxSongFileBytes; }

  std::string Run() {
    const ModuleHeader header = ModuleHeader::Read(m_);
    const int n = header.machineCount;
    const int connections = header.connectionCount;
    ticksPerBeat_ = header.ticksPerBeat;
    context_.ticksPerBeat = ticksPerBeat_;
    context_.framesPerTick = facts_.initialSamplesPerTick;
    length_ = header.songLength;

    out_ += "# Written by the zeb decompiler.\n";
    if (!header.HasModuleMagic())
      out_ += "magic " + std::to_string(m_[0]) + " " + std::to_string(m_[1]) + " " + std::to_string(m_[2]) + " " +
              std::to_string(m_[3]) + "\n";
    out_ += "tempo " + std::to_string(header.beatsPerMinute) + "\n";
    out_ += "ticksPerBeat " + std::to_string(ticksPerBeat_) + "\n";
    out_ += "length " + std::to_string(length_) + "\n";

    names_ = NameMachines(m_, facts_);
    // Where several machines start to play at a bar line, the arrangement
    // turns: a section, found by a first pass, and the play lines of the
    // second name it.
    if (options_.naturalUnits) {
      const std::string head = out_;
      for (const SectionFacts& s : facts_.sections)
        if (!Full()) Machine(s);
      if (Full()) return std::move(out_);
      out_ = head;
      const int32_t bar = 4 * ticksPerBeat_;
      for (const auto& [tick, machines] : starts_)
        if (tick > 0 && tick <= length_ && tick % bar == 0 && machines.size() >= 2) {
          sectionNames_[tick] = "bar" + std::to_string(tick / bar + 1);
          out_ += "section " + sectionNames_[tick] + " " + std::to_string(tick) + "\n";
        }
    }
    for (const SectionFacts& s : facts_.sections)
      if (!Full()) Machine(s);

    ModuleDesign graph;
    graph.machines.resize(static_cast<size_t>(n));
    const uint8_t* c = &m_[HeaderLayout::Connections(n)];
    if (connections > 0) out_ += "\n";
    for (int k = 0; k < connections; ++k, c += 3) {
      out_ += names_[c[0]] + " -> " + names_[c[1]] + " " + std::to_string(c[2]) + "\n";
      graph.connections.push_back({c[0], c[1], c[2]});
    }
    const uint8_t* order = &m_[HeaderLayout::ProcessingOrder(n)];
    std::vector<uint8_t> given(order, order + n), derived;
    try {
      derived = DeriveProcessingOrder(graph);
    } catch (const ModuleWriteError&) {
      // A cycle: the order has to be written out.
    }
    if (given != derived) {
      out_ += "\norder";
      for (int i = 0; i < n; ++i) out_ += " " + names_[order[i]];
      out_ += "\n";
    }
    return std::move(out_);
  }

 private:
  void Machine(const SectionFacts& s) {
    machine_ = s.machine;
    const uint8_t type = s.type;
    const std::string& name = names_[s.machine];
    out_ += "\n";
    out_ += type == kMaster ? "master\n" : std::string(MachineKindName(type)) + " " + name + "\n";
    if (type != kMaster && (s.firstActiveTick != 0 || s.lastActiveTick != 65535))
      out_ += "  window " + std::to_string(s.firstActiveTick) + ".." + std::to_string(s.lastActiveTick) + "\n";
    if (type != kMaster && s.trackCount != (HasTracks(type) ? 1 : 0))
      out_ += "  tracks " + std::to_string(s.trackCount) + "\n";
    if (s.rows != length_) out_ += "  rows " + std::to_string(s.rows) + "\n";

    columns_ = ColumnsOf(type, s.trackCount);
    Rows rows;
    rows.columns = s.columns;
    rows.count = s.rows;
    rows.bytes.resize(static_cast<size_t>(s.rows) * s.columns);
    for (int c = 0; c < s.columns; ++c)
      for (int32_t r = 0; r < s.rows; ++r)
        rows.bytes[static_cast<size_t>(r) * s.columns + c] = m_[s.patternOffset + static_cast<size_t>(c) * s.rows + r];
    rows.empty.resize(static_cast<size_t>(s.columns));
    for (const Column& c : columns_) rows.empty[c.index] = EmptyByte(c);

    // A column no row sets would get the language's default: say it keeps
    // the machine's start instead.
    defaultsOff_ = false;
    for (const Column& c : columns_) {
      if (!c.info || c.info->defaultByte < 0 || c.kind != CellKind::kParameter || rows.count == 0) continue;
      bool set = false;
      for (int32_t r = 0; r < rows.count && !set; ++r) set = !rows.Empty(r, c.index);
      if (!set) {
        defaultsOff_ = true;
        out_ += "  defaults off\n";
        break;
      }
    }
    waves_.clear();
    values_.clear();
    values_.resize(columns_.size());
    if (FindMachineKind(type)->block) {
      Waves(s);
      Fill(rows);
    }
    if (rows.count > 0) Set(rows);
    const std::vector<FoundRamp> ramps = FindRamps(rows);
    Patterns(rows);
    WriteRamps(ramps);
  }

  // Finding a value's roundest text reads the column's mapping for a few
  // dozen candidates: each byte of each column of the machine is written
  // once, and the patterns refer to that text.
  const std::string& Value(const Column& c, uint8_t byte) {
    std::unique_ptr<ValueTexts>& texts = values_[static_cast<size_t>(c.index)];
    if (!texts) texts = std::make_unique<ValueTexts>();
    std::optional<std::string>& text = (*texts)[byte];
    if (!text)
      text = FormatCellValue(c, byte, context_, options_.naturalUnits, waves_.empty() ? nullptr : &waves_, true);
    return *text;
  }

  // Each wave as the recipe it was made from where one is found, else as
  // its GSM data; named by its recipe or by how it sounds.
  void Waves(const SectionFacts& s) {
    std::vector<const WaveFacts*> entries;
    for (const WaveFacts& w : facts_.waves)
      if (w.machine == s.machine) entries.push_back(&w);
    std::vector<std::optional<FoundRecipe>> recipes;
    for (const WaveFacts* w : entries) {
      // Searched once: the first pass has found it already.
      if (!recipesFound_.count(w->offset))
        recipesFound_[w->offset] = options_.naturalUnits ? FindRecipe(&m_[w->offset]) : std::nullopt;
      recipes.push_back(recipesFound_[w->offset]);
      waves_.push_back({"", w->slot});
    }
    // A recipe's name is surer than a guess from the sound: recipes first.
    std::set<std::string> taken;
    for (bool found : {true, false})
      for (size_t i = 0; i < entries.size(); ++i) {
        if (recipes[i].has_value() != found) continue;
        const std::string name = found                   ? recipes[i]->name
                                 : options_.naturalUnits ? NameOfSound(&m_[entries[i]->offset])
                                                         : "wave" + std::to_string(entries[i]->slot);
        std::string unique = name;
        for (int k = 2; taken.count(unique); ++k) unique = name + std::to_string(k);
        taken.insert(unique);
        waves_[i].first = unique;
      }
    for (size_t i = 0; i < entries.size(); ++i) {
      const WaveFacts* w = entries[i];
      const std::string head = "  wave " + std::to_string(w->slot) + " " + waves_[i].first;
      if (recipes[i]) {
        out_ += head + " recipe " + recipes[i]->settings + "\n";
        for (const std::string& part : recipes[i]->parts) out_ += "    " + part + "\n";
        continue;
      }
      const uint8_t* entry = &m_[w->offset];
      const uint8_t* format = entry + 9;
      const uint32_t average = static_cast<uint32_t>(ReadI32(format + 8));
      const int bits = ReadU16(format + 14), extra = ReadU16(format + 16);
      out_ += head + " gsm rate=" + std::to_string(static_cast<uint32_t>(w->sampleRate));
      const int64_t blocks = w->storedSize / 65;
      if (w->decodedLength != blocks * 640) out_ += " decodedLength=" + std::to_string(w->decodedLength);
      if (average != static_cast<uint32_t>(static_cast<uint64_t>(static_cast<uint32_t>(w->sampleRate)) * 65 / 320))
        out_ += " avgBytesPerSec=" + std::to_string(average);
      if (bits != 0) out_ += " bitsPerSample=" + std::to_string(bits);
      if (extra != 2) out_ += " extraSize=" + std::to_string(extra);
      out_ += "\n";
      for (int32_t at = 0; at < w->storedSize && !Full(); at += 65)
        out_ += "    data " + Hex(entry + 29 + at, 65) + "\n";
    }
  }

  // A sampler's empty cells hold the byte each column holds most often.
  void Fill(Rows& rows) {
    std::string line;
    for (const Column& c : columns_) {
      std::array<int32_t, 256> counts{};
      for (int32_t r = 0; r < rows.count; ++r) ++counts[rows.At(r, c.index)];
      const int most = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
      rows.empty[c.index] = static_cast<uint8_t>(most);
      if (most != EmptyByte(c)) line += " " + c.name + "=" + Value(c, static_cast<uint8_t>(most));
    }
    if (!line.empty()) out_ += "  fill" + line + "\n";
  }

  // Row 0's parameters are 'set' lines (its notes and a sampler's cells
  // belong to the patterns, with the notes they start).
  static bool InSet(const Column& c) { return c.kind == CellKind::kParameter && !c.note; }

  // A parameter at the language's default, which no later row changes, goes
  // without saying: the compiler writes the default itself.
  bool SaysNothing(const Rows& rows, const Column& c) const {
    if (defaultsOff_ || !c.info || c.info->defaultByte != rows.At(0, c.index)) return false;
    for (int32_t r = 1; r < rows.count; ++r)
      if (!rows.Empty(r, c.index)) return false;
    return true;
  }

  void Set(const Rows& rows) {
    std::vector<std::string> cells;
    for (const Column& c : columns_)
      if (InSet(c) && !rows.Empty(0, c.index) && !SaysNothing(rows, c))
        cells.push_back(c.name + "=" + Value(c, rows.At(0, c.index)));
    // Lines of about a hundred characters, as a song is written.
    std::string line;
    for (const std::string& cell : cells) {
      if (!line.empty() && line.size() + 1 + cell.size() > 100) out_ += line + "\n", line.clear();
      line += (line.empty() ? "  set " : " ") + cell;
    }
    if (!line.empty()) out_ += line + "\n";
  }

  bool BlockEmpty(const Rows& rows, const Block& b) const {
    for (int32_t r = 0; r < b.length; ++r)
      for (const Column& c : columns_)
        if (Cell(rows, b, r, c.index) != rows.empty[c.index]) return false;
    return true;
  }

  // Row r of a block, with row 0's parameters, which are 'set', read as empty.
  uint8_t Cell(const Rows& rows, const Block& b, int32_t r, int c) const {
    const int32_t row = b.start + r;
    return row == 0 && InSet(columns_[c]) ? rows.empty[c] : rows.At(row, c);
  }

  // The transposition that turns block a into block b, if there is one: 0
  // for equal blocks.
  std::optional<int> Transposition(const Rows& rows, const Block& a, const Block& b) const {
    if (a.length != b.length) return std::nullopt;
    auto named = [](uint8_t note) { return note != 0 && note != 255 && !NoteName(note).empty(); };
    auto semitones = [](uint8_t note) { return 12 * (note >> 4) + (note & 15); };
    std::optional<int> shift;
    for (int32_t r = 0; r < a.length; ++r) {
      for (const Column& c : columns_) {
        const uint8_t x = Cell(rows, a, r, c.index), y = Cell(rows, b, r, c.index);
        if (!c.note || !named(x) || !named(y)) {
          if (x != y) return std::nullopt;
          continue;
        }
        const int d = semitones(y) - semitones(x);
        if (shift && *shift != d) return std::nullopt;
        shift = d;
      }
    }
    return shift.value_or(0);
  }

  // --- Ramps ------------------------------------------------------------------

  struct FoundRamp {
    const Column* column;
    int32_t start, end, every;
    uint8_t from, to;
  };

  // Whether a ramp from cells[i] to tick `end` every `every` ticks writes
  // exactly cells[i..j]: the builder's own steps, linear in bytes, rounded
  // half away from zero, each written only when its byte changes (so a slow
  // ramp's end may lie past its last written cell).
  static bool RampWrites(const std::vector<std::pair<int32_t, uint8_t>>& cells, size_t i, size_t j, int32_t end,
                         int32_t every) {
    const int32_t start = cells[i].first;
    const uint8_t from = cells[i].second, to = cells[j].second;
    size_t k = i;
    int last = -1;
    for (int64_t t = start;; t += every) {
      if (t > end) t = end;
      const double share = static_cast<double>(t - start) / static_cast<double>(end - start);
      const double exact = from + (static_cast<double>(to) - from) * share;
      const int byte = static_cast<int>(exact < 0 ? exact - 0.5 : exact + 0.5);
      if (byte != last) {
        if (k > j || cells[k].first != t || cells[k].second != byte) return false;
        ++k;
      }
      last = byte;
      if (t == end) break;
    }
    return k == j + 1;
  }

  // Runs of a parameter's cells that a ramp writes become that ramp, and
  // leave the rows: a fade reads as one line, and the patterns around it
  // repeat where they did.
  std::vector<FoundRamp> FindRamps(Rows& rows) const {
    constexpr size_t kShortest = 4, kLongest = 1024;  // cells
    constexpr int kSteps = 12;                        // spacings tried, and ends past the last cell
    std::vector<FoundRamp> found;
    for (const Column& c : columns_) {
      if (c.kind != CellKind::kParameter || c.note) continue;
      std::vector<std::pair<int32_t, uint8_t>> cells;
      // Monotone runs that no ramp writes cost a pass per end: a column has
      // a budget of steps, so that no module can make the search slow.
      int64_t budget = int64_t{1} << 22;
      for (int32_t r = 1; r < rows.count; ++r)
        if (!rows.Empty(r, c.index)) cells.emplace_back(r, rows.At(r, c.index));
      for (size_t i = 0; i + kShortest <= cells.size();) {
        size_t best = 0;
        int32_t bestEvery = 1, bestEnd = 0;
        // The spacing divides the first gap: a slow ramp writes only the
        // steps whose byte changes.
        const int32_t gap = cells[i + 1].first - cells[i].first;
        std::vector<int32_t> everys;
        for (int32_t d = gap; d >= 1 && std::ssize(everys) < kSteps; --d)
          if (gap % d == 0) everys.push_back(d);
        const int direction = cells[i + 1].second > cells[i].second ? 1 : -1;
        for (const int32_t every : everys) {
          for (size_t j = i + 1; j < cells.size() && j - i < kLongest && budget >= 0; ++j) {
            // Every written step lies on the ramp's grid, and the bytes
            // move one way.
            if (j > i + 1 && (cells[j - 1].first - cells[i].first) % every != 0) break;
            if ((cells[j].second - cells[j - 1].second) * direction <= 0) break;
            if (j - i + 1 < kShortest || j <= best) continue;
            const int32_t limit = j + 1 < cells.size() ? cells[j + 1].first : rows.count;
            for (int32_t end = cells[j].first, m = 0; end < limit && m < kSteps; end += every, ++m) {
              budget -= static_cast<int64_t>(end - cells[i].first) / every + 1;
              if (budget < 0) break;
              if (RampWrites(cells, i, j, end, every)) {
                best = j, bestEvery = every, bestEnd = end;
                break;
              }
            }
          }
        }
        if (best == 0) {
          ++i;
          continue;
        }
        found.push_back({&c, cells[i].first, bestEnd, bestEvery, cells[i].second, cells[best].second});
        for (size_t k = i; k <= best; ++k)
          rows.bytes[static_cast<size_t>(cells[k].first) * rows.columns + c.index] = rows.empty[c.index];
        i = best + 1;
      }
    }
    return found;
  }

  void WriteRamps(const std::vector<FoundRamp>& ramps) {
    for (const FoundRamp& r : ramps) {
      out_ += "  ramp " + r.column->name + " " + Value(*r.column, r.from) + ".." + Value(*r.column, r.to) + " " +
              Position(r.start) + ".." + Position(r.end);
      if (r.every != 1) out_ += " every " + std::to_string(r.every);
      out_ += "\n";
    }
  }

  // --- Patterns ---------------------------------------------------------------

  // The patterns and play lines at the block length that takes the fewest
  // lines: a song's phrases are a bar, two, four or eight long.
  void Patterns(const Rows& rows) {
    std::vector<int32_t> lengths;
    const auto chosen = blockRows_.find(machine_);
    if (options_.blockRows > 0) lengths.push_back(options_.blockRows);
    // The pass that found the sections chose already: positions change
    // the play lines' words, not their count.
    else if (chosen != blockRows_.end()) lengths.push_back(chosen->second);
    else
      for (int bars : {8, 4, 2, 1}) lengths.push_back(4 * bars * ticksPerBeat_);
    std::string best;
    size_t bestLines = SIZE_MAX;
    std::vector<int32_t> bestStarts;
    for (const int32_t length : lengths) {
      std::vector<int32_t> starts;
      std::string text = PatternsOf(rows, length, starts);
      const size_t count = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
      // A text past what a song file holds fails whatever the others take.
      const bool tooLarge = text.size() > kMaxSongFileBytes;
      if (count < bestLines || tooLarge)
        best = std::move(text), bestLines = count, bestStarts = std::move(starts), blockRows_[machine_] = length;
      if (tooLarge) break;
    }
    out_ += best;
    for (int32_t tick : bestStarts) starts_[tick].insert(machine_);
  }

  // A tick as a position: by the nearest section within four bars of it
  // ("bar73", "bar73-32"), else as a number.
  std::string Position(int32_t tick) const {
    const int32_t near = 16 * ticksPerBeat_;
    const std::pair<const int32_t, std::string>* best = nullptr;
    for (const auto& section : sectionNames_)
      if (std::abs(section.first - tick) <= near &&
          (!best || std::abs(section.first - tick) < std::abs(best->first - tick)))
        best = &section;
    if (!best) return std::to_string(tick);
    const int32_t offset = tick - best->first;
    return best->second + (offset > 0 ? "+" : "") + (offset != 0 ? std::to_string(offset) : "");
  }

  std::string PatternsOf(const Rows& rows, int32_t blockRows, std::vector<int32_t>& starts) {
    struct Use {
      int pattern;
      int shift;
      int32_t start;
    };
    std::string out;
    std::vector<Block> patterns;
    std::vector<Use> uses;
    // Blocks that can be transpositions of each other share a shape: the
    // same bytes with every named note replaced by a mark. Only patterns of
    // the same shape are compared.
    std::map<std::string, std::vector<int>> byShape;
    for (int32_t start = 0; start < rows.count; start += blockRows) {
      const Block b{start, std::min<int32_t>(blockRows, rows.count - start)};
      if (BlockEmpty(rows, b)) continue;
      std::string shape;
      shape.reserve(static_cast<size_t>(b.length) * columns_.size());
      for (int32_t r = 0; r < b.length; ++r)
        for (const Column& c : columns_) {
          const uint8_t x = Cell(rows, b, r, c.index);
          shape.push_back(static_cast<char>(c.note && x != 0 && x != 255 && !NoteName(x).empty() ? 0 : x));
        }
      std::vector<int>& candidates = byShape[shape];
      std::optional<Use> use;
      for (size_t k = 0; k < candidates.size() && !use; ++k)
        if (auto shift = Transposition(rows, patterns[candidates[k]], b)) use = Use{candidates[k], *shift, start};
      if (!use) {
        patterns.push_back(b);
        candidates.push_back(static_cast<int>(patterns.size() - 1));
        use = Use{static_cast<int>(patterns.size() - 1), 0, start};
      }
      uses.push_back(*use);
    }
    auto name = [](size_t p) { return std::string("p").append(std::to_string(p + 1)); };
    for (size_t p = 0; p < patterns.size() && out.size() <= kMaxSongFileBytes; ++p)
      Pattern(rows, patterns[p], name(p), out);

    // Runs of adjacent blocks share a play line, of at most 16 items so that
    // it reads at a glance; repeats of one item fold into *N.
    constexpr int kItemsPerLine = 16;
    int32_t runEnd = -1;
    for (size_t i = 0; i < uses.size() && out.size() <= kMaxSongFileBytes;) {
      out += "  play " + Position(uses[i].start);
      // Only where a run starts does the machine come in.
      if (uses[i].start != runEnd) starts.push_back(uses[i].start);
      int32_t next = uses[i].start;
      for (int items = 0; i < uses.size() && uses[i].start == next && items < kItemsPerLine; ++items) {
        size_t k = i;
        int32_t at = next;
        const int32_t length = patterns[uses[i].pattern].length;
        while (k < uses.size() && uses[k].start == at && uses[k].pattern == uses[i].pattern &&
               uses[k].shift == uses[i].shift)
          ++k, at += length;
        out.append(" ").append(name(static_cast<size_t>(uses[i].pattern)));
        if (uses[i].shift > 0) out.append("+");
        if (uses[i].shift != 0) out.append(std::to_string(uses[i].shift));
        if (k - i > 1) out.append("*").append(std::to_string(k - i));
        next = at;
        i = k;
      }
      runEnd = next;
      out += "\n";
    }
    return out;
  }

  void Pattern(const Rows& rows, const Block& b, const std::string& name, std::string& out) {
    // The columns the block uses, notes first.
    std::vector<const Column*> used;
    for (bool notes : {true, false})
      for (const Column& c : columns_) {
        if (c.note != notes) continue;
        for (int32_t r = 0; r < b.length; ++r)
          if (Cell(rows, b, r, c.index) != rows.empty[c.index]) {
            used.push_back(&c);
            break;
          }
      }
    // The cells' texts are the machine's own (Value), written once each.
    static const std::string kEmpty = ".";
    std::vector<std::vector<const std::string*>> grid;
    std::vector<size_t> width;
    for (const Column* c : used) width.push_back(c->name.size());
    std::vector<int32_t> rowNumbers;
    for (int32_t r = 0; r < b.length; ++r) {
      std::vector<const std::string*> cells;
      bool any = false;
      for (size_t k = 0; k < used.size(); ++k) {
        const uint8_t byte = Cell(rows, b, r, used[k]->index);
        const bool empty = byte == rows.empty[used[k]->index];
        cells.push_back(empty ? &kEmpty : &Value(*used[k], byte));
        any = any || !empty;
        width[k] = std::max(width[k], cells.back()->size());
      }
      if (!any) continue;
      while (!cells.empty() && *cells.back() == ".") cells.pop_back();
      grid.push_back(std::move(cells));
      rowNumbers.push_back(r);
    }
    out += "  pattern " + name + " " + std::to_string(b.length) + "\n";
    // A pattern of a row or two names its cells, without a grid to read.
    if (grid.size() <= 2) {
      for (size_t i = 0; i < grid.size(); ++i) {
        std::string line = "    " + std::to_string(rowNumbers[i]);
        for (size_t k = 0; k < grid[i].size(); ++k)
          if (*grid[i][k] != ".") line += " " + used[k]->name + "=" + *grid[i][k];
        out += line + "\n";
      }
      return;
    }
    const size_t numberWidth = std::max<size_t>(std::string("columns").size(), std::to_string(b.length - 1).size());
    // Each cell padded to its column's width, and no line ends in spaces.
    auto padded = [](std::string& line, const std::string& s, size_t w) {
      line += s;
      line.append(w > s.size() ? w - s.size() : 0, ' ');
    };
    auto endLine = [&out](std::string& line) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out.append(line).append("\n");
    };
    std::string line = "    ";
    padded(line, "columns", numberWidth);
    for (size_t k = 0; k < used.size(); ++k) padded(line.append("  "), used[k]->name, width[k]);
    endLine(line);
    for (size_t i = 0; i < grid.size() && out.size() <= kMaxSongFileBytes; ++i) {
      line = "    ";
      padded(line, std::to_string(rowNumbers[i]), numberWidth);
      for (size_t k = 0; k < grid[i].size(); ++k) padded(line.append("  "), *grid[i][k], width[k]);
      endLine(line);
    }
  }

  std::span<const uint8_t> m_;
  const ModuleFacts& facts_;
  DecompileOptions options_;
  UnitContext context_;
  int ticksPerBeat_ = 4;
  int32_t length_ = 0;
  std::vector<std::string> names_;
  std::vector<Column> columns_;
  WaveNames waves_;
  int machine_ = 0;                          // the one being written
  bool defaultsOff_ = false;                 // the current machine's
  std::map<int32_t, std::set<int>> starts_;  // where machines' play lines start
  std::map<int32_t, std::string> sectionNames_;
  std::map<int, int32_t> blockRows_;                           // each machine's pattern length, once chosen
  std::map<size_t, std::optional<FoundRecipe>> recipesFound_;  // by the wave entry's offset
  using ValueTexts = std::array<std::optional<std::string>, 256>;
  std::vector<std::unique_ptr<ValueTexts>> values_;  // the current machine's, by column
  std::string out_;
};

}  // namespace

bool DecompileModule(std::span<const uint8_t> module, const DecompileOptions& options, std::string& text,
                     std::string& error) {
  const ValidationReport report = ValidateModule(module);
  if (!report.Valid()) {
    error = "the module is not valid: " + report.problems[0].Describe(module);
    return false;
  }
  // The engine plays a negative length as none, but a song's 'length' is
  // refused below 0: no song builds to these bytes.
  if (const int32_t length = ModuleHeader::Read(module).songLength; length < 0) {
    error = "its length is " + std::to_string(length) +
            " ticks, which no song can say (a song's length is 0 or more); nothing is written";
    return false;
  }
  text = Decompiler(module, report.facts, options).Run();
  if (text.size() > kMaxSongFileBytes) {
    text.clear();
    text.shrink_to_fit();
    error = "its song would be larger than the " + std::to_string(kMaxSongFileBytes) +
            " bytes a song file may have, which build could not read back; nothing is written";
    return false;
  }
  return true;
}

}  // namespace zeb::song
