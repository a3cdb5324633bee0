#include "engine/limits.h"

#include <algorithm>
#include <memory>

#include "dsp/constants.h"
#include "dsp/tables.h"
#include "engine/audio_output.h"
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

namespace {

constexpr uint64_t kLineBytes = sizeof(float) * static_cast<uint64_t>(kEffectLineFloats);

// The shared tables of one DspContext.
constexpr uint64_t kDspTableBytes = 6 * sizeof(float) * uint64_t{kWaveTableSize} +
                                    2 * sizeof(uint16_t) * uint64_t{kCurveTableSize} +
                                    sizeof(float) * uint64_t{kNoiseTableSize};

// The streaming buffer (44,100 stereo frames), the audio ring, and the
// offline renderer's float and 16-bit buffers for the longest possible tick.
constexpr uint64_t kFixedBufferBytes = sizeof(float) * 2 * uint64_t{44100} + AudioOutput::kRingBytes + kRenderBufferBytes;

uint64_t RowBytes(int32_t rows, int stride) { return static_cast<uint64_t>(std::max(rows, 0)) * std::max(stride, 0); }

}  // namespace

uint64_t SongFootprint(size_t moduleBytes, int machineCount) {
  const uint64_t perSlot = sizeof(float) * 2 * uint64_t{kMachineBufferFrames}  // machine buffer
                           + sizeof(int32_t)                                   // input flag
                           + sizeof(std::unique_ptr<Machine>)                  // machine table entry
                           + 2 * sizeof(int32_t);                              // activity window
  return moduleBytes + perSlot * static_cast<uint64_t>(std::max(machineCount, 0)) + kDspTableBytes +
         kFixedBufferBytes;
}

uint64_t MachineFootprint(uint8_t type, int32_t rows, int trackCount) {
  switch (type) {
    case kDrums: return sizeof(DrumMachine) + RowBytes(rows, DrumColumn::kCount);
    case kFilter: return sizeof(FilterMachine) + RowBytes(rows, ColumnCount(type, trackCount));
    case kDistortion: return sizeof(DistortionMachine) + RowBytes(rows, ColumnCount(type, trackCount));
    case kEqualizer: return sizeof(EqualizerMachine) + RowBytes(rows, ColumnCount(type, trackCount));
    case kDelay: return sizeof(DelayMachine) + RowBytes(rows, ColumnCount(type, trackCount)) + 2 * kLineBytes;
    case kFlanger: return sizeof(FlangerMachine) + RowBytes(rows, ColumnCount(type, trackCount)) + kLineBytes;
    case kReverb:
      return sizeof(ReverbMachine) + RowBytes(rows, ColumnCount(type, trackCount)) +
             ReverbMachine::kCombCount * kLineBytes;
    case kSampler:
      return sizeof(SamplerMachine) +
             RowBytes(rows, kSamplerColumnsPerTrack * std::clamp(trackCount, 0, kSamplerMaxTracks));
    case kSynth: {
      const uint64_t voices = 2 * static_cast<uint64_t>(std::clamp(trackCount, 0, kMaxTracks));
      return sizeof(SynthMachine) + RowBytes(rows, SynthMachine::kRowStride) + voices * sizeof(SynthVoice);
    }
    default: return 0;
  }
}

uint64_t WaveFootprint(int32_t storedSize, int32_t decodedLength) {
  return static_cast<uint64_t>(std::max(storedSize, 0)) +
         sizeof(int16_t) * static_cast<uint64_t>(std::max(decodedLength, 0));
}

}  // namespace zeb
