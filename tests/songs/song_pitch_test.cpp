// Note names as heard: a song's A-4 is measured in its render, for every
// waveform of the synth, the sampler's root note and the drum synth's Hz, and
// 'notes legacy' keeps the bytes of songs written before names followed
// scientific pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/tick_loop.h"
#include "songs/language/compiler.h"
#include "tests/fixtures.h"

namespace zeb {
namespace song_pitch_test {

// The fundamental of the left channel, from its rising zero crossings
// (interpolated between frames) after the first `skip` frames.
double MeasuredHz(const std::vector<uint8_t>& module, int skip) {
  auto engine = test::StartTestEngine(module);
  std::vector<double> left;
  RenderTicks(*engine, engine->songLength, [&](const TickBlock& b) {
    for (int f = 0; f < b.frames; ++f) left.push_back(b.mix[2 * f]);
    return true;
  });
  // The mean is taken out first: a saw's phase leaves a small DC offset.
  double mean = 0;
  for (size_t i = skip; i < left.size(); ++i) mean += left[i];
  mean /= static_cast<double>(left.size() - skip);
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = skip + 1; i < left.size(); ++i) {
    const double a = left[i - 1] - mean, b = left[i] - mean;
    if (a < 0 && b >= 0) {
      const double at = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) / (last - first) * kSampleRate;
}

std::vector<uint8_t> Compiled(const std::string& body) {
  const song::CompileResult r = song::CompileSong("tempo 120\nticksPerBeat 4\nlength 8\n" + body, "pitch.song", ".");
  EXPECT_TRUE(r.Ok()) << (r.errors.empty() ? "" : r.errors[0].Describe());
  return r.module;
}

TEST(SongPitch, A4SoundsAt440HzOnEveryKindThatPlaysNotes) {
  struct Case {
    const char* what;
    std::string body;
    double hz;
  };
  const std::string synth = "synth s\n  set volume0=50% filterType=bypass note=";
  const Case cases[] = {
      {"sine A-4", synth + "A-4 waveform0=sine\ns -> master\n", 440},
      {"saw A-4", synth + "A-4 waveform0=saw\ns -> master\n", 440},
      {"square A-4", synth + "A-4 waveform0=square\ns -> master\n", 440},
      {"sine A-3", synth + "A-3 waveform0=sine\ns -> master\n", 220},
      {"sine E-5", synth + "E-5 waveform0=sine\ns -> master\n", 659.26},
      // The triangle's period is two phase units: an octave below its name.
      {"triangle A-4", synth + "A-4 waveform0=triangle\ns -> master\n", 220},
      // A sampler plays a wave at its own rate at C-4: a 440 Hz wave
      // sounds at 440 Hz there and at 880 Hz an octave up.
      {"sampler C-4",
       "sampler p\n  wave 0 a recipe rate=44100 samples=44100 peak=50%\n    tone start=440Hz end=440Hz "
       "decay=10s\n  set note=C-4 wave=a volume=100%\np -> master\n",
       440},
      {"sampler C-5",
       "sampler p\n  wave 0 a recipe rate=44100 samples=44100 peak=50%\n    tone start=440Hz end=440Hz "
       "decay=10s\n  set note=C-5 wave=a volume=100%\np -> master\n",
       880},
      // The drum synth's Hz are the pitch heard: a tone with no sweep.
      {"drums 440Hz",
       "drums d\n  set toneSweep=440Hz toneBase=440Hz toneAmpLength=992ms toneAmpCurve=0 toneTrigger=90%\n"
       "d -> master\n",
       440},
  };
  for (const Case& c : cases) {
    const double hz = MeasuredHz(Compiled(c.body), 4410);
    // A note is within two cents of its pitch (the sampler's rates are
    // stored as floats); the drum synth's Hz are steps of 10.75, and 440 is
    // the nearest.
    const double tolerance = std::string(c.what).starts_with("drums") ? 6.0 : c.hz * 0.0012;
    EXPECT_NEAR(hz, c.hz, tolerance) << c.what;
  }
}

TEST(SongPitch, LegacyNamingKeepsTheBytesOfOlderSongs) {
  // Before scientific pitch a synth's A-4 was the byte 0x4A (220 Hz on a
  // sine); that song is now written A-3, or kept as it was under
  // 'notes legacy'. A sampler's names never moved.
  const std::string old =
      "synth s\n  set note=A-4\nsampler p\n  wave 0 a recipe rate=8000 samples=800\n"
      "    tone start=100Hz end=100Hz decay=50ms\n  set note=C-4 wave=a\n";
  const std::string now =
      "synth s\n  set note=A-3\nsampler p\n  wave 0 a recipe rate=8000 samples=800\n"
      "    tone start=100Hz end=100Hz decay=50ms\n  set note=C-4 wave=a\n";
  EXPECT_EQ(Compiled("notes legacy\n" + old), Compiled(now));
  EXPECT_NE(Compiled(old), Compiled(now));

  // B-15 named the highest byte before; now a synth's notes end at B-14,
  // and the message says how to keep the old names.
  const song::CompileResult r =
      song::CompileSong("tempo 120\nticksPerBeat 4\nlength 8\nsynth s\n  set note=B-15\n", "old.song", ".");
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_NE(r.errors[0].message.find("C-0 to B-14"), std::string::npos) << r.errors[0].message;
  EXPECT_NE(r.errors[0].message.find("'notes legacy'"), std::string::npos) << r.errors[0].message;
}

}  // namespace song_pitch_test
}  // namespace zeb
