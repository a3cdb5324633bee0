// zeb render: renders module files (or the embedded song) to WAV.
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "engine/song.h"
#include "engine/validate.h"
#include "renderer/embedded_module.h"
#include "renderer/offline_renderer.h"
#include "renderer/wav_file.h"

namespace zeb::cli {

namespace {

struct RenderOptions {
  std::vector<std::string> modules;
  std::string output;
};

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "zeb render: %s\n", message.c_str());
  return code;
}

int RenderOne(const LoadedModule& module, const std::string& outputPath) {
  const ValidationReport report = ValidateModule(module.bytes);
  if (!report.Valid()) return Fail(kBadInput, module.name + ": " + report.problems.front().Describe(module.bytes));
  if (static_cast<uint64_t>(report.facts.totalFrames) * 4 > kMaxWavDataBytes)
    return Fail(kBadInput, module.name + ": the song renders " + std::to_string(report.facts.totalFrames) +
                               " frames, more than a WAV file can describe");
  NullAudioOutput audio;
  auto song = std::make_unique<Song>();
  std::string error;
  if (!StartEngine(*song, audio, module.bytes, error)) return Fail(kBadInput, module.name + ": " + error);

  WavFile file;
  if (!file.Open(outputPath, error)) return Fail(kIoFailure, error);
  const auto header = WavHeaderTemplate();
  if (!file.Write(header.data(), header.size(), error)) return Fail(kIoFailure, error);
  int64_t framesWritten = 0;
  const bool complete = RenderTicks(*song, song->songLength, [&](const TickBlock& block) {
    framesWritten += block.frames;
    return file.Write(block.pcm, 4 * static_cast<size_t>(block.frames), error);
  });
  if (!complete || !file.Finish(static_cast<uint32_t>(framesWritten * 4), error)) return Fail(kIoFailure, error);
  return kSuccess;
}

}  // namespace

void AddRenderCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<RenderOptions>();
  CLI::App* render = app.add_subcommand("render", "Render a module file to a 16-bit stereo WAV file");
  render->add_option("module", options->modules, "Module file to render")->required();
  render->add_option("-o,--output", options->output, "Output WAV file")->required();
  render->callback([options, &exitCode] {
    LoadedModule module;
    std::string error;
    if (!ReadModuleFile(options->modules.front(), module, error)) {
      exitCode = Fail(kBadInput, error);
      return;
    }
    exitCode = RenderOne(module, options->output);
  });
}

}  // namespace zeb::cli
