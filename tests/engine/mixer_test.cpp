#include "engine/mixer.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <limits>
#include <thread>

#include "engine/module_format.h"
#include "engine/render_threads.h"
#include "machines/effects/delay.h"
#include "machines/effects/distortion.h"
#include "machines/effects/equalizer.h"
#include "machines/effects/filter.h"
#include "machines/effects/flanger.h"
#include "machines/effects/reverb.h"
#include "machines/sampler/sampler_machine.h"
#include "machines/synth/synth_machine.h"
#include "tests/fixtures.h"

namespace zeb {
namespace mixer_test {

// Stands in for a machine kind: records its calls, keeps a copy of its input
// and (as a generator) writes a constant.
struct FakeMachine : test::StatelessMachine {
  std::vector<int>* log = nullptr;
  int id = 0;
  bool result = true;
  float output = 0.0f;  // written by a generator; an effect leaves its input
  bool generator = false;
  std::vector<float> input;

  bool ProcessBlock(float* buffer, int frames) override {
    log->push_back(id);
    input.assign(buffer, buffer + 2 * frames);
    if (generator)
      for (int k = 0; k < 2 * frames; ++k) buffer[k] = output;
    return result;
  }
  void ApplyRow() override {}
};

// A song of the given machine types wired by connections, with fake machines.
struct FakeSong {
  std::unique_ptr<Engine> engine;
  std::vector<FakeMachine*> fakes;
  std::vector<int> log;

  FakeSong(const std::vector<uint8_t>& types, const std::vector<ConnectionDesign>& connections,
           std::vector<uint8_t> order = {}) {
    ModuleDesign design = test::MinimalDesign(4);
    for (size_t i = 1; i < types.size(); ++i) {
      MachineDesign m;
      m.type = types[i];
      m.trackCount = types[i] == kSynth || types[i] == kSampler ? 1 : 0;
      m.firstActiveTick = 2;
      m.lastActiveTick = 3;
      design.machines.push_back(m);
    }
    design.connections = connections;
    design.processingOrder = std::move(order);
    engine = test::StartTestEngine(WriteModule(design));
    fakes.assign(types.size(), nullptr);
    for (size_t i = 1; i < types.size(); ++i) {
      auto fake = std::make_unique<FakeMachine>();
      fake->log = &log;
      fake->id = static_cast<int>(i);
      fake->generator = IsGenerator(types[i]);
      fake->output = 0.5f;
      fakes[i] = fake.get();
      engine->machines[i] = std::move(fake);
    }
  }

