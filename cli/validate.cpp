// zeb validate: checks module files, printing every problem with its byte
// offset and machine, and warning about parameter values that the machines
// clamp or replace because they have no defined meaning.
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "engine/module_format.h"
#include "engine/validate.h"
#include "machines/synth/synth_machine.h"

namespace zeb::cli {

namespace {

struct ValidateOptions {
  std::vector<std::string> modules;
  bool quiet = false;
};

struct Warning {
  size_t offset;
  int machine;
  std::string message;
};

// Reads a section's pattern: byte of row r, column c.
struct Pattern {
  const std::vector<uint8_t>& m;
  const SectionFacts& s;
  uint8_t At(int32_t r, int c) const { return m[s.patternOffset + static_cast<size_t>(c) * s.rows + r]; }
  size_t OffsetOf(int32_t r, int c) const { return s.patternOffset + static_cast<size_t>(c) * s.rows + r; }
};

void WarnSynth(const Pattern& p, std::vector<Warning>& out) {
  using C = SynthMachine::Column;
  uint8_t parameters[29] = {};
  auto warn = [&](int32_t r, int c, const std::string& text) {
    out.push_back({p.OffsetOf(r, c), p.s.machine, "row " + std::to_string(r) + ": " + text});
  };
  for (int32_t r = 0; r < p.s.rows; ++r) {
    bool set[29] = {};
    for (int c = 0; c < 29; ++c) {
      const uint8_t v = p.At(r, c);
      if (v == kNoChange) continue;
      parameters[c] = v;
      set[c] = true;
    }
    const bool filtered = parameters[C::kFilterType] >= 1 && parameters[C::kFilterType] <= 6;
    const uint8_t unison = parameters[C::kUnison];
    if (set[C::kUnison] && unison == 0) warn(r, C::kUnison, "unison count 0 has no copies to play: the voice is silent");
    if (set[C::kUnison] && unison > 32) warn(r, C::kUnison, "unison count " + std::to_string(unison) + " is clamped to 32");
    for (int c : {C::kWaveform0, C::kWaveform1, C::kWaveform2})
      if (set[c] && parameters[c] > 5)
        warn(r, c, "waveform " + std::to_string(parameters[c]) + " is not one of 0 to 5: the oscillator is off");
    if (set[C::kFilterType] && parameters[C::kFilterType] > 6)
      warn(r, C::kFilterType, "filter type " + std::to_string(parameters[C::kFilterType]) + " is not one of 0 to 6: no filter");
    if (filtered && parameters[C::kResonance] == 0 && (set[C::kResonance] || set[C::kFilterType]))
      warn(r, C::kResonance, "resonance 0 is raised to the smallest q the filter accepts");
    if (set[C::kAmpRelease] && parameters[C::kAmpRelease] == 0)
      warn(r, C::kAmpRelease, "amplitude release 0: the envelope falls silent at once");
    if (filtered && parameters[C::kFilterRelease] == 0 && (set[C::kFilterRelease] || set[C::kFilterType]))
      warn(r, C::kFilterRelease, "filter-envelope release 0: the envelope falls to 0 at once");
    for (int t = 0; t < p.s.trackCount; ++t) {
      const uint8_t note = p.At(r, 29 + t);
      if (note == 0 || note == 255) continue;
      const int base = 12 * (note >> 4) + (note & 15);
      for (int k = 0; k < 3; ++k) {
        const int waveform = parameters[C::kWaveform0 + 3 * k];
        const int n = base + parameters[C::kTranspose0 + 3 * k] - 128;
        if (waveform >= 1 && waveform <= 5 && (n < 0 || n > 191)) {
          warn(r, 29 + t, "note " + std::to_string(note) + " transposed by " +
                              std::to_string(parameters[C::kTranspose0 + 3 * k] - 128) + " leaves the pitch table: clamped");
          break;
        }
      }
    }
  }
}

// One column of an effect whose value `bad` is replaced.
void WarnColumn(const Pattern& p, int column, bool (*bad)(uint8_t), const char* what, std::vector<Warning>& out) {
  for (int32_t r = 0; r < p.s.rows; ++r) {
    const uint8_t v = p.At(r, column);
    if (v != kNoChange && bad(v))
      out.push_back({p.OffsetOf(r, column), p.s.machine,
                     "row " + std::to_string(r) + ": " + what + " " + std::to_string(v) + " " +
                         (v == 0 ? "acts as 1" : "acts as bypass")});
  }
}

std::vector<Warning> Warnings(const std::vector<uint8_t>& m, const ModuleFacts& facts) {
  std::vector<Warning> out;
  for (const SectionFacts& s : facts.sections) {
    const Pattern p{m, s};
    switch (s.type) {
      case kSynth: WarnSynth(p, out); break;
      case kDistortion: WarnColumn(p, 1, [](uint8_t v) { return v == 0; }, "distortion ratio", out); break;
      case kDelay:
        WarnColumn(p, 4, [](uint8_t v) { return v == 0; }, "left delay length", out);
        WarnColumn(p, 5, [](uint8_t v) { return v == 0; }, "right delay length", out);
        break;
      case kFilter: WarnColumn(p, 0, [](uint8_t v) { return v > 5; }, "filter output", out); break;
      default: break;
    }
  }
  return out;
}

std::string Where(const std::vector<uint8_t>& m, size_t offset, int machine) {
  return ModuleProblem{offset, machine, ""}.Describe(m);
}

int Validate(const ValidateOptions& o) {
  int result = kSuccess;
  for (const std::string& path : o.modules) {
    LoadedModule module;
    std::string error;
    if (!ReadModuleFile(path, module, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      result = kBadInput;
      continue;
    }
    const ValidationReport report = ValidateModule(module.bytes);
    for (const ModuleProblem& p : report.problems)
      std::printf("%s: %s\n", path.c_str(), p.Describe(module.bytes).c_str());
    if (!report.Valid()) {
      std::printf("%s: invalid (%zu %s)\n", path.c_str(), report.problems.size(),
                  report.problems.size() == 1 ? "problem" : "problems");
      result = kBadInput;
      continue;
    }
    const std::vector<Warning> warnings = Warnings(module.bytes, report.facts);
    if (!o.quiet)
      for (const Warning& w : warnings)
        std::printf("%s: %swarning: %s\n", path.c_str(), Where(module.bytes, w.offset, w.machine).c_str(),
                    w.message.c_str());
    std::printf("%s: valid", path.c_str());
    if (!warnings.empty()) std::printf(" (%zu %s)", warnings.size(), warnings.size() == 1 ? "warning" : "warnings");
    std::printf("\n");
  }
  return result;
}

}  // namespace

void AddValidateCommand(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<ValidateOptions>();
  CLI::App* validate = app.add_subcommand("validate", "Check module files and report every problem");
  validate->add_option("modules", o->modules, "Module files")->required();
  validate->add_flag("-q,--quiet", o->quiet, "Leave out the warnings");
  validate->footer("Prints each problem with its byte offset and machine; warns about parameter values the\n"
                   "machines clamp or replace. Exit status 0 only when every file is valid.");
  validate->callback([o, &exitCode] { exitCode = Validate(*o); });
}

}  // namespace zeb::cli
