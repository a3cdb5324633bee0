// zeb play: plays the embedded song, a module or a song through the sound
// card, exactly as render writes it: the whole song, a region, several times
// or for ever, and with --watch the newest version of a song as it is saved.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/play_session.h"
#include "engine/render_threads.h"
#include "files/process.h"
#include "playback/sdl_audio_output.h"
#include "songs/language/compiler.h"

namespace zeb::cli {

namespace {

struct PlayOptions {
  PlayRequest request;
  std::string device;
  bool loop = false;
  int32_t repeat = 0;
  bool listDevices = false;
};

std::string FolderOf(const std::string& file) {
  const size_t slash = file.find_last_of('/');
  return slash == std::string::npos ? "." : file.substr(0, slash);
}

int ListDevices() {
  std::vector<std::string> names;
  std::string error;
  if (!SdlAudioOutput::ListDevices(names, error)) return Fail("play", kIoFailure, "no audio device: " + error);
  if (names.empty()) return Fail("play", kIoFailure, "no audio output device found");
  for (const std::string& name : names) std::printf("%s\n", name.c_str());
  return kSuccess;
}

int Play(PlayOptions& options) {
  if (options.listDevices) return ListDevices();
  PlayRequest& request = options.request;
  if (options.loop && options.repeat > 0) return Fail("play", kUsage, "--loop and --repeat cannot be combined");
  request.passes = options.loop ? 0 : std::max(options.repeat, 1);
  if (request.watch && !IsSongPath(request.input))
    return Fail("play", kUsage, "--watch needs a song: a .song file or a folder holding main.song");

  // The terminal goes into raw mode and the device plays: an interrupt must
  // come back through the code that restores them, and end any wait for a
  // file that never comes (a watched song replaced by a pipe).
  files::NoteStopSignals();
  // Watching begins before the first compilation, so that no save is missed.
  FolderWatch watch;
  std::string error;
  if (request.watch && !watch.Open(FolderOf(song::SongFilePath(request.input)), error))
    return Fail("play", kIoFailure, error);
  LoadedModule input;
  if (!LoadInput("play", request.input, Check::kValidate, input)) return files::StopSignal() ? kSuccess : kBadInput;
  std::shared_ptr<const PlayVersion> version = MakeVersion(std::move(input), request, 0, error);
  if (!version) return Fail("play", kUsage, error);

  // The song is good, so a failing start-up from here on can only be the device.
  SdlAudioOutput audio(options.device);
  if (!audio.Open(error)) return Fail("play", kIoFailure, "no audio device: " + error);
  TerminalKeys keys;
  SongStream stream(ProgramOf(version, request.threads), request.passes);
  const bool terminal = isatty(STDERR_FILENO);
  const bool reaching = terminal && version->from.tick > 0;
  if (reaching)
    std::fprintf(stderr, " running the %d ticks before %s (q quits)...", version->from.tick,
                 FormatTime(version->timeline.FrameOf(version->from)).c_str());
  bool quit = false;
  const bool started = stream.Start(error, [&] {
    quit = quit || keys.Read() == Key::kQuit;
    return !quit && files::StopSignal() == 0;
  });
  if (reaching) std::fprintf(stderr, "\r\033[K");
  if (quit || files::StopSignal() != 0) return kSuccess;
  if (!started) return Fail("play", kBadInput, version->input.name + ": " + error);
  StreamPlayer player(audio, stream);
  if (!player.StartPlayback(error)) return Fail("play", kIoFailure, "no audio device: " + error);

  PlaySession session(request, version, stream, player, keys, watch);
  const int code = session.Run();
  player.StopPlayback();
  return code;
}

}  // namespace

void AddPlayCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<PlayOptions>();
  CLI::App* play = app.add_subcommand(
      "play", "Play the embedded song, a module or a song through the sound card, exactly as render writes it");
  play->add_option("input", options->request.input,
                   "Module file, song file (.song) or song folder (default: the embedded song)");
  play->add_option("--from", options->request.from,
                   "Start at a tick (1152), a time (1:30, 1:30.250) or a section (drop, drop+64, drop-4)");
  play->add_option("--to", options->request.to, "Stop before this position (as --from; default: the song's end)");
  play->add_flag("--loop", options->loop, "Play the song (or the --from/--to region) again and again");
  play->add_option("--repeat", options->repeat, "Play the song (or the region) N times")->check(CLI::PositiveNumber);
  play->add_flag("--watch", options->request.watch,
                 "Recompile the song when a file of its folder is saved, and go on with the new version");
  options->request.threads = DefaultRenderThreads();
  play->add_option("--threads", options->request.threads,
                   "Render on N threads (default: every core); the sound is the same")
      ->check(WholeNumber(1, kMaxRenderThreads));
  play->add_option("--device", options->device, "SDL output device to play on (see --list-devices)");
  play->add_flag("--list-devices", options->listDevices, "List the output devices and exit");
  play->footer(
      "Keys, on a terminal: space pauses and resumes, q quits, left and right seek by a bar.\n"
      "Every pass, seek and new version starts a fresh engine and runs the ticks before it\n"
      "silently, so what is heard is the full render's samples to the bit.\n"
      "The status line shows the time, tick, bar and section being heard and, with --watch,\n"
      "whether the last save compiled. Stops at the end, on q or on Ctrl-C (then ends by the\n"
      "signal: the shell sees 130, 143 for SIGTERM, 129 for SIGHUP).\n"
      "Exit status: 0 success, 1 bad input, 2 usage error, 3 no audio device.");
  play->callback([options, &exitCode] { exitCode = Play(*options); });
}

}  // namespace zeb::cli
