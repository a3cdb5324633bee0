#include "engine/machine_factory.h"

#include "engine/module_format.h"
#include "machines/drums/drum_machine.h"
#include "machines/effects/delay.h"
#include "machines/effects/distortion.h"
#include "machines/effects/equalizer.h"
#include "machines/effects/filter.h"
#include "machines/effects/flanger.h"
#include "machines/effects/reverb.h"
#include "machines/sampler/sampler_machine.h"
#include "machines/synth/synth_machine.h"

namespace zeb {

CreatedMachine CreateMachine(uint8_t type, int32_t rows, int tracks, const uint8_t* data, DspContext& dsp) {
  switch (type) {
    case kDrums: return {std::make_unique<DrumMachine>(rows, data, dsp)};
    case kFilter: return {std::make_unique<FilterMachine>(rows, data)};
    case kDelay: return {std::make_unique<DelayMachine>(rows, data)};
    case kDistortion: return {std::make_unique<DistortionMachine>(rows, data)};
    case kFlanger: return {std::make_unique<FlangerMachine>(rows, data)};
    case kEqualizer: return {std::make_unique<EqualizerMachine>(rows, data)};
    case kReverb: return {std::make_unique<ReverbMachine>(rows, data)};
    case kSampler: {
      auto sampler = std::make_unique<SamplerMachine>(rows, data, tracks);
      const size_t block = sampler->WaveBlockSize();
      return {std::move(sampler), block};
    }
    case kSynth: return {std::make_unique<SynthMachine>(rows, data, tracks, dsp)};
    default: return {};
  }
}

}  // namespace zeb
