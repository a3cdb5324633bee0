// zeb-render: renders the embedded song to "output.wav" in the working
// directory, with a progress bar. Takes no arguments.
#include <cstdio>
#include <memory>

#include "engine/song.h"
#include "engine/validate.h"
#include "renderer/embedded_module.h"
#include "renderer/offline_renderer.h"
#include "renderer/wav_file.h"

namespace {

void Print(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

int Fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "zeb-render: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main() {
  using namespace zeb;
  const char* const kOutput = "output.wav";
  Print("\n");
  Print(" ( ZEB-Module -> WAV                  )\n");
  Print(" ( Standalone version                 )\n");
  Print(" ( zeb offline renderer               )\n");
  Print("\n");

  // No sound card is needed to render: the engine gets the null output.
  NullAudioOutput audio;
  auto song = std::make_unique<Song>();
  std::string error;
  if (!StartEngine(*song, audio, EmbeddedModule(), error)) return Fail("cannot start the engine: " + error);

  std::printf(" Output file is ( %s )\n\n", kOutput);
  std::fflush(stdout);

  const int64_t frames = CountFrames(song->module, song->songLength);
  if (static_cast<uint64_t>(frames) * 4 > kMaxWavDataBytes)
    return Fail("the song renders " + std::to_string(frames) + " frames, more than a WAV file can describe");

  WavFile file;
  if (!file.Open(kOutput, error)) return Fail(error);
  Print(kBarFrame);
  const auto header = WavHeaderTemplate();
  if (!file.Write(header.data(), header.size(), error)) return Fail(error);

  int64_t framesWritten = 0;
  ProgressBar bar(song->songLength);
  const bool complete = RenderTicks(*song, song->songLength, [&](const TickBlock& block) {
    framesWritten += block.frames;
    if (!file.Write(block.pcm, 4 * static_cast<size_t>(block.frames), error)) return false;
    if (bar.Advance(block.tick)) Print("*");
    return true;
  });
  if (!complete) return Fail(error);
  if (!file.Finish(static_cast<uint32_t>(framesWritten * 4), error)) return Fail(error);
  Print("*\n\n");
  return 0;
}
