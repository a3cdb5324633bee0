// The synth's waveform kernels give the same bits at every vector width: a
// phase in a vector lane gives what it gives alone, through the one-element
// path (the C library's trunc). The widths truncate in their own ways (x86's
// instructions at 4 and 8 lanes; by hand at 2, as on aarch64 and
// WebAssembly), so the phases are those where a truncation by hand goes
// wrong: signs and zeros, just below and at integers and halves, the float
// subnormals, 2^52 and past it, the largest floats and infinities.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/vector_width.h"
#include "machines/synth/voice_kernels.h"

namespace zeb {
namespace voice_kernels_test {

std::vector<double> HardPhases() {
  const double infinity = std::numeric_limits<double>::infinity();
  const float below1 = std::nextafter(1.0f, 0.0f), belowHalf = std::nextafter(0.5f, 0.0f);
  std::vector<double> phases = {0.0,
                                0.25,
                                0.5,
                                0.75,
                                1.0,
                                1.5,
                                2.0,
                                2.5,
                                3.0,
                                3.75,
                                below1,
                                belowHalf,
                                1.0 + below1,
                                2.0 + belowHalf,
                                std::nextafter(2.0f, 0.0f),
                                0x1p-149,
                                0x1p-126,
                                0x1p23 + 0.5,
                                0x1p24 - 1.0,
                                0x1p24,
                                0x1p52 - 1.0,
                                0x1p52,
                                0x1p53,
                                0x1p127,
                                std::numeric_limits<float>::max(),
                                infinity};
  const size_t positive = phases.size();
  for (size_t i = 0; i < positive; ++i) phases.push_back(-phases[i]);
  return phases;
}

bool SameBits(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

TEST(VoiceKernels, EveryWidthGivesEachPhaseTheBitsItGetsAlone) {
  const std::vector<double> phases = HardPhases();
  const int count = static_cast<int>(phases.size());
#if ZEB_WIDE_KERNELS
  const auto widths = {std::pair{2, &kVoiceKernels2}, {4, &kVoiceKernels4}, {8, &kVoiceKernels8}};
#else
  const auto widths = {std::pair{2, &kVoiceKernels2}};
#endif
  for (const auto& [lanes, kernels] : widths) {
    if (lanes > WidestVectorLanes()) continue;
    using Waveform = void (*)(const double*, int, double, float*);
    for (const auto& [name, waveform] : {std::pair<const char*, Waveform>{"saw", kernels->saw},
                                         {"square", kernels->square},
                                         {"triangle", kernels->triangle}}) {
      for (double volume : {1.0, 0.37}) {
        std::vector<float> together(count);
        waveform(phases.data(), count, volume, together.data());
        for (int i = 0; i < count; ++i) {
          float alone;
          waveform(&phases[i], 1, volume, &alone);
          EXPECT_TRUE(SameBits(together[i], alone)) << name << " at " << lanes << " lanes, phase " << phases[i] << ": "
                                                    << together[i] << " in a lane, " << alone << " alone";
        }
      }
    }
  }
}

}  // namespace voice_kernels_test
}  // namespace zeb
