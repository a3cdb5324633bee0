// SynthMachine: the polyphonic subtractive synthesizer. Up to ten tracks,
// each playing its notes through a pair of voices; 29 global parameters set
// the sound of every voice alike.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/pitch_table.h"
#include "dsp/tables.h"
#include "engine/machine.h"
#include "machines/synth/synth_voice.h"

namespace zeb {

class SynthMachine final : public Machine {
 public:
  static constexpr int kParameterCount = 29;
  static constexpr int kRowStride = 39;  // 29 parameters + 10 note columns

  // Parameter columns; each track's note column follows at kNotes + track.
  enum Column : int {
    kUnison = 0,
    kWaveform0, kVolume0, kTranspose0,
    kWaveform1, kVolume1, kTranspose1,
    kWaveform2, kVolume2, kTranspose2,
    kDetune, kFilterType, kCutoff, kResonance,
    kAmpAttack, kAmpDecay, kAmpSustainLevel, kAmpSustainTime, kAmpRelease,
    kFilterAttack, kFilterDecay, kFilterSustainLevel, kFilterSustainTime, kFilterRelease,
    kEnvelopeDepth, kLfoRate, kLfoDepth, kGlide, kSpread,
    kNotes,
  };

  // pattern: 29 + trackCount columns of rows bytes each; the voices take
  // their start phases from dsp.random, and Noise oscillators draw from it.
  SynthMachine(int32_t rows, const uint8_t* pattern, int trackCount, DspContext& dsp);

  void ApplyRow() override;
  bool ProcessBlock(float* buffer, int frames, float amplitude) override;

  uint8_t parameters[kParameterCount] = {};  // all 0 until a row sets them
  uint8_t notes[10] = {};  // per track: 0 empty, else the last event not yet consumed
  int32_t trackCount = 0;  // 0..10
  std::vector<SynthVoice> voices;  // 2t and 2t + 1 play track t
  PitchTable pitchTable;
  RowTable rows;

 private:
  void DispatchNotes();
};

}  // namespace zeb
