// GSM 06.10 full-rate speech decoder (ETSI EN 300 961): regular-pulse
// excitation, long-term synthesis, short-term synthesis through the
// interpolated lattice filter, de-emphasis and upscaling to 16 bits.
//
// Notes: a decoder carries its state from frame to frame, so a stream is
// decoded start to end by one decoder, fresh at the start. Every frame
// decodes (there is no invalid one); a lag outside 40..120 repeats the last
// valid lag, as the standard's decoder does.
#pragma once

#include <array>
#include <cstdint>

#include "machines/sampler/gsm_frame.h"
#include "machines/sampler/gsm_reconstruction.h"

namespace zeb::gsm610 {

struct GsmDecoder {
  // drp: the reconstructed short-term residual, the last 120 samples (the
  // longest lag) then the subframe being built.
  std::array<int16_t, 120 + kSubframeSamples> residual{};
  int16_t lastLag = 40;  // nrp, stands in for a lag out of range
  LogAreaRatioPair logAreaRatios;
  std::array<int16_t, 9> lattice{};  // v, the synthesis filter's state
  int16_t deemphasis = 0;            // msr, the last de-emphasised sample

  // Decodes one frame into kFrameSamples samples of 16-bit PCM, whose
  // lowest three bits are always zero (the codec carries 13 bits).
  void Decode(const GsmFrame& frame, int16_t* pcm);

 private:
  // Adds the prediction from the past residual to the excitation, writes the
  // subframe's residual to `out` and moves the history on by a subframe.
  void SynthesizeLongTerm(const GsmSubframe& subframe, const int16_t* excitation, int16_t* out);
};

}  // namespace zeb::gsm610
