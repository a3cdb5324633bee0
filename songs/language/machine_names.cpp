#include "songs/language/machine_names.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "engine/module_format.h"
#include "songs/language/columns.h"
#include "songs/language/suggest.h"

namespace zeb::song {

namespace {

// What a machine's rows say of it, column by column.
class MachineRows {
 public:
  MachineRows(std::span<const uint8_t> module, const SectionFacts& s, int32_t framesPerTick, int ticksPerBeat)
      : m_(module), s_(s), columns_(ColumnsOf(s.type, s.trackCount)) {
    context_.framesPerTick = framesPerTick;
    context_.ticksPerBeat = ticksPerBeat;
  }

  uint8_t At(int32_t row, const Column& c) const {
    return m_[s_.patternOffset + static_cast<size_t>(c.index) * s_.rows + row];
  }
  const Column* Find(const char* name) const { return FindColumn(columns_, name); }

  // The byte a parameter first takes: the first row that sets it, else the
  // language's default (the module may leave it to the machine's start,
  // which for the names here is close enough).
  int Setting(const char* name) const {
    const Column* c = Find(name);
    if (!c) return -1;
    for (int32_t r = 0; r < s_.rows; ++r)
      if (At(r, *c) != EmptyByte(*c)) return At(r, *c);
    return c->info ? c->info->defaultByte : -1;
  }
  // The setting in the column's unit (ms, Hz, %, st), 0 when it has none.
  double Natural(const char* name) const {
    const Column* c = Find(name);
    const int byte = Setting(name);
    if (!c || byte < c->firstNaturalByte || c->units.empty()) return 0;
    return c->units[0].value(byte, context_);
  }
  // Whether some row sets the column above 0.
  bool Triggered(const char* name) const {
    const Column* c = Find(name);
    if (!c) return false;
    for (int32_t r = 0; r < s_.rows; ++r)
      if (At(r, *c) != EmptyByte(*c) && At(r, *c) != 0) return true;
    return false;
  }

  // Every note of every track: its row, and its semitone counted from the
  // note name C-0.
  struct Note {
    int32_t row;
    int semitone;
  };
  std::vector<Note> Notes() const {
    std::vector<Note> notes;
    for (const Column& c : columns_) {
      if (!c.note) continue;
      for (int32_t r = 0; r < s_.rows; ++r) {
        const uint8_t n = At(r, c);
        const int semitone = n & 15;
        if (n == 0 || n == 255 || semitone < 1 || semitone > 12) continue;
        notes.push_back({r, 12 * ((n >> 4) + c.noteOctave) + semitone - 1});
      }
    }
    std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.row < b.row; });
    return notes;
  }
  int Tracks() const { return s_.trackCount; }
  int TicksPerBeat() const { return context_.ticksPerBeat; }

 private:
  std::span<const uint8_t> m_;
  const SectionFacts& s_;
  std::vector<Column> columns_;
  UnitContext context_;
};

// A synth by how it plays: the octave its notes sound in, how its notes
// begin and end, how fast they come.
std::string SynthRole(const MachineRows& rows) {
  const std::vector<MachineRows::Note> notes = rows.Notes();
  if (rows.Setting("waveform0") == 4) return "hiss";  // noise
  if (notes.empty()) return "synth";
  std::vector<int> pitches;
  for (const auto& n : notes) pitches.push_back(n.semitone);
  std::nth_element(pitches.begin(), pitches.begin() + static_cast<long>(pitches.size() / 2), pitches.end());
  // What is heard: the first oscillator's transposition, and a triangle an
  // octave under its name.
  int heard = pitches[pitches.size() / 2] + static_cast<int>(rows.Natural("transpose0"));
  if (rows.Setting("waveform0") == 5) heard -= 12;
  const bool lowPass = rows.Setting("filterType") == 1;
  if (heard < 12 * 3 + 4 || (lowPass && heard < 12 * 3 + 9)) return "bass";  // under E-3 (A-3 behind a low-pass)
  if (rows.Natural("ampAttack") >= 200 || rows.Natural("ampRelease") >= 500) return "pad";
  int simultaneous = 0;
  for (size_t i = 1; i < notes.size(); ++i) simultaneous += notes[i].row == notes[i - 1].row;
  if (rows.Tracks() > 1 && simultaneous * 2 > static_cast<int>(notes.size())) return "chords";
  if (rows.Natural("ampSustainLevel") < 10 && rows.Natural("ampDecay") <= 500) {
    std::vector<int32_t> gaps;
    for (size_t i = 1; i < notes.size(); ++i)
      if (notes[i].row != notes[i - 1].row) gaps.push_back(notes[i].row - notes[i - 1].row);
    if (gaps.empty()) return "pluck";
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<long>(gaps.size() / 2), gaps.end());
    return gaps[gaps.size() / 2] <= rows.TicksPerBeat() / 2 ? "arp" : "pluck";
  }
  return "lead";
}

