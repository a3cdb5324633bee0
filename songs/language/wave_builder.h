// A sampler's wave block from its 'wave' statements: a WAV file, GSM data
// written out, or a recipe synthesized, each encoded into its slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/input_file.h"
#include "machines/sampler/wave_block.h"
#include "songs/language/syntax.h"
#include "songs/language/wave_sources.h"

namespace zeb::song {

// A number with an optional unit: "22050", "150ms", "0.2s", "80%", "2kHz",
// in `unit` (ms for seconds, Hz for kHz; "" takes a percentage).
std::optional<double> ReadAmount(const std::string& text, const char* unit, const Where& at, Diagnostics& diagnostics);

class Settings;

class WaveBuilder {
 public:
  // filesOnly: wave files that are no regular files are refused (files/input_file.h).
  WaveBuilder(std::string folder, Diagnostics& diagnostics, std::vector<files::FileId>& inputs, bool filesOnly = false)
      : folder_(std::move(folder)), diag_(diagnostics), inputs_(inputs), filesOnly_(filesOnly) {}

  // The wave block of a sampler; empty when a wave has an error.
  std::vector<uint8_t> Build(const MachineDef& sampler);

  // What a 'recipe' wave synthesises, read as Build reads it, before it is
  // encoded; nothing when the wave has an error.
  std::optional<WaveRecipe> Recipe(const WaveDef& w);

 private:
  std::optional<WaveEntry> BuildWave(const WaveDef& w);
  std::optional<WaveEntry> FileWave(const WaveDef& w);
  std::optional<WaveEntry> GsmWave(const WaveDef& w, Settings& settings);
  std::optional<WaveRecipe> ReadRecipe(const WaveDef& w, Settings& settings);
  std::optional<RecipePart> ReadRecipePart(const Line& line);

  std::string folder_;
  Diagnostics& diag_;
  std::vector<files::FileId>& inputs_;
  bool filesOnly_ = false;
  int64_t recipeSteps_ = 0;  // of all the song's recipes so far
};

}  // namespace zeb::song
