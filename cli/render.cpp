// zeb render: renders module files (or the embedded song) to WAV, optionally
// as 32-bit float, to standard output, in part, with machines muted or
// soloed, and with one stem per machine that reaches the master.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "cli/commands.h"
#include "session/positions.h"
#include "cli/progress.h"
#include "engine/engine.h"
#include "engine/mixer.h"
#include "engine/module_format.h"
#include "engine/render_threads.h"
#include "engine/tick_loop.h"
#include "engine/validate.h"
#include "files/made_outputs.h"
#include "files/output_file.h"
#include "files/printable_text.h"
#include "renderer/wav_file.h"

namespace zeb::cli {

namespace {

struct RenderOptions {
  std::vector<std::string> modules;
  std::string output;
  bool quiet = false;
  bool floatSamples = false;
  bool force = false;
  int64_t ticks = -1;
  std::string from, to;  // positions, empty for the song's ends
  std::vector<std::string> mute;  // machine numbers or names
  std::vector<std::string> solo;
  std::string stemsDir;
  int threads = DefaultRenderThreads();
};

struct Failure {
  int code;
  std::string message;
};

// One WAV of the render, in the chosen sample format.
class WavOutput {
 public:
  bool Open(const std::string& path, uint32_t dataBytes, bool floatSamples, const files::OutputOptions& options,
            std::string& error) {
    floatSamples_ = floatSamples;
    return file_.Open(path, dataBytes, floatSamples, options, error);
  }
  // Writes a tick's samples in this output's sample format.
  bool WriteTick(const float* mix, const int16_t* pcm, int frames, uint8_t masterVolume, std::string& error) {
    if (!floatSamples_) return file_.Write(std::span<const int16_t>(pcm, 2 * static_cast<size_t>(frames)), error);
    floats_.resize(2 * static_cast<size_t>(frames));
    for (int k = 0; k < 2 * frames; ++k)
      floats_[k] =
          static_cast<float>(static_cast<double>(masterVolume) * static_cast<double>(mix[k]) * 127.0 / 32768.0);
    return file_.Write(std::span<const float>(floats_), error);
  }
  bool Finish(std::string& error) { return file_.Finish(error); }
  files::OutputFile* Output() { return &file_.Output(); }

 private:
  WavFile file_;
  bool floatSamples_ = false;
  std::vector<float> floats_;
};

// Collects, per machine, the signal it routes into the master in each tick.
class StemTap final : public MasterTap {
 public:
  void Routed(int source, const float* buffer, float gain, int samples) override {
    std::vector<float>& stem = stems_[source];
    if (stem.size() < static_cast<size_t>(samples)) stem.resize(static_cast<size_t>(samples), 0.0f);
    for (int k = 0; k < samples; ++k)
      stem[k] = static_cast<float>(static_cast<double>(stem[k]) + static_cast<double>(buffer[k]) * gain);
  }
  std::map<int, std::vector<float>>& Stems() { return stems_; }

 private:
  std::map<int, std::vector<float>> stems_;
};

std::string DefaultOutputName(const LoadedModule& module) {
  if (module.name == "embedded song") return "output.wav";
  // A song folder's WAV goes beside the folder.
  std::string name = module.name;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  std::filesystem::path path(name);
  // "." or ".." names the folder by where it is: its own name, not a
  // hidden "..wav" inside it.
  if (path.filename() == "." || path.filename() == "..") {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
    if (error || !real.has_filename()) return "output.wav";
    const std::filesystem::path wav = real.parent_path() / (real.filename().string() + ".wav");
    const std::filesystem::path shown = std::filesystem::relative(wav, error);
    return (error || shown.empty() ? wav : shown).string();
  }
  return path.replace_extension(".wav").string();
}

// The machines --mute and --solo name, by number or by the song's names.
std::optional<Failure> ResolveMix(const LoadedModule& module, const RenderOptions& o, std::vector<int>& muted,
                                  std::vector<int>& solo) {
  std::string error;
  if (!ResolveMachines(module, o.mute, muted, error)) return Failure{kUsage, module.name + ": --mute " + error};
  if (!ResolveMachines(module, o.solo, solo, error)) return Failure{kUsage, module.name + ": --solo " + error};
  for (int index : solo) {
    const uint8_t type = module.bytes[HeaderLayout::kMachineTypes + index];
    if (!IsGenerator(type))
      std::fprintf(stderr,
                   "zeb render: warning: %s: --solo %s is a %s, not a generator: --solo silences the other "
                   "generators and leaves effects as they are\n",
                   files::Printable(module.name).c_str(), MachineName(module, index).c_str(), MachineKindName(type));
  }
  return std::nullopt;
}

// "05-lead": the machine's index, zero-padded so that the files sort in
// order, and its name in the song, or its kind for a module.
std::string StemName(const LoadedModule& module, const Engine& engine, int index) {
  const std::string number = std::to_string(index);
  const size_t width = engine.machineCount > 100 ? 3 : 2;
  const std::string name = static_cast<size_t>(index) < module.machineNames.size()
                               ? module.machineNames[static_cast<size_t>(index)]
                               : MachineKindName(engine.machineTypes[index]);
  return std::string(width - std::min(width, number.size()), '0') + number + "-" + name;
}

// The WAV of the mix and, with --stems, one per machine feeding the master.
struct RenderOutputs {
  WavOutput mix;
  StemTap tap;
  files::NewFolders stemsFolder;  // removed after the stems in it, unless they are put in place
  std::map<int, std::unique_ptr<WavOutput>> stems;
  int64_t fullScale = 0;  // 16-bit samples at either end of the range

