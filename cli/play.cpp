// zeb play: plays the embedded song, a module or a song through the sound
// card, exactly as render writes it: the whole song, a region, several times
// or for ever, one pattern alone, and with --watch the newest version of a
// song from the tick after each save.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "cli/commands.h"
#include "cli/play_session.h"
#include "engine/render_threads.h"
#include "engine/tempo_map.h"
#include "files/printable_text.h"
#include "files/process.h"
#include "songs/language/compiler.h"

namespace zeb::cli {

namespace {

struct PlayOptions {
  PlayRequest request;
  std::string device;
  bool loop = false;
  int32_t repeat = 0;
  bool listDevices = false;
  std::string pattern;  // MACHINE.PATTERN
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

// The options that do not need the song.
int CheckRequest(PlayOptions& options) {
  PlayRequest& request = options.request;
  if (options.loop && options.repeat > 0) return Fail("play", kUsage, "--loop and --repeat cannot be combined");
  request.passes = options.loop ? 0 : std::max(options.repeat, 1);
  if (request.watch && !IsSongPath(request.input))
    return Fail("play", kUsage, "--watch needs a song: a .song file or a folder holding main.song");
  if (!options.pattern.empty()) {
    const size_t dot = options.pattern.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == options.pattern.size())
      return Fail("play", kUsage, "--pattern " + options.pattern + ": expected MACHINE.PATTERN, e.g. lead.hook");
    if (!IsSongPath(request.input))
      return Fail("play", kUsage, "--pattern needs a song: a .song file or a folder holding main.song");
    request.audition = song::Audition{options.pattern.substr(0, dot), options.pattern.substr(dot + 1)};
    // A pattern plays until stopped unless told otherwise.
    if (options.repeat == 0) request.passes = 0;
  }
  return -1;
}

int Play(PlayOptions& options) {
  if (options.listDevices) return ListDevices();
  if (const int code = CheckRequest(options); code >= 0) return code;
  PlayRequest& request = options.request;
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
  const song::Audition* audition = request.audition ? &*request.audition : nullptr;
  if (!LoadInput("play", request.input, Check::kValidate, input, false, audition))
    return files::StopSignal() ? kSuccess : input.badOption ? kUsage : kBadInput;
  std::vector<int> muted, solo;
  if (!ResolveMachines(input, request.mute, muted, error)) return Fail("play", kUsage, "--mute " + error);
  if (!ResolveMachines(input, request.solo, solo, error)) return Fail("play", kUsage, "--solo " + error);
  if (request.audition) solo.push_back(static_cast<int>(
      std::find(input.machineNames.begin(), input.machineNames.end(), request.audition->machine) -
      input.machineNames.begin()));
  // A song of no ticks plays nothing, as render writes it as a WAV of no
  // samples: said so, with no device opened.
  if (TempoMap(input.bytes).Ticks() == 0) {
    Say("play", input.name + " has no ticks: there is nothing to play");
    return kSuccess;
  }
  std::string note;
  std::shared_ptr<const PlayVersion> version = MakeVersion(std::move(input), request, 0, error, &note);
  if (!version) return Fail("play", kUsage, error);
  if (!note.empty()) std::fprintf(stderr, "zeb play: %s\n", files::Printable(note).c_str());

  LivePlayer::Options playerOptions;
  playerOptions.passes = request.passes;
  playerOptions.threads = request.threads;
  playerOptions.leadFrames = static_cast<uint32_t>(int64_t{request.latencyMs} * kSampleRate / 1000);
  playerOptions.exact = request.exact;
  LivePlayer player(ProgramOf(version), playerOptions);
  player.SetMix(muted, solo);
  // The song is good, so a failing start-up from here on can only be the device.
  SdlLiveDevice device(options.device);
  if (!device.Open([&player](int16_t* frames, int count) { player.Fill(frames, count); }, error))
    return Fail("play", kIoFailure, "no audio device: " + error);
  TerminalKeys keys;
  const bool terminal = isatty(STDERR_FILENO);
  const bool reaching = terminal && version->from.tick > 0;
  if (reaching)
    std::fprintf(stderr, " running the %d ticks before %s (q quits)...", version->from.tick,
                 FormatTime(version->timeline.FrameOf(version->from)).c_str());
  bool quit = false;
  const bool started = player.Start(error, [&] {
    quit = quit || keys.Read() == Key::kQuit;
    return !quit && files::StopSignal() == 0;
  });
  if (reaching) std::fprintf(stderr, "\r\033[K");
  if (quit || files::StopSignal() != 0) return kSuccess;
  if (!started) return Fail("play", kBadInput, version->input.name + ": " + error);
  // The first tick is queued before the device asks for it.
  while (player.Queued() == 0 && !player.AllQueued()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  device.SetPaused(false);

  PlaySession session(request, version, player, device, keys, watch);
  const int code = session.Run();
  device.SetPaused(true);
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
                   "Start at a bar (17), a beat (17.3), a tick (1152t), a time (1:30, 1:30.250) or a section "
                   "(drop, drop+64, drop-4; offsets in ticks)");
  play->add_option("--to", options->request.to,
                   "Stop before this position (as --from; default, or past it: the song's end)");
  play->add_flag("--loop", options->loop, "Play the song (or the --from/--to region) again and again");
  play->add_option("--repeat", options->repeat, "Play the song (or the region) N times")->check(CLI::PositiveNumber);
  play->add_flag("--watch", options->request.watch,
                 "Recompile the song when a file of its folder is saved, and go on with the new version");
  play->add_option("--pattern", options->pattern,
                   "Loop one pattern of one machine (MACHINE.PATTERN, e.g. lead.hook) through its effects, "
                   "the song file untouched");
  AddMixOptions(*play, options->request.mute, options->request.solo);
  options->request.threads = DefaultRenderThreads();
  play->add_option("--threads", options->request.threads,
                   "Render on N threads (default: every core); the sound is the same")
      ->check(WholeNumber(1, kMaxRenderThreads));
  play->add_flag("--exact", options->request.exact,
                 "With --watch: wait for a new version's exact state however long it takes (by default, one "
                 "that is not ready within a beat plays its rows over the running state until it is)");
  play->add_option("--latency", options->request.latencyMs,
                   "Milliseconds kept queued ahead of the device (default 50; raised by itself when the sound "
                   "runs dry)")
      ->check(WholeNumber(5, 1000));
  play->add_option("--device", options->device, "SDL output device to play on (see --list-devices)");
  play->add_flag("--list-devices", options->listDevices, "List the output devices and exit");
  play->footer(
      "Keys, on a terminal: space pauses and resumes, q quits, left and right seek by a bar,\n"
      "1 to 9 mute and unmute machines 1 to 9, s then a digit solos one, 0 clears both.\n"
      "What is heard is the full render's samples to the bit; a watched song's new version\n"
      "is heard from the tick after it compiles, and a seek within a tenth of a second.\n"
      "The status line shows time, bar.beat, section, loop and pass, a peak meter (CLIP when a\n"
      "sample hit full scale), what is muted and how the last save went.\n"
      "Stops at the end, on q or on Ctrl-C (then ends by the signal: the shell sees 130,\n"
      "143 for SIGTERM, 129 for SIGHUP).\n"
      "Exit status: 0 success, 1 bad input, 2 usage error, 3 no audio device.");
  play->callback([options, &exitCode] { exitCode = Play(*options); });
}

}  // namespace zeb::cli
