/*
 * Reads sampler waves from audio files and synthesizes them from recipes, both as 16-bit mono
 * samples. ReadWaveFile loads the whole file through the bounded reader, then lets libsndfile
 * decode it from memory through callbacks that move a cursor over those bytes. It checks the
 * channel and frame counts, averages the channels into one, rounds to 16 bits and reports mixing
 * and clipping in `note`. SynthesizeWave renders each recipe part into a shared mix of doubles,
 * shaping it with filters and an envelope, then saturates and scales the mix to the recipe's peak.
 * Its Exp and Sine use only basic arithmetic.
 */
#include "songs/language/wave_sources.h"
#include "dsp/constants.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zeb::song {

namespace {

// libsndfile reads the file's bytes from memory, once the bounded reader has them.
struct Bytes {
  // Borrowed, not owned: the vector must outlive the SNDFILE, which ReadWaveFile closes while its
  // InputFile still holds the bytes. `at` is the read cursor that Seek, Read and Tell share.
  const std::vector<uint8_t>& data;
  sf_count_t at = 0;
};

sf_count_t Length(void* user) { return static_cast<sf_count_t>(static_cast<Bytes*>(user)->data.size()); }

// Picks the base from `whence`, then clamps the target into 0..size, so a seek past either end
// stops there. Example: with 100 bytes, SEEK_END -10 gives 90, and SEEK_CUR +500 from there gives
// 100.
sf_count_t Seek(sf_count_t offset, int whence, void* user) {
  Bytes& b = *static_cast<Bytes*>(user);
  const sf_count_t base = whence == SEEK_CUR ? b.at : whence == SEEK_END ? Length(user) : 0;
  b.at = std::clamp<sf_count_t>(base + offset, 0, Length(user));
  return b.at;
}

// Copies no more than the bytes left after the cursor, so a read at the end returns 0; a negative
// count also reads 0.
sf_count_t Read(void* out, sf_count_t count, void* user) {
  Bytes& b = *static_cast<Bytes*>(user);
  const sf_count_t n = std::clamp<sf_count_t>(count, 0, Length(user) - b.at);
  std::memcpy(out, b.data.data() + b.at, static_cast<size_t>(n));
  b.at += n;
  return n;
}

// The write callback; the file is only opened for reading, and this reports no bytes written.
sf_count_t Refuse(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void* user) { return static_cast<Bytes*>(user)->at; }

}  // namespace