  bool Open(const Engine& engine, const LoadedModule& module, const std::string& path, uint32_t dataBytes,
            const RenderOptions& o, const files::OutputOptions& mixOptions, const files::OutputOptions& options,
            std::string& error) {
    if (!mix.Open(path, dataBytes, o.floatSamples, mixOptions, error)) return false;
    if (o.stemsDir.empty()) return true;
    if (!stemsFolder.Create(o.stemsDir, error)) return false;
    for (int c = 0; c < engine.connectionCount; ++c) {
      const int source = engine.Connection(c, 0);
      if (engine.Connection(c, 1) != 0 || stems.count(source)) continue;
      const std::string stemPath = o.stemsDir + "/" + StemName(module, engine, source) + ".wav";
      auto stem = std::make_unique<WavOutput>();
      if (!stem->Open(stemPath, dataBytes, o.floatSamples, options, error)) return false;
      stems[source] = std::move(stem);
    }
    return true;
  }

  // Writes `frames` frames of a tick from its frame `first` on.
  bool WriteTick(const TickBlock& block, int first, int frames, std::string& error) {
    const size_t at = 2 * static_cast<size_t>(first);
    if (!mix.WriteTick(block.mix + at, block.pcm + at, frames, block.masterVolume, error)) return false;
    for (int k = 0; k < 2 * frames; ++k) fullScale += block.pcm[at + k] == 32767 || block.pcm[at + k] == -32768;
    for (auto& [source, stem] : stems) {
      std::vector<float>& signal = tap.Stems()[source];
      signal.resize(2 * static_cast<size_t>(block.frames), 0.0f);
      stemPcm_.resize(signal.size());
      ConvertToPcm(block.masterVolume, signal.data(), stemPcm_.data(), static_cast<int>(signal.size()));
      if (!stem->WriteTick(signal.data() + at, stemPcm_.data() + at, frames, block.masterVolume, error)) return false;
      std::fill(signal.begin(), signal.end(), 0.0f);
    }
    return true;
  }

  // The WAV and its stems are put in place together, or none of them.
  bool Commit(std::string& error) {
    std::vector<files::OutputFile*> group = {mix.Output()};
    bool finished = mix.Finish(error);
    for (auto& [source, stem] : stems) {
      finished = finished && stem->Finish(error);
      group.push_back(stem->Output());
    }
    if (!finished || !files::CommitAll(group, error)) return false;
    stemsFolder.Keep();
    return true;
  }

