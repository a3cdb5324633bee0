// zeb-render: renders the embedded song to "output.wav" in the working
// directory, with a progress bar. Takes no arguments. Exit status: 0 done,
// 1 the song cannot start, 3 output.wav or standard output cannot be written.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/engine.h"
#include "engine/tick_loop.h"
#include "engine/validate.h"
#include "files/made_outputs.h"
#include "files/process.h"
#include "renderer/embedded_module.h"
#include "renderer/progress_bar.h"
#include "renderer/wav_file.h"

namespace {

// Progress goes to standard output as it happens; a write that fails stops the render.
bool Print(const char* text, std::string& error) {
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return true;
  error = std::string("cannot write to standard output: ") + std::strerror(errno);
  return false;
}

int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "zeb-render: %s\n", message.c_str());
  return code;
}

}  // namespace

int main() {
  using namespace zeb;
  constexpr int kBadSong = 1, kIoFailure = 3;
  files::PrepareProcess();
  const char* const kOutput = "output.wav";
  std::string error;
  if (!Print("\n ( ZEB-Module -> WAV                  )\n ( Standalone version                 )\n"
             " ( zeb offline renderer               )\n\n",
             error))
    return Fail(error, kIoFailure);

  auto engine = std::make_unique<Engine>();
  if (!StartEngine(*engine, EmbeddedModule(), error)) return Fail("cannot start the engine: " + error, kBadSong);
  SetRenderThreads(*engine, DefaultRenderThreads());

  if (!Print((std::string(" Output file is ( ") + kOutput + " )\n\n").c_str(), error)) return Fail(error, kIoFailure);

  const int64_t frames = engine->tempo.TotalFrames();
  if (static_cast<uint64_t>(frames) * 4 > kMaxWavDataBytes)
    return Fail("the song renders " + std::to_string(frames) + " frames, more than a WAV file can describe", kBadSong);

  // The program takes no arguments and has always replaced output.wav.
  files::OutputOptions replace;
  replace.force = true;
  WavFile file;
  if (!file.Open(kOutput, static_cast<uint32_t>(frames * 4), false, replace, error) || !Print(kBarFrame, error))
    return Fail(error, kIoFailure);
  ProgressBar bar(engine->songLength);
  const bool complete = RenderTicks(*engine, engine->songLength, [&](const TickBlock& block) {
    if (!file.Write({block.pcm, 2 * static_cast<size_t>(block.frames)}, error)) return false;
    return !bar.Advance(block.tick) || Print("*", error);
  });
  if (!complete || !file.Finish(error) || !Print("*\n\n", error) || !files::Commit(file.Output(), error))
    return Fail(error, kIoFailure);
  // zeb render of the embedded song may then replace it, as its own.
  files::NoteMadeOutput(kOutput);
  return 0;
}
