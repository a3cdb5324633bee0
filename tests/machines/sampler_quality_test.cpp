// What GSM 06.10 storage does to a sampler's waves, measured: the figures
// docs/sampler.md states. The codec was made for speech at 8,000 samples a
// second: it keeps a band of about 0.43 of the sample rate (3.4 kHz of 8 kHz)
// and a signal-to-noise ratio near 30 dB for a steady tone, whatever the
// rate a wave is played at.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "machines/sampler/gsm_codec.h"

namespace zeb {
namespace sampler_quality_test {

// A sine of `cycles` per sample at 60 % of full scale, one second at 8 kHz
// (8,000 samples, 25 blocks).
std::vector<int16_t> Tone(double cyclesPerSample) {
  std::vector<int16_t> pcm(8000);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(std::lround(0.6 * 32767.0 * std::sin(2.0 * M_PI * cyclesPerSample * i)));
  return pcm;
}

// The ratio of the tone's power to the power of what the codec changed, in
// dB, past the first frame (where the codec's prediction starts from zero).
double SnrDb(const std::vector<int16_t>& pcm) {
  const std::vector<uint8_t> stored = EncodeGsmBlocks(pcm);
  std::vector<int16_t> decoded(stored.size() / 65 * 320);
  DecodeGsmBlocks(stored, decoded);
  double signal = 0, noise = 0;
  for (size_t i = kGsmFrameSamples; i < pcm.size(); ++i) {
    signal += static_cast<double>(pcm[i]) * pcm[i];
    const double e = static_cast<double>(decoded[i]) - pcm[i];
    noise += e * e;
  }
  return 10.0 * std::log10(signal / noise);
}

TEST(SamplerQuality, GsmKeepsABandOfAboutFourTenthsOfTheRate) {
  struct Case {
    double hz;  // at a wave rate of 8,000 Hz; the same share of any other rate
    double atLeastDb, atMostDb;
  };
  // The figures the guide gives, with a margin for the codec's bit-exact
  // but signal-dependent choices.
  const Case cases[] = {
      {440, 25, 40},     // a tone well inside the band
      {1000, 20, 40},    // still clean
      {3000, 5, 30},     // near the band's edge
      {3900, -10, 10},   // past it: hardly anything of it is left
  };
  for (const Case& c : cases) {
    const double snr = SnrDb(Tone(c.hz / 8000.0));
    RecordProperty("snr_" + std::to_string(static_cast<int>(c.hz)) + "Hz", std::to_string(snr));
    std::printf("%6.0f Hz at 8 kHz (%.4f of the rate): %.1f dB\n", c.hz, c.hz / 8000.0, snr);
    EXPECT_GE(snr, c.atLeastDb) << c.hz;
    EXPECT_LE(snr, c.atMostDb) << c.hz;
  }
}

}  // namespace sampler_quality_test
}  // namespace zeb
