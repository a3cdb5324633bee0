/*
 * Decodes a frame in three passes: each subframe's excitation plus long-term prediction builds the
 * frame's residual, the lattice filter turns that residual into speech with per-segment
 * coefficients, and de-emphasis restores 16 bits. All state in GsmDecoder persists, so frames must
 * be decoded in stream order.
 */
#include "machines/sampler/gsm_decoder.h"

#include <algorithm>

#include "machines/sampler/gsm_arithmetic.h"

namespace zeb::gsm610 {

void GsmDecoder::SynthesizeLongTerm(const GsmSubframe& subframe, const int16_t* excitation, int16_t* out) {
  // A valid lag also becomes the new fallback, so a run of bad lags all repeat the last good one.
  const int lag = subframe.lag < 40 || subframe.lag > 120 ? lastLag : subframe.lag;
  lastLag = static_cast<int16_t>(lag);
  const int16_t gain = kLtpGains[subframe.gain];
  int16_t* now = residual.data() + 120;
  for (int k = 0; k < kSubframeSamples; ++k) now[k] = Add(excitation[k], MultRound(gain, now[k - lag]));
  std::copy_n(now, kSubframeSamples, out);
  // Shifts the 160 samples left by 40, so the newest 120 become the history the next subframe
  // reaches back into.
  std::copy(residual.begin() + kSubframeSamples, residual.end(), residual.begin());
}

void GsmDecoder::Decode(const GsmFrame& frame, int16_t* pcm) {
  // The whole frame's residual first: the short-term filter's coefficients
  // change within the first subframe, not at subframe boundaries.
  std::array<int16_t, kFrameSamples> frameResidual;
  for (int j = 0; j < kSubframes; ++j) {
    std::array<int16_t, kSubframeSamples> excitation;
    DecodeExcitation(frame.subframes[j], excitation.data());
    SynthesizeLongTerm(frame.subframes[j], excitation.data(), frameResidual.data() + j * kSubframeSamples);
  }

  logAreaRatios.Decode(frame.logAreaRatios);
  for (int segment = 0; segment < kSegments; ++segment) {
    const ReflectionCoefficients rp = logAreaRatios.ForSegment(segment);
    for (int k = kSegmentStart[segment]; k < kSegmentStart[segment + 1]; ++k) {
      int16_t sample = frameResidual[k];
      // Stages run from 7 down so each one reads lattice[i] before the stage below it overwrites
      // that entry.
      for (int i = 7; i >= 0; --i) {
        sample = Sub(sample, MultRound(rp[i], lattice[i]));
        lattice[i + 1] = Add(lattice[i], MultRound(rp[i], sample));
      }
      lattice[0] = sample;
      pcm[k] = sample;
    }
  }

  for (int k = 0; k < kFrameSamples; ++k) {
    deemphasis = Add(pcm[k], MultRound(deemphasis, 28180));
    // Back to 16 bits, keeping the 13 the codec carries.
    pcm[k] = static_cast<int16_t>(Add(deemphasis, deemphasis) & ~7);
  }
}

}  // namespace zeb::gsm610