  std::vector<float> MixAt(int32_t songPosition, int frames = 4) {
    engine->songPosition = songPosition;
    log.clear();
    std::vector<float> out(2 * frames);
    Mix(*engine, out.data(), frames);
    return out;
  }
};

TEST(Mixer, GeneratorRunsInsideItsWindowWithTheShiftedPosition) {
  FakeSong s({kMaster, kSynth}, {{1, 0, 255}});
  // Window 2..3: tick j is mixed with songPosition j + 1.
  for (int32_t position : {1, 4}) {
    EXPECT_EQ(s.MixAt(position)[0], 0.0f) << position;
    EXPECT_TRUE(s.log.empty()) << position;
  }
  for (int32_t position : {2, 3}) {
    EXPECT_EQ(s.MixAt(position)[0], 0.5f) << position;
    EXPECT_EQ(s.log, std::vector<int>{1});
  }
}

TEST(Mixer, DelayAndReverbAlwaysRunOtherEffectsOnlyWithInput) {
  FakeSong s({kMaster, kDelay, kReverb, kFilter, kDistortion, kFlanger, kEqualizer},
             {{1, 0, 255}, {2, 0, 255}, {3, 0, 255}, {4, 0, 255}, {5, 0, 255}, {6, 0, 255}});
  s.MixAt(1);
  EXPECT_EQ(s.log, (std::vector<int>{1, 2}));
}

TEST(Mixer, FalseFromProcessBlockRoutesNothingAndSetsNoFlag) {
  FakeSong s({kMaster, kSynth, kFilter, kDelay}, {{1, 2, 255}, {1, 3, 255}, {2, 0, 255}, {3, 0, 255}});
  s.fakes[1]->result = false;
  s.MixAt(2);
  // The filter does not run; the delay runs on silence.
  EXPECT_EQ(s.log, (std::vector<int>{1, 3}));
  EXPECT_EQ(s.fakes[3]->input, std::vector<float>(8, 0.0f));
  EXPECT_EQ(s.engine->inputFlags[2], 0);
}

TEST(Mixer, GainZeroStillSetsTheFlagSoTheDestinationRuns) {
  FakeSong s({kMaster, kSynth, kDistortion}, {{1, 2, 0}, {2, 0, 255}});
  s.MixAt(2);
  EXPECT_EQ(s.log, (std::vector<int>{1, 2}));
  EXPECT_EQ(s.fakes[2]->input, std::vector<float>(8, 0.0f));
}

TEST(Mixer, GeneratorOutsideItsWindowRunsWhenFed) {
  FakeSong s({kMaster, kDelay, kSynth}, {{1, 2, 255}, {2, 0, 255}});
  s.MixAt(100);
  EXPECT_EQ(s.log, (std::vector<int>{1, 2}));
}

TEST(Mixer, DestinationVisitedBeforeItsSourceGetsNothing) {
  // Order: distortion (2) before the synth (1) that feeds it.
  FakeSong s({kMaster, kSynth, kDistortion}, {{1, 2, 255}, {2, 0, 255}}, {2, 1, 0});
  const std::vector<float> out = s.MixAt(2);
  EXPECT_EQ(s.log, std::vector<int>{1});
  EXPECT_EQ(out, std::vector<float>(8, 0.0f));
}

TEST(Mixer, AccumulatesInVisitOrderAndStoredConnectionOrderWithFloatGain) {
  FakeSong s({kMaster, kSynth, kSynth}, {{2, 0, 68}, {1, 0, 255}, {2, 0, 255}});
  s.fakes[1]->output = 1.0e8f;
  s.fakes[2]->output = 1.0f;
  const std::vector<float> out = s.MixAt(2);
  // Visit order 1 then 2: 1e8, then + 1 x 0.266666681, then + 1.
  const float gain68 = static_cast<float>(68 / 255.0);
  EXPECT_EQ(gain68, 0.266666681f);
  float expected = 1.0e8f;
  expected = static_cast<float>(static_cast<double>(expected) + 1.0 * gain68);
  expected = static_cast<float>(static_cast<double>(expected) + 1.0);
  EXPECT_EQ(out[0], expected);
}

TEST(Mixer, ClearsOnlyTheFramesOfTheCall) {
  FakeSong s({kMaster, kSynth}, {{1, 0, 255}});
  s.MixAt(2, 8);
  s.MixAt(100, 4);
  float* master = s.engine->MachineBuffer(0);
  EXPECT_EQ(master[7], 0.0f);
  EXPECT_EQ(master[8], 0.5f);  // beyond this call's frames, left as it was
}

// Records whether SIGINT is blocked on the thread that renders it.
struct SignalMaskProbe : test::StatelessMachine {
  std::atomic<int> blocked{-1};
  void ApplyRow() override {}
  bool ProcessBlock(float*, int) override {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    blocked.store(sigismember(&mask, SIGINT));
    return true;
  }
};

// A signal for the process must reach the thread that asked for it: the
// files' cleanup holds signals off on that thread while it makes a file, and
// a helper that took the signal then would leave that file behind.
TEST(RenderThreads, HelpersRunWithSignalsBlockedAndTheCallerKeepsItsMask) {
  sigset_t before, after;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  RenderThreads threads(3);
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
  SignalMaskProbe probes[4];
  float buffer[2] = {};
  threads.Reserve(4);
  threads.Clear();
  std::vector<RenderThreads::Job*> jobs;
  for (SignalMaskProbe& probe : probes) jobs.push_back(&threads.Add(&probe, buffer, 1));
  threads.Start();
  // Only helpers take the jobs: this thread never calls Finish.
  for (RenderThreads::Job* job : jobs)
    while (job->state.load() != 2) std::this_thread::yield();
  threads.Drain();
  for (const SignalMaskProbe& probe : probes) EXPECT_EQ(probe.blocked.load(), 1);
}

TEST(ConvertToPcm, TruncatesAndSaturates) {
  struct Case {
    uint8_t volume;
    float x;
    int16_t expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {254, 1.0f, 32258},
      {254, -1.0f, -32258},
      {254, 0.9999f, 32254},
      {254, -0.5f, -16129},
      {254, -0.3f, -9677},
      {254, 1.1f, 32767},
      {254, 1.015f, 32741},
      {0, 1.0f, 0},
      {254, 1.0e30f, 32767},
      {254, -1.0e30f, -32768},
      {254, inf, 32767},
      {254, -inf, -32768},
      {254, std::numeric_limits<float>::quiet_NaN(), 0},
      {255, -1.02f, -32768},
  };
  for (const Case& c : cases) {
    int16_t out = 1;
    ConvertToPcm(c.volume, &c.x, &out, 1);
    EXPECT_EQ(out, c.expected) << "volume " << int(c.volume) << " x " << c.x;
  }
}

}  // namespace mixer_test
}  // namespace zeb
