// GSM 06.10 full-rate speech encoder (ETSI EN 300 961, RPE-LTP): offset
// compensation and pre-emphasis, LPC analysis (autocorrelation, Schur
// recursion, log-area ratios), short-term analysis filtering, long-term
// prediction, and the regular-pulse excitation's grid selection and APCM
// quantisation.
//
// Notes: the encoder predicts from what its decoder will reconstruct, not
// from its own input, so it carries the decoder's residual history and
// log-area ratios along with its analysis state. A stream is encoded start
// to end by one encoder, fresh at the start.
#pragma once

#include <array>
#include <cstdint>

#include "machines/sampler/gsm_frame.h"
#include "machines/sampler/gsm_reconstruction.h"

namespace zeb::gsm610 {

struct GsmEncoder {
  int16_t lastDownscaled = 0;        // z1, the offset compensation's last input
  int32_t offsetFree = 0;            // L_z2, the offset compensation's last output, Q15
  int16_t preemphasis = 0;           // mp, the last offset-free sample, rounded
  std::array<int16_t, 8> lattice{};  // u, the analysis filter's state
  LogAreaRatioPair logAreaRatios;
  // dp: the residual as the decoder reconstructs it, the last 120 samples
  // (the longest lag) then this frame's.
  std::array<int16_t, 120 + kFrameSamples> residual{};
  // e: a subframe's prediction error, with five zeros on either side for the
  // weighting filter's reach.
  std::array<int16_t, 5 + kSubframeSamples + 5> error{};

  // Encodes kFrameSamples samples of 16-bit PCM, of which the codec keeps
  // the top 13 bits.
  void Encode(const int16_t* pcm, GsmFrame& frame);

 private:
  void Preprocess(const int16_t* pcm, int16_t* out);
  void FilterShortTerm(int16_t* samples);
};

}  // namespace zeb::gsm610