 private:
  std::vector<int16_t> stemPcm_;
};

// What a render wrote, in a line: where, how long, and what clipped.
std::string Summary(const std::string& path, int64_t frames, const RenderOptions& o, const RenderOutputs& outputs) {
  char length[32];
  const int64_t ms = frames * 1000 / kSampleRate;
  std::snprintf(length, sizeof length, "%lld:%02lld.%lld", static_cast<long long>(ms / 60000),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms / 100 % 10));
  std::string line = "wrote " + (path == "-" ? std::string("standard output") : path) + " (" + length + ", " +
                     (o.floatSamples ? "32-bit float" : "16-bit") + ")";
  if (!outputs.stems.empty())
    line += " and " + std::to_string(outputs.stems.size()) + (outputs.stems.size() == 1 ? " stem" : " stems") + " in " +
            o.stemsDir;
  line += outputs.fullScale == 0 ? "; nothing clipped"
                                 : "; " + std::to_string(outputs.fullScale) + " samples clipped at full scale" +
                                       (o.floatSamples ? " in 16 bits (the float file keeps them)" : "");
  return line;
}

// The module's bytes go to the engine: the command keeps no copy of its own.
std::optional<Failure> RenderOne(LoadedModule& module, const std::string& outputPath, const RenderOptions& o,
                                 const files::OutputOptions& options) {
  const std::string& name = module.name;
  std::vector<int> muted, solo;
  if (auto failure = ResolveMix(module, o, muted, solo)) return failure;
  std::string error;
  if (!CheckSectionNames(module.sections, o.from, o.to, error)) return Failure{kUsage, name + ": " + error};
  const auto slice = ChooseSlice(module.bytes, module.sections, o.ticks, o.from, o.to, error);
  if (!slice) return Failure{kUsage, name + ": " + error};
  if (!slice->note.empty() && !o.quiet)
    std::fprintf(stderr, "zeb render: %s\n", files::Printable(name + ": " + slice->note).c_str());
  const int64_t frames = slice->frames;
  const uint64_t bytesPerFrame = o.floatSamples ? 8 : 4;
  if (static_cast<uint64_t>(frames) * bytesPerFrame > kMaxWavDataBytes)
    return Failure{kBadInput, name + ": the song renders " + std::to_string(frames) +
                                  " frames, more than a WAV file can describe"};
  const uint32_t dataBytes = static_cast<uint32_t>(frames * static_cast<int64_t>(bytesPerFrame));

  auto engine = std::make_unique<Engine>();
  if (!StartEngine(*engine, std::move(module.bytes), error)) return Failure{kBadInput, name + ": " + error};
  ApplyMuteAndSolo(*engine, muted, solo);
  SetRenderThreads(*engine, o.threads);
  // Every output is open, and refused if it exists, before a tick is
  // rendered; but the WAV this command wrote last time, unchanged since, is
  // the render being redone, and is replaced.
  files::OutputOptions mixOptions = options;
  if (outputPath != "-" && files::IsMadeOutput(outputPath)) mixOptions.force = true;
  RenderOutputs outputs;
  if (!outputs.Open(*engine, module, outputPath, dataBytes, o, mixOptions, options, error))
    return Failure{kIoFailure, error};

  Progress progress(!o.quiet && isatty(STDERR_FILENO), frames, o.modules.size() > 1 ? name : "");
  int64_t framesWritten = 0;
  const bool complete = RenderSlice(
      *engine, slice->from, slice->to,
      [&](const TickBlock& block, int first, int count) {
        if (!outputs.WriteTick(block, first, count, error)) return false;
        framesWritten += count;
        progress.Update(framesWritten);
        return true;
      },
      // The stems collect from the slice's first tick on.
      [&] {
        if (!outputs.stems.empty()) engine->masterTap = &outputs.tap;
      });
  progress.Done();
  if (!complete || !outputs.Commit(error)) return Failure{kIoFailure, error};
  if (outputPath != "-") files::NoteMadeOutput(outputPath);
  if (!o.quiet)
    std::fprintf(stderr, "zeb render: %s\n", files::Printable(Summary(outputPath, frames, o, outputs)).c_str());
  return std::nullopt;
}

// One input of the command, with the output it renders to.
struct PlannedRender {
  std::string path;  // as given, "" for the embedded song
  std::string output;
  std::optional<LoadedModule> kept;  // an input that cannot be read twice (a pipe)
  bool loaded = false;
};

int Run(const RenderOptions& o) {
  if (!o.output.empty() && o.modules.size() > 1) {
    std::fprintf(stderr, "zeb render: -o names one output; give one module, or none to use each module's name\n");
    return kUsage;
  }
  if (!o.stemsDir.empty() && o.output == "-") {
    std::fprintf(stderr, "zeb render: --stems cannot be combined with -o -\n");
    return kUsage;
  }
  // A song read from standard input has no name for its WAV to take.
  if (o.output.empty() && std::find(o.modules.begin(), o.modules.end(), "-") != o.modules.end())
    return Fail("render", kUsage, "a song from standard input (-) needs -o to name its WAV (-o - for standard output)");
  int result = kSuccess;
  auto report = [&result](const Failure& failure) {
    std::fprintf(stderr, "zeb render: %s\n", files::Printable(failure.message).c_str());
    if (result == kSuccess) result = failure.code;
  };
  // Every input of the whole command (modules, songs and the waves they
  // read) is known before anything is written, so that no output of one
  // input replaces what another reads. Only one module at a time is held in
  // memory: the rest are read again when their turn comes, but for those
  // that cannot be read twice.
  files::OutputOptions options;
  options.force = o.force;
  std::vector<PlannedRender> plan;
  for (size_t i = 0; i < std::max<size_t>(o.modules.size(), 1); ++i) {
    PlannedRender render;
    render.path = o.modules.empty() ? "" : o.modules[i];
    LoadedModule module;
    if (!LoadInput("render", render.path, Check::kValidate, module, o.quiet)) {
      if (result == kSuccess) result = kBadInput;
      // A song that does not compile still names its waves, and a file that
      // is no module is still somebody's: the other renders leave them be.
      options.inputs.insert(options.inputs.end(), module.inputs.begin(), module.inputs.end());
    } else {
      render.loaded = true;
      render.output = o.output.empty() ? DefaultOutputName(module) : o.output;
      options.inputs.insert(options.inputs.end(), module.inputs.begin(), module.inputs.end());
      if (!render.path.empty() && module.inputs.empty()) render.kept = std::move(module);
    }
    plan.push_back(std::move(render));
  }
  std::set<std::string> outputs;
  for (PlannedRender& render : plan) {
    if (!render.loaded) continue;
    if (render.output != "-" && !outputs.insert(render.output).second) {
      report({kIoFailure,
              render.output + " is written twice by this run; render " + render.path + " on its own, or give it -o"});
      continue;
    }
    LoadedModule module;
    if (render.kept) {
      module = std::move(*render.kept);
      render.kept.reset();
    } else if (!LoadInput("render", render.path, Check::kValidate, module, true)) {
      if (result == kSuccess) result = kBadInput;
      continue;
    }
    if (const auto failure = RenderOne(module, render.output, o, options)) report(*failure);
  }
  return result;
}

}  // namespace