bool ReadWaveFile(const std::string& path, std::vector<int16_t>& pcm, uint32_t& rate,
                  std::vector<files::FileId>& inputs, std::string& error, std::string& note, bool filesOnly) {
  files::InputFile input;
  if (!input.Read(path, kMaxWaveFileBytes, "a wave file", filesOnly)) {
    error = input.Error("the wave file " + path);
    return false;
  }
  // The file is recorded as an input as soon as its bytes are read, before any decoding, so a file
  // that libsndfile then rejects still appears in `inputs`.
  inputs.push_back(input.Id());
  Bytes bytes{input.Bytes()};
  SF_VIRTUAL_IO io{Length, Seek, Read, Refuse, Tell};
  SF_INFO info{};
  // With a null handle, sf_strerror reports the error of this failed open.
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &bytes);
  if (!file) {
    error = "cannot read the wave file " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  if (info.channels < 1) {
    sf_close(file);
    error = path + " has no channels";
    return false;
  }
  // Checked before the buffer below is allocated, so an oversized file never gets a buffer sized
  // from its header.
  if (info.frames > kMaxWaveSamples) {
    sf_close(file);
    error = path + " holds " + std::to_string(info.frames) + " samples, more than the " +
            std::to_string(kMaxWaveSamples) + " a wave may have";
    return false;
  }
  // Every depth libsndfile reads comes as doubles of full scale 1 (16-bit
  // samples as n / 32768, exactly), the channels' mean is the mono wave,
  // and rounding back to 16 bits gives a 16-bit mono file's samples back
  // unchanged. The rate is kept: a wave plays at its own.
  const size_t channels = static_cast<size_t>(info.channels);
  std::vector<double> frames(static_cast<size_t>(std::max<sf_count_t>(info.frames, 0)) * channels);
  // The decoder may return fewer frames than the header announced; `pcm` is sized from the count
  // actually read.
  const sf_count_t read = sf_readf_double(file, frames.data(), static_cast<sf_count_t>(frames.size() / channels));
  sf_close(file);
  pcm.assign(static_cast<size_t>(std::max<sf_count_t>(read, 0)), 0);
  int64_t clipped = 0;
  for (size_t f = 0; f < pcm.size(); ++f) {
    double sum = 0;
    for (size_t c = 0; c < channels; ++c) sum += frames[f * channels + c];
    // floor(x + 0.5) rounds halves upward. A mean of -1.0 gives -32768, which fits, but +1.0 gives
    // 32768, which is clipped to 32767 and counted.
    const double v = std::floor(sum / static_cast<double>(channels) * 32768.0 + 0.5);
    if (v > 32767.0 || v < -32768.0) ++clipped;
    pcm[f] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  rate = static_cast<uint32_t>(info.samplerate);
  if (channels > 1) note = std::to_string(channels) + " channels mixed to mono (their mean)";
  // Both notes joined: "2 channels mixed to mono (their mean); 5 samples beyond full scale
  // clipped".
  if (clipped > 0)
    note += std::string(note.empty() ? "" : "; ") + std::to_string(clipped) + " samples beyond full scale clipped";
  return true;
}

namespace {

constexpr double kLnThousandth = -6.907755278982137;  // ln(0.001): -60 dB

// exp(x) from its series after halving x until it is small, then squaring
// back: only basic arithmetic, the same bits everywhere.
double Exp(double x) {
  // Halves x until |x| <= 0.5, sums 19 series terms, then squares once per halving, since e^x =
  // (e^(x/2))^2. Example: x = 3 becomes 0.375 after three halvings, and the sum is squared three
  // times.
  int halvings = 0;
  while (x > 0.5 || x < -0.5) x /= 2, ++halvings;
  double term = 1, sum = 1;
  for (int n = 1; n < 20; ++n) {
    term = term * x / n;
    sum += term;
  }
  while (halvings-- > 0) sum *= sum;
  return sum;
}

// sin(2 pi cycles) from its series on a quarter period.
double Sine(double cycles) {
  // Folds the phase onto a quarter period. Example: 0.7 becomes 0.2 with the sign negated, so
  // sin(2π·0.7) = -sin(2π·0.2) ≈ -0.951.
  double x = cycles - std::floor(cycles);  // 0..1
  double sign = 1;
  if (x >= 0.5) x -= 0.5, sign = -1;  // sin(t + pi) = -sin(t)
  if (x > 0.25) x = 0.5 - x;          // sin(pi - t) = sin(t)
  const double t = 2 * kPi * x, t2 = t * t;
  double term = t, sum = t;
  for (int n = 1; n < 12; ++n) {
    term = -term * t2 / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sign * sum;
}

// `x` is the fractional phase: triangle runs -1 up to 1 at half a cycle and back, saw rises from
// -1 toward 1, and square is 1 for the first half. Enum values outside the switch give 0.
double Shape(RecipeShape shape, double cycles) {
  const double x = cycles - std::floor(cycles);
  switch (shape) {
    case RecipeShape::kSine: return Sine(cycles);
    case RecipeShape::kTriangle: return x < 0.5 ? 4 * x - 1 : 3 - 4 * x;
    case RecipeShape::kSquare: return x < 0.5 ? 1 : -1;
    case RecipeShape::kSaw: return 2 * x - 1;
  }
  return 0;
}

// Coefficient of a one-pole low-pass at `hz`: 1 - e^(-2 pi hz / rate).
double OnePole(double hz, double rate) { return 1 - Exp(-2 * kPi * hz / rate); }

}  // namespace

std::vector<int16_t> SynthesizeWave(const WaveRecipe& recipe) {
  const double rate = recipe.rate;
  std::vector<double> mix(static_cast<size_t>(recipe.samples), 0.0);
  // One generator seed is shared by every noise part in order, so a second noise part continues
  // the first one's sequence and each call gives the same samples.
  uint32_t noise = 0x2545F491;
  for (const RecipePart& part : recipe.parts) {
    // Attack and decay are converted from milliseconds to samples: a 100 ms decay at 22050 Hz
    // spans 2205 samples.
    const double attack = part.attack / 1000 * rate;
    // Per-sample factor whose power over the decay length is 0.001, so the envelope falls 60 dB in
    // that time. A decay of 0 gives 1, and the level holds.
    const double fall = part.decay > 0 ? Exp(kLnThousandth / (part.decay / 1000 * rate)) : 1;
    // The distance to `end` shrinks by e^(-1/n) each sample, falling to 1/e after the sweep's n
    // samples.
    const double glide = part.sweep > 0 ? Exp(-1 / (part.sweep / 1000 * rate)) : 0;
    // With no low-pass, a coefficient of 1 makes the low-pass state copy its input. With no
    // high-pass, a coefficient of 0 keeps highState at 0.
    const double low = part.lowpass > 0 ? OnePole(part.lowpass, rate) : 1;
    const double high = part.highpass > 0 ? OnePole(part.highpass, rate) : 0;
    double phase = 0, distance = part.start - part.end, envelope = 1, lowState = 0, highState = 0;
    for (size_t i = 0; i < mix.size(); ++i) {
      double v;
      if (part.noise) {
        // A 32-bit linear congruential step that wraps; its top 24 bits divided by 2^23, minus 1,
        // give a value in [-1, 1).
        noise = noise * 1664525u + 1013904223u;
        v = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
      } else {
        v = Shape(part.shape, phase);
        const double hz = part.sweep > 0 ? part.end + distance : part.start;
        phase += hz / rate;
        distance *= glide;
      }
      lowState += (v - lowState) * low;
      highState += (lowState - highState) * high;
      // The high-pass output is the low-passed signal minus a further low-passed copy of it.
      v = lowState - (part.highpass > 0 ? highState : 0);
      double gain = envelope;
      // During the attack, gain ramps linearly from 0 while the envelope waits at 1; decay begins
      // only once the attack ends.
      if (static_cast<double>(i) < attack) {
        gain = i / attack;
      } else {
        envelope *= fall;
      }
      mix[i] += v * gain * part.level;
    }
  }
  double loudest = 0;
  for (double& v : mix) {
    // Saturation x·d / (1 + |x·d|) stays below 1 in magnitude, however large the drive.
    if (recipe.drive > 0) v = v * recipe.drive / (1 + std::fabs(v * recipe.drive));
    loudest = std::fmax(loudest, std::fabs(v));
  }
  std::vector<int16_t> pcm(mix.size(), 0);
  // Scales the loudest sample to `peak` of 32767. A silent mix gives a scale of 0, so every sample
  // is 0 rather than a division by zero.
  const double scale = loudest > 0 ? recipe.peak * 32767.0 / loudest : 0;
  for (size_t i = 0; i < mix.size(); ++i) {
    const double v = std::nearbyint(mix[i] * scale);
    pcm[i] = static_cast<int16_t>(std::fmin(std::fmax(v, -32768.0), 32767.0));
  }
  return pcm;
}

}  // namespace zeb::song
