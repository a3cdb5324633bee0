// zeb play: plays the embedded song or a module file through the sound card.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include "cli/commands.h"
#include "engine/validate.h"
#include "playback/sdl_audio_output.h"
#include "playback/song_stream.h"
#include "playback/stream_player.h"
#include "renderer/embedded_module.h"

namespace zeb::cli {

namespace {

std::atomic<bool> interrupted{false};

void OnSignal(int) { interrupted.store(true); }

struct PlayOptions {
  std::string module;
  std::string device;
  bool loop = false;
  bool listDevices = false;
};

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "zeb play: %s\n", message.c_str());
  return code;
}

void ShowStatus(int32_t ms, int32_t tick, int32_t songLength) {
  constexpr int kBarWidth = 30;
  const int filled = songLength > 0 ? static_cast<int>(std::min<int64_t>(tick, songLength) * kBarWidth / songLength) : 0;
  std::fprintf(stderr, "\r %02d:%02d.%03d  tick %6d / %d  [%s%s] ", ms / 60000, ms / 1000 % 60, ms % 1000, tick,
               songLength, std::string(filled, '#').c_str(), std::string(kBarWidth - filled, '.').c_str());
  std::fflush(stderr);
}

int Play(const PlayOptions& options) {
  if (options.listDevices) {
    std::vector<std::string> names;
    std::string error;
    if (!SdlAudioOutput::ListDevices(names, error)) return Fail(kIoFailure, "no audio device: " + error);
    if (names.empty()) return Fail(kIoFailure, "no audio output device found");
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    return kSuccess;
  }
  LoadedModule module{"embedded song", {}};
  std::string error;
  if (!options.module.empty()) {
    if (!ReadModuleFile(options.module, module, error)) return Fail(kBadInput, error);
  } else {
    const auto embedded = EmbeddedModule();
    module.bytes.assign(embedded.begin(), embedded.end());
  }
  const ValidationReport report = ValidateModule(module.bytes);
  if (!report.Valid()) return Fail(kBadInput, module.name + ": " + report.problems.front().Describe(module.bytes));

  // The module is valid, so a failing start-up can only be the device.
  SdlAudioOutput audio(options.device);
  if (!audio.Open(error)) return Fail(kIoFailure, "no audio device: " + error);
  const int32_t songLength = std::max(report.facts.songLength, 0);
  if (songLength == 0) return kSuccess;
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(module.bytes));
  SongStream stream({bytes, {0, 0}, {songLength, 0}, 0}, options.loop ? 0 : 1);
  if (!stream.Start(error)) return Fail(kBadInput, module.name + ": " + error);
  StreamPlayer player(audio, stream);
  if (!player.StartPlayback(error)) return Fail(kIoFailure, "no audio device: " + error);

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  const bool status = isatty(STDERR_FILENO);
  TickStamp heard;
  int32_t into = 0;
  while (!interrupted.load() && !player.Finished()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    if (status && player.Heard(heard, into)) ShowStatus(player.PlaybackTimeMs(), heard.tick, songLength);
  }
  player.StopPlayback();
  if (status) std::fprintf(stderr, "\n");
  return kSuccess;
}

}  // namespace

void AddPlayCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<PlayOptions>();
  CLI::App* play = app.add_subcommand("play", "Play the embedded song, or a module file, through the sound card");
  play->add_option("module", options->module, "Module file to play (default: the embedded song)");
  play->add_flag("--loop", options->loop, "Play the song again and again, each time as the first");
  play->add_option("--device", options->device, "SDL output device to play on (see --list-devices)");
  play->add_flag("--list-devices", options->listDevices, "List the output devices and exit");
  play->footer("Plays exactly what render writes. Stops at the end of the song, or on Ctrl-C. Shows the\n"
               "playback time, the tick being heard and a bar when standard error is a terminal.");
  play->callback([options, &exitCode] { exitCode = Play(*options); });
}

}  // namespace zeb::cli