std::string Role(const MachineRows& rows, uint8_t type) {
  const std::string kind = MachineKindName(type);
  if (kind == "synth") return SynthRole(rows);
  if (kind == "sampler") return "breaks";
  // The drum synth's noise layer alone is hats; with its tone layer a kit.
  if (kind == "drums")
    return rows.Triggered("noiseTrigger") && !rows.Triggered("toneTrigger") && !rows.Triggered("blendTrigger") ? "hats"
                                                                                                               : "kit";
  if (kind == "filter") {
    static const char* const kByOutput[] = {"filter", "lowpass", "highpass", "bandpass", "notch", "filter"};
    const int output = rows.Setting("output");
    return output >= 0 && output < 6 ? kByOutput[output] : "filter";
  }
  static const std::map<std::string, std::string> kEffects = {
      {"reverb", "hall"}, {"delay", "echo"}, {"distortion", "drive"}, {"flanger", "flange"}, {"equalizer", "eq"}};
  const auto effect = kEffects.find(kind);
  return effect != kEffects.end() ? effect->second : kind;
}

// Words a name may not be: the language's own, lest a line read two ways.
bool Reserved(const std::string& name) {
  static const std::set<std::string> kWords = {"master",  "tempo", "ticksPerBeat", "length",  "magic",   "order",
                                               "section", "notes", "window",       "tracks",  "rows",    "fill",
                                               "wave",    "set",   "at",           "ramp",    "pattern", "play",
                                               "data",    "tone",  "noise",        "columns", "defaults"};
  return kWords.count(name) > 0 || KindFromKeyword(name).has_value();
}

}  // namespace

std::vector<std::string> NameMachines(std::span<const uint8_t> module, const ModuleFacts& facts) {
  const ModuleHeader header = ModuleHeader::Read(module);
  const int n = header.machineCount;
  std::vector<std::string> roles(static_cast<size_t>(n), "master");
  std::vector<uint8_t> types(static_cast<size_t>(n), kMaster);
  for (const SectionFacts& s : facts.sections) {
    if (s.machine == 0) continue;
    types[s.machine] = s.type;
    roles[s.machine] = Role(MachineRows(module, s, facts.initialSamplesPerTick, header.ticksPerBeat), s.type);
  }
  // The generators each machine hears, through any chain of effects.
  std::vector<std::vector<int>> sources(static_cast<size_t>(n));
  const uint8_t* c = &module[HeaderLayout::Connections(n)];
  for (int k = 0; k < header.connectionCount; ++k, c += 3)
    if (c[0] != c[1]) sources[c[1]].push_back(c[0]);
  auto generatorsOf = [&](int machine) {
    std::set<int> found, seen;
    std::vector<int> stack(sources[machine]);
    while (!stack.empty()) {
      const int m = stack.back();
      stack.pop_back();
      if (m == 0 || !seen.insert(m).second) continue;
      const MachineKind* kind = FindMachineKind(types[m]);
      if (kind && kind->generator) found.insert(m);
      else stack.insert(stack.end(), sources[m].begin(), sources[m].end());
    }
    return found;
  };

  std::vector<std::string> names(static_cast<size_t>(n));
  std::set<std::string> taken;
  auto unique = [&](std::string name) {
    std::string candidate = name;
    for (int k = 2; taken.count(candidate) || Reserved(candidate); ++k) candidate = name + std::to_string(k);
    taken.insert(candidate);
    return candidate;
  };
  names[0] = "master";
  taken.insert("master");
  // Generators first, so that an effect can take its source's name.
  for (bool generators : {true, false})
    for (int i = 1; i < n; ++i) {
      const MachineKind* kind = FindMachineKind(types[i]);
      if ((kind && kind->generator) != generators) continue;
      std::string name = roles[i];
      if (!generators) {
        const std::set<int> heard = generatorsOf(i);
        if (heard.size() == 1) {
          name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
          name = names[*heard.begin()] + name;
        }
      }
      names[i] = unique(name);
    }
  return names;
}

bool FindMachines(std::span<const std::string> words, int machineCount, std::span<const std::string> names,
                  std::vector<int>& indices, std::string& error) {
  for (const std::string& word : words) {
    if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos && word.size() < 4) {
      const int index = std::stoi(word);
      if (index < 1 || index >= machineCount) {
        error = word + ": no machine with that number (1 to " + std::to_string(machineCount - 1) + ")";
        return false;
      }
      indices.push_back(index);
      continue;
    }
    const auto found = std::find(names.begin() + std::min<size_t>(1, names.size()), names.end(), word);
    if (found != names.end()) {
      indices.push_back(static_cast<int>(found - names.begin()));
      continue;
    }
    if (names.empty()) {
      error = "'" + word + "' is no machine number, and a module has no machine names (1 to " +
              std::to_string(machineCount - 1) + ")";
      return false;
    }
    std::string listed;
    for (size_t i = 1; i < names.size(); ++i) listed += (listed.empty() ? "" : ", ") + names[i];
    error = "no machine named '" + word + "'" + DidYouMean(word, {names.begin() + 1, names.end()}) +
            " (machines: " + listed + ")";
    return false;
  }
  return true;
}

}  // namespace zeb::song
