// The import's instruments as heard: each General MIDI family's preset, given
// one note through the whole import, sounds at the note's pitch.
#include <gtest/gtest.h>

#include <fftw3.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/tick_loop.h"
#include "songs/language/compiler.h"
#include "songs/language/midi_import.h"
#include "songs/language/midi_instruments.h"
#include "tests/fixtures.h"

namespace zeb::midi {
namespace midi_instruments_test {

constexpr int kWindow = 16384;  // 2.7 Hz a bin: a semitone at 220 Hz is 13 Hz

// The song `zeb import` writes for one held note of a program.
std::string ImportedNote(int program, int midiNote) {
  MidiFile file;
  file.ticksPerQuarter = 96;
  file.tracks.resize(1);
  MidiEvent change;
  change.status = 0xC0;
  change.data1 = static_cast<uint8_t>(program);
  MidiEvent on;
  on.status = 0x90;
  on.data1 = static_cast<uint8_t>(midiNote);
  on.data2 = 100;
  MidiEvent off = on;
  off.tick = 4 * 96;
  off.data2 = 0;
  file.tracks[0].events = {change, on, off};
  file.tracks[0].endTick = off.tick;
  ImportOptions options;
  options.measureGain = false;
  ImportResult result;
  std::string error;
  EXPECT_TRUE(ImportMidi(file, options, result, error)) << error;
  return result.song;
}

// The magnitude spectrum of the left channel over kWindow frames from
// `from`, under a Hann window.
std::vector<double> Spectrum(const std::vector<uint8_t>& module, int from) {
  auto engine = test::StartTestEngine(module);
  std::vector<double> left;
  RenderTicks(*engine, engine->songLength, [&](const TickBlock& b) {
    for (int f = 0; f < b.frames; ++f) left.push_back(b.mix[2 * f]);
    return static_cast<int>(left.size()) < from + kWindow;
  });
  EXPECT_GE(static_cast<int>(left.size()), from + kWindow);
  left.resize(from + kWindow);
  // Without its mean: a saw's phase leaves a small DC offset.
  double mean = 0;
  for (int i = 0; i < kWindow; ++i) mean += left[from + i] / kWindow;
  std::vector<double> in(kWindow);
  for (int i = 0; i < kWindow; ++i)
    in[i] = (left[from + i] - mean) * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (kWindow - 1)));
  fftw_complex* out = fftw_alloc_complex(kWindow / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(kWindow, in.data(), out, FFTW_ESTIMATE);
  fftw_execute(plan);
  std::vector<double> magnitude(kWindow / 2 + 1);
  for (size_t k = 0; k < magnitude.size(); ++k) magnitude[k] = std::hypot(out[k][0], out[k][1]);
  fftw_destroy_plan(plan);
  fftw_free(out);
  return magnitude;
}

struct Partials {
  double strongestHz = 0;
  double lowestHz = 0;  // the lowest peak within 20 dB of the strongest: the fundamental heard
};

Partials Measure(const std::vector<double>& magnitude) {
  const double binHz = static_cast<double>(kSampleRate) / kWindow;
  // Below 20 Hz lies only what is left of the offset and the envelope.
  const size_t audible = static_cast<size_t>(20 / binHz);
  size_t strongest = audible;
  for (size_t k = audible; k < magnitude.size(); ++k)
    if (magnitude[k] > magnitude[strongest]) strongest = k;
  size_t lowest = strongest;
  for (size_t k = audible; k + 1 < magnitude.size(); ++k)
    if (magnitude[k] >= 0.1 * magnitude[strongest] && magnitude[k] >= magnitude[k - 1] &&
        magnitude[k] >= magnitude[k + 1]) {
      lowest = k;
      break;
    }
  return {static_cast<double>(strongest) * binHz, static_cast<double>(lowest) * binHz};
}

// Every family, by the first program of its eight, plays A-3 (MIDI 57,
// 220 Hz): the lowest strong partial is the written pitch, with nothing
// strong below it (the strongest is printed where it fails). Triangle oscillators, which sound an
// octave below their note's name, once put the piano, the pad and five other
// families an octave low.
TEST(MidiInstruments, EveryPresetSoundsAtTheWrittenPitch) {
  constexpr int kA3 = 57;
  constexpr double kWritten = 220.0;
  const double binHz = static_cast<double>(kSampleRate) / kWindow;
  for (int family = 0; family < 16; ++family) {
    const int program = 8 * family;
    const std::string song = ImportedNote(program, kA3);
    const song::CompileResult compiled = song::CompileSong(song, "imported.song", ".");
    ASSERT_TRUE(compiled.Ok()) << compiled.errors[0].Describe() << "\n" << song;
    // From 50 ms on, for 0.37 s: the percussive family has faded by 250 ms;
    // the pad's and the ensemble's slow attacks have their pitch from the
    // first frame.
    const Partials heard = Measure(Spectrum(compiled.module, kSampleRate / 20));
    SCOPED_TRACE(std::string(PresetForProgram(program).family) + ": " + PresetForProgram(program).settings);
    EXPECT_NEAR(heard.lowestHz, kWritten, 2 * binHz) << "strongest partial at " << heard.strongestHz << " Hz";
  }
}

}  // namespace midi_instruments_test
}  // namespace zeb::midi
