// Where a song's sampler waves come from before they are GSM-encoded: a WAV
// file beside the song, or a small recipe of decaying tones and noise.
//
// Recipes are synthesised with additions, multiplications and divisions
// only (their own sine and exponential, no math library), so a song compiles
// to the same bytes on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/input_file.h"

namespace zeb::song {

// The largest wave file read, and the most samples a wave may decode to:
// each room for 12 minutes of 16-bit mono at 44,100 Hz.
inline constexpr uint64_t kMaxWaveFileBytes = uint64_t{64} << 20;
inline constexpr int64_t kMaxWaveSamples = int64_t{32} << 20;

// Reads a WAV file (or any file libsndfile reads, at any depth) as 16-bit
// mono PCM at the file's own rate, and adds the file to `inputs`. Several
// channels are mixed to mono, and `note` says so. Fails with a message for
// files that cannot be read or are larger than the limits above.
// With filesOnly, a path that is no regular file is refused (files/input_file.h).
bool ReadWaveFile(const std::string& path, std::vector<int16_t>& pcm, uint32_t& rate,
                  std::vector<files::FileId>& inputs, std::string& error, std::string& note, bool filesOnly = false);

enum class RecipeShape { kSine, kTriangle, kSquare, kSaw };

// One voice of a recipe. Times in milliseconds, frequencies in Hz.
struct RecipePart {
  bool noise = false;  // white noise instead of a tone
  RecipeShape shape = RecipeShape::kSine;
  double start = 0;     // tone frequency at the start
  double end = 0;       // ... approached with the time constant `sweep`
  double sweep = 0;     // ms for the distance to `end` to fall to 1/e; 0 holds `start`
  double attack = 0;    // ms of linear rise
  double decay = 0;     // ms to fall by 60 dB after the attack; 0 never falls
  double level = 1;     // 0..1
  double highpass = 0;  // one-pole cutoffs, 0 for none
  double lowpass = 0;
};

struct WaveRecipe {
  uint32_t rate = 22050;
  int samples = 0;
  double peak = 0.9;  // the loudest sample is scaled to this share of full scale
  double drive = 0;   // 0 clean; above 0, a soft saturation of that many times the signal
  std::vector<RecipePart> parts;
};

std::vector<int16_t> SynthesizeWave(const WaveRecipe& recipe);

}  // namespace zeb::song