void AddRenderCommand(CLI::App& app, int& exitCode) {
  auto o = std::make_shared<RenderOptions>();
  CLI::App* render = app.add_subcommand("render", "Render modules or songs (default: the embedded song) to WAV");
  render->add_option("module", o->modules, "Module files, song files or song folders to render");
  render->add_option("-o,--output", o->output,
                     "Output WAV file, or - for standard output (default: each module's name with .wav; "
                     "output.wav for the embedded song; a song from standard input needs it)");
  render->add_flag("-q,--quiet", o->quiet, "Show nothing but errors");
  render->add_flag("--float", o->floatSamples, "Write 32-bit float samples, without truncation or saturation");
  render->add_flag("-f,--force", o->force, "Overwrite existing output files");
  render->add_option("--threads", o->threads, "Render on N threads (default: every core); the bytes are the same")
      ->check(WholeNumber(1, kMaxRenderThreads));
  CLI::Option* ticks =
      render->add_option("--ticks", o->ticks, "Render only the first N ticks")->check(WholeNumber(0, kMaxTicks));
  render->add_option("--from", o->from, "Start at a tick (1152), a time (1:30, 1:30.250) or a section (drop, drop+64)")
      ->excludes(ticks);
  render->add_option("--to", o->to, "Stop before this position (as --from; default: the song's end)")->excludes(ticks);
  // One value per --mute and --solo, so that a module may follow them.
  AddMixOptions(*render, o->mute, o->solo);
  render->add_option("--stems", o->stemsDir,
                     "Also write one WAV per machine that feeds the master, with what it routes there");
  render->footer("Exit status: 0 success, 1 bad input, 2 usage error, 3 output could not be written.");
  render->callback([o, &exitCode] { exitCode = Run(*o); });
}

}  // namespace zeb::cli
