// What the playback tests play and what they compare it with: a short song
// that the old player got wrong, and its offline render.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tick_loop.h"
#include "songs/language/compiler.h"
#include "tests/fixtures.h"

namespace zeb::test {

// A Noise synth, which comes out different as soon as a tick is mixed in
// pieces, and a sine whose notes change within a bar; a tempo change on the
// master track at tick 24 (4,725 frames a tick before it, 4,134 from it on);
// two sections. Every tick sounds, from the first frame on.
inline constexpr const char* kNoisyNotesSong = R"(tempo 140
ticksPerBeat 4
length 48
section verse 16
section chorus 32

master
  rows 48
  set ticksPerBeat=4 beatsPerMinute=140
  at 24 beatsPerMinute=160

synth hiss
  tracks 1
  defaults off
  set unison=1 waveform0=noise volume0=40% transpose0=0st cutoff=20kHz ampSustainLevel=90% ampSustainTime=25s
  pattern p 8
    columns note
    0 C-4
    4 off
  play 0 p*6

synth lead
  tracks 1
  defaults off
  set unison=2 waveform0=sine volume0=70% transpose0=+12st cutoff=20kHz ampSustainLevel=90% ampSustainTime=25s
  pattern m 8
    columns note
    0 NOTE
    3 C-5
    6 E-5
  play 0 m*6

hiss -> master 120
lead -> master 200
)";

constexpr int32_t kNoisyTicks = 48;
constexpr int32_t kNoisyTempoChange = 24;  // the first tick at 160 beats per minute
constexpr int kFramesBefore = 4725, kFramesAfter = 4134;

// The song with its lead's first note set (A-4 unless told otherwise): two
// notes give two versions for the tests that switch between them.
inline std::string NoisyNotesSong(const std::string& note = "A-4") {
  std::string text = kNoisyNotesSong;
  text.replace(text.find("NOTE"), 4, note);
  return text;
}

inline std::vector<uint8_t> CompileTestSong(const std::string& text) {
  const song::CompileResult result = song::CompileSong(text, "test.song", ".");
  EXPECT_TRUE(result.Ok()) << (result.errors.empty() ? "" : result.errors.front().Describe());
  return result.module;
}

// First frame of a tick of the noisy song.
inline int64_t NoisyTickStart(int32_t tick) {
  return tick <= kNoisyTempoChange
             ? int64_t{tick} * kFramesBefore
             : int64_t{kNoisyTempoChange} * kFramesBefore + int64_t{tick - kNoisyTempoChange} * kFramesAfter;
}

// The offline render of a whole module, as interleaved 16-bit samples.
inline std::vector<int16_t> RenderSamples(const std::vector<uint8_t>& module) {
  auto engine = StartTestEngine(module);
  std::vector<int16_t> samples;
  RenderTicks(*engine, engine->songLength, [&](const TickBlock& b) {
    samples.insert(samples.end(), b.pcm, b.pcm + 2 * b.frames);
    return true;
  });
  return samples;
}

// Frames [from, to) of interleaved samples.
inline std::vector<int16_t> Frames(const std::vector<int16_t>& samples, int64_t from, int64_t to) {
  return {samples.begin() + 2 * from, samples.begin() + 2 * to};
}

}  // namespace zeb::test
