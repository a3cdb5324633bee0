// SynthEnvelope and SynthLfo: the per-voice modulation sources of the synth.
// Each produces one value per rendered frame; settings are rewritten from the
// machine's parameters on every tick with a row and act from the next step.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include "dsp/constants.h"
#include "dsp/exact_math.h"

namespace zeb {

// Attack, decay, timed sustain and release, linear segments, 0 to 1.
struct SynthEnvelope {
  int32_t attack = 0;            // samples
  int32_t decay = 0;             // samples
  int32_t sustainTime = 0;       // samples held at the sustain level before releasing by itself
  int32_t release = 0;           // samples
  float sustainLevel = 0;        // 0..1
  float level = 0;               // last value outside the release; the release ramps down from it.
                                 // 0 at construction, so a release before any step ramps from 0.
  int32_t position = INT32_MAX;  // step counter; a new envelope counts as finished
  bool releasing = true;

  void Start() {
    position = 0;
    releasing = false;
  }

  // A second release, or one after the envelope released itself, does nothing.
  void Release() {
    if (releasing) return;
    position = 0;
    releasing = true;
  }

  // A gliding note restarts the sustain time of an envelope in its sustain.
  void HoldSustain() {
    if (!releasing && position > attack + decay) position = attack + decay;
  }

  bool IsFinished() const { return releasing && position > release; }

  // `frames` values of Step into out, run by run: within a stage each value
  // is a function of its position alone, so a run is element by element.
  void StepBlock(float* out, int frames) {
    while (frames > 0) {
      int run;
      if (releasing) {
        if (position > release) {
          std::fill_n(out, frames, 0.0f);
          return;
        }
        run = static_cast<int>(std::min<int64_t>(frames, int64_t{release} - position + 1));
        const double start = position, length = release, from = level;
        for (int i = 0; i < run; ++i) out[i] = release == 0 ? 0.0f : Store((1.0 - (start + i) / length) * from);
        position += run;
      } else if (position < attack) {
        run = static_cast<int>(std::min<int64_t>(frames, int64_t{attack} - position));
        const double start = position, length = attack;
        for (int i = 0; i < run; ++i) out[i] = Store((start + i) / length);
        level = out[run - 1];
        position += run;
      } else if (position < attack + decay) {
        run = static_cast<int>(std::min<int64_t>(frames, int64_t{attack} + decay - position));
        const double start = position - attack, length = decay, s = sustainLevel;
        for (int i = 0; i < run; ++i) out[i] = Store((1.0 - s) * (1.0 - (start + i) / length) + s);
        level = out[run - 1];
        position += run;
      } else {
        // The sustain releases after its step at attack + decay + sustainTime.
        const int64_t end = int64_t{attack} + decay + sustainTime;
        run = static_cast<int>(std::min<int64_t>(frames, std::max<int64_t>(end - position + 1, 1)));
        std::fill_n(out, run, sustainLevel);
        level = sustainLevel;
        position += run;
        if (position > end) {
          releasing = true;
          position = 0;
        }
      }
      out += run;
      frames -= run;
    }
  }

  float Step() {
    if (releasing) {
      if (position > release) return 0.0f;
      // A release of 0 samples would divide 0 by 0: it falls silent at once.
      const float v =
          release == 0 ? 0.0f : Store((1.0 - static_cast<double>(position) / release) * static_cast<double>(level));
      position += 1;
      return v;
    }
    if (position < attack) {
      level = Store(static_cast<double>(position) / attack);
    } else if (position < attack + decay) {
      const double s = sustainLevel;
      level = Store((1.0 - s) * (1.0 - static_cast<double>(position - attack) / decay) + s);
    } else {
      level = sustainLevel;
    }
    position += 1;
    if (position > attack + decay + sustainTime) {
      releasing = true;
      position = 0;
    }
    return level;
  }
};

// Unipolar sine LFO, 0 to 1, starting at 0.5 rising. The phase is never
// wrapped; the sine is taken of its single-precision rounding.
struct SynthLfo {
  double phase = 0.0;      // radians
  double increment = 0.0;  // radians per sample

  // rate: parameter byte 0..255, up to about 5.09 Hz.
  static double RadiansPerFrame(int rate) { return rate / 255.0 / kSampleRate * 32.0; }
  void SetRate(int rate) { increment = RadiansPerFrame(rate); }

  float Step() {
    const float v = Store((ExactSin(static_cast<double>(static_cast<float>(phase))) + 1.0) / 2.0);
    phase = phase + increment;
    return v;
  }

  // One multiply-add, not `frames` additions: the two can differ in the last bit.
  void Skip(int frames) { phase = phase + frames * increment; }
};

}  // namespace zeb
