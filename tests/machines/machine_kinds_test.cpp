// The registry of machine kinds: every kind's columns agree with the module
// format, and every column with natural units means the same to the machine
// that decodes it as to the song language that writes it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <set>

#include "dsp/state_variable_filter.h"
#include "engine/machine_kind.h"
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
#include "tests/effect_fixtures.h"

namespace zeb {
namespace machine_kinds_test {

TEST(MachineKinds, EveryTypeCodeWithASectionHasOneKindWhoseColumnsFillItsRows) {
  std::set<std::string> names;
  std::set<int> types;
  for (const MachineKind* kind : MachineKinds()) {
    EXPECT_TRUE(names.insert(kind->name).second) << kind->name;
    EXPECT_TRUE(types.insert(kind->type).second) << kind->name;
    EXPECT_EQ(FindMachineKind(kind->type), kind);
    EXPECT_EQ(kind->create != nullptr, kind->type != kMaster) << kind->name;
    for (int tracks = 0; tracks <= kMaxTracks; ++tracks) {
      const size_t columns = kind->columns.size() + kind->trackColumns.size() * tracks;
      EXPECT_EQ(static_cast<int>(columns), ColumnCount(kind->type, kind->trackColumns.empty() ? 1 : tracks))
          << kind->name << ", " << tracks << " tracks";
    }
  }
  for (int type = 0; type < 256; ++type)
    EXPECT_EQ(FindMachineKind(static_cast<uint8_t>(type)) != nullptr, types.count(type) == 1) << type;
  EXPECT_EQ(types.size(), 10u);
}

// --- Every byte of every mapped column, through the machine and the language ---

DspContext& Dsp() {
  static DspContext* dsp = [] {
    auto* built = new DspContext;
    built->Build();
    return built;
  }();
  return *dsp;
}

// A machine of `type` built by its kind's factory from rows (after the
// kind's block), with every row applied.
template <class M>
std::unique_ptr<M> Build(uint8_t type, const std::vector<Row>& rows, int tracks = 0, std::vector<uint8_t> block = {}) {
  const std::vector<uint8_t> pattern = test::ColumnMajor(rows);
  block.insert(block.end(), pattern.begin(), pattern.end());
  size_t blockBytes = 0;
  std::unique_ptr<Machine> machine =
      FindMachineKind(type)->create(static_cast<int32_t>(rows.size()), tracks, block.data(), Dsp(), blockBytes);
  for (size_t r = 0; r < rows.size(); ++r) machine->ApplyRow();
  return std::unique_ptr<M>(static_cast<M*>(machine.release()));
}

// A row of `width` bytes of `fill` with `byte` at `column`.
Row RowWith(int width, std::map<int, uint8_t> bytes, uint8_t fill = kNoChange) {
  Row row(static_cast<size_t>(width), fill);
  for (auto [column, byte] : bytes) row[column] = byte;
  return row;
}

double Ms(double frames) { return frames * 1000.0 / kSampleRate; }

// What the machine made of `byte` in `column`, in the column's first unit.
using Probe = std::function<double(int column, uint8_t byte)>;

SynthVoice& SynthVoiceFor(std::unique_ptr<SynthMachine>& synth) { return synth->voices[0]; }

Probe SynthProbe(std::function<double(const SynthVoice&)> read) {
  return [read](int column, uint8_t byte) {
    Row row = RowWith(SynthMachine::kParameterCount + 1, {{column, byte}});
    row.back() = 0;  // no note
    auto synth = Build<SynthMachine>(kSynth, {row}, 1);
    return read(SynthVoiceFor(synth));
  };
}

std::map<std::string, Probe> SynthProbes() {
  using M = SynthMachine;
  std::map<std::string, Probe> p;
  for (int k = 0; k < 3; ++k) {
    const std::string n = std::to_string(k);
    p["volume" + n] = SynthProbe([k](const SynthVoice& v) { return v.volumes[k] * 100.0; });
    p["transpose" + n] = SynthProbe([k](const SynthVoice& v) { return v.semitoneOffsets[k]; });
  }
  p["detune"] = SynthProbe([](const SynthVoice& v) { return v.detune * kSampleRate; });
  p["cutoff"] = SynthProbe([](const SynthVoice& v) { return v.cutoff; });
  p["resonance"] = SynthProbe([](const SynthVoice& v) { return v.resonance; });
  for (auto named : {std::pair{"amp", &SynthVoice::ampEnvelope}, {"filter", &SynthVoice::filterEnvelope}}) {
    const std::string n = named.first;
    const auto envelope = named.second;
    p[n + "Attack"] = SynthProbe([envelope](const SynthVoice& v) { return Ms((v.*envelope).attack); });
    p[n + "Decay"] = SynthProbe([envelope](const SynthVoice& v) { return Ms((v.*envelope).decay); });
    p[n + "SustainLevel"] = SynthProbe([envelope](const SynthVoice& v) { return (v.*envelope).sustainLevel * 100.0; });
    p[n + "SustainTime"] = SynthProbe([envelope](const SynthVoice& v) { return Ms((v.*envelope).sustainTime); });
    p[n + "Release"] = SynthProbe([envelope](const SynthVoice& v) { return Ms((v.*envelope).release); });
  }
  p["envelopeDepth"] = SynthProbe([](const SynthVoice& v) { return v.envelopeDepth; });
  p["lfoDepth"] = SynthProbe([](const SynthVoice& v) { return v.lfoDepth; });
  p["lfoRate"] = SynthProbe([](const SynthVoice& v) { return v.lfo.increment * kSampleRate / (2 * std::numbers::pi); });
  p["spread"] = SynthProbe([](const SynthVoice& v) { return v.spread * 100.0; });
  // The glide time shows in a note that glides.
  p["glide"] = [](int column, uint8_t byte) {
    Row first = RowWith(M::kParameterCount + 1, {{column, byte}, {M::kNotes, 0x41}});
    Row second = RowWith(M::kParameterCount + 1, {{M::kNotes, 0x45}});
    auto synth = Build<SynthMachine>(kSynth, {first, second}, 1);
    return Ms(SynthVoiceFor(synth).glideRemaining);
  };
  return p;
}

// Drum layers take their settings when a trigger starts them.
template <class Read>
Probe DrumProbe(std::map<int, uint8_t> more, Read read) {
  return [more, read](int column, uint8_t byte) {
    std::map<int, uint8_t> bytes = more;
    bytes[column] = byte;
    auto drums = Build<DrumMachine>(kDrums, {RowWith(DrumColumn::kCount, bytes, 0)});
    float buffer[2];
    drums->ProcessBlock(buffer, 1);
    return read(*drums);
  };
}

std::map<std::string, Probe> DrumProbes() {
  using C = DrumColumn;
  const auto lengthOf = [](float step) { return 1000.0 / (static_cast<double>(step) * kSampleRate); };
  // The drums' Hz are the pitch heard: the phase after one frame, in cycles.
  const auto hzOf = [](float phase) { return static_cast<double>(phase) * kSampleRate; };
  constexpr double kCurveStart = 65534.0 / 65535.0;  // both curves start just below 1
  std::map<std::string, Probe> p;
  // With the sweep reference at the base the tone starts on it.
  p["toneBase"] = [hzOf](int, uint8_t byte) {
    auto drums = Build<DrumMachine>(
        kDrums, {RowWith(C::kCount, {{C::kToneBase, byte}, {C::kToneSweep, byte}, {C::kToneTrigger, 200}}, 0)});
    float buffer[2];
    drums->ProcessBlock(buffer, 1);
    return hzOf(drums->tone.phase);
  };
  p["toneSweep"] =
      DrumProbe({{C::kToneTrigger, 200}}, [hzOf](const DrumMachine& d) { return -hzOf(d.tone.phase) / kCurveStart; });
  p["blendFrequency"] =
      DrumProbe({{C::kBlendTrigger, 200}}, [hzOf](const DrumMachine& d) { return hzOf(d.blend.phase) / kCurveStart; });
  p["tonePitchLength"] =
      DrumProbe({{C::kToneTrigger, 200}}, [lengthOf](const DrumMachine& d) { return lengthOf(d.tone.pitchStep); });
  p["toneAmpLength"] =
      DrumProbe({{C::kToneTrigger, 200}}, [lengthOf](const DrumMachine& d) { return lengthOf(d.tone.ampStep); });
  p["blendPitchLength"] =
      DrumProbe({{C::kBlendTrigger, 200}}, [lengthOf](const DrumMachine& d) { return lengthOf(d.blend.pitchStep); });
  p["blendAmpLength"] =
      DrumProbe({{C::kBlendTrigger, 200}}, [lengthOf](const DrumMachine& d) { return lengthOf(d.blend.ampStep); });
  p["noiseAmpLength"] =
      DrumProbe({{C::kNoiseTrigger, 200}}, [lengthOf](const DrumMachine& d) { return lengthOf(d.noise.ampStep); });
  p["blendToneShare"] =
      DrumProbe({{C::kBlendTrigger, 200}}, [](const DrumMachine& d) { return d.blend.toneShare * 100.0; });
  p["toneTrigger"] = DrumProbe({}, [](const DrumMachine& d) { return d.tone.level * 100.0; });
  p["blendTrigger"] = DrumProbe({}, [](const DrumMachine& d) { return d.blend.level * 100.0; });
  p["noiseTrigger"] = DrumProbe({}, [](const DrumMachine& d) { return d.noise.level * 100.0; });
  return p;
}

std::map<std::string, Probe> SamplerProbes() {
  return {{"volume", [](int column, uint8_t byte) {
             auto sampler = Build<SamplerMachine>(kSampler, {RowWith(5, {{0, 65}, {1, 0}, {column, byte}})}, 1, {0});
             return sampler->voices[0].gain * 100.0;
           }}};
}

// The output of a distortion for one input sample.
double Distort(Row row, float input) {
  auto distortion = Build<DistortionMachine>(kDistortion, {row});
  float buffer[2] = {input, input};
  distortion->ProcessBlock(buffer, 1);
  return buffer[0];
}

std::map<std::string, Probe> DistortionProbes() {
  const double topGain = Store(254 / 255.0 * 20.0);
  return {
      // Below the knee the machine is a pure gain.
      {"gain",
       [](int, uint8_t byte) {
         return Distort({254, 1, byte}, 0.5f) / 0.5;
       }},
      // Full scale bent at the knee by 254: out = (T + (1 - T) / 254) x G.
      {"threshold",
       [topGain](int, uint8_t byte) {
         const double bent = Distort({byte, 254, 254}, 1.0f) / topGain;
         return (bent - 1.0 / 254) / (1.0 - 1.0 / 254) * 100.0;
       }},
  };
}

// One machine for every byte of a column, for kinds with large lines: row b
// holds rowFor(b), and each probe of byte b applies rows up to it.
template <class M>
class Sweep {
 public:
  Sweep(std::function<Row(uint8_t)> rowFor) : rowFor_(std::move(rowFor)) {}
  M& At(uint8_t byte) {
    if (!machine_ || machine_->rowCursor > byte) {
      std::vector<Row> rows;
      for (int b = 0; b < 255; ++b) rows.push_back(rowFor_(static_cast<uint8_t>(b)));
      const std::vector<uint8_t> pattern = test::ColumnMajor(rows);
      machine_ = std::make_unique<M>(255, pattern.data());
    }
    while (machine_->rowCursor <= byte) machine_->ApplyRow();
    return *machine_;
  }

 private:
  std::function<Row(uint8_t)> rowFor_;
  std::unique_ptr<M> machine_;
};

// An impulse on one channel of a delay whose lines start empty: the frame
// and level of what comes out after `skip` nonzero outputs.
std::pair<int, double> DelayEcho(DelayMachine& delay, int channel, int skip, int frames = 1024) {
  for (auto* line : {&delay.lineLeft, &delay.lineRight}) std::fill(line->begin(), line->end(), 0.0f);
  delay.posLeft = delay.posRight = 0;
  test::Stereo buffer(frames);
  buffer.samples[channel] = 1.0f;
  delay.ProcessBlock(buffer.data(), buffer.Frames());
  for (int n = 0; n < buffer.Frames(); ++n) {
    const float y = buffer.samples[2 * n + channel];
    if (std::fabs(y) > 1e-20 && skip-- == 0) return {n, y};
  }
  return {-1, 0.0};
}

// A probe that runs byte b through the echo of a shared delay.
Probe DelayProbe(std::map<int, uint8_t> fixed, int column, std::function<double(DelayMachine&, uint8_t)> read) {
  auto sweep = std::make_shared<Sweep<DelayMachine>>([fixed, column](uint8_t b) {
    std::map<int, uint8_t> bytes = fixed;
    bytes[column] = b;
    return RowWith(10, bytes, 0);
  });
  return [sweep, read](int, uint8_t byte) { return read(sweep->At(byte), byte); };
}

std::map<std::string, Probe> DelayProbes() {
  std::map<std::string, Probe> p;
  for (int channel : {0, 1}) {
    const std::string side = channel == 0 ? "Left" : "Right";
    const int dry = channel, wet = 2 + channel, length = 4 + channel, feedback = 8 + channel;
    p["dry" + side] = DelayProbe(
        {{length, 1}}, dry, [channel](DelayMachine& d, uint8_t) { return DelayEcho(d, channel, 0).second * 100.0; });
    p["wet" + side] = DelayProbe(
        {{length, 1}}, wet, [channel](DelayMachine& d, uint8_t) { return DelayEcho(d, channel, 0).second * 100.0; });
    p["length" + side] = DelayProbe({{wet, 254}}, length, [channel](DelayMachine& d, uint8_t) {
      return Ms(DelayEcho(d, channel, 0, 340 * 255).first);
    });
    // The second echo is the first fed back once.
    p["feedback" + side] = DelayProbe({{wet, 254}, {length, 1}}, feedback, [channel](DelayMachine& d, uint8_t b) {
      return b == 0 ? 0.0 : DelayEcho(d, channel, 1).second / (254 / 255.0) * 100.0;
    });
  }
  return p;
}

// The levels a reverb derives when it processes a block.
std::map<std::string, Probe> ReverbProbes() {
  auto probe = [](float ReverbMachine::*level) -> Probe {
    return [level](int column, uint8_t byte) {
      static std::map<int, Sweep<ReverbMachine>> sweeps;
      auto [it, added] = sweeps.try_emplace(column, [column](uint8_t b) { return RowWith(5, {{column, b}}, 0); });
      ReverbMachine& reverb = it->second.At(byte);
      float buffer[2] = {};
      reverb.ProcessBlock(buffer, 1);
      return reverb.*level * 100.0;
    };
  };
  return {{"dry", probe(&ReverbMachine::dryLevel)},
          {"wet", probe(&ReverbMachine::wetLevel)},
          {"feedback", probe(&ReverbMachine::combFeedback)},
          {"combBlend", probe(&ReverbMachine::combBlendLevel)}};
}

// A state-variable filter's nominal cutoff and resonance, read back from its coefficients.
double SvfCutoffHz(const StateVariableFilter& f) { return std::asin(static_cast<double>(f.f)) / kSvfFrequencyScale; }
double SvfResonance(const StateVariableFilter& f) { return (1.0 - f.q) * 100.0; }

std::map<std::string, Probe> FilterProbes() {
  return {{"cutoff",
           [](int c, uint8_t b) {
             return SvfCutoffHz(Build<FilterMachine>(kFilter, {RowWith(3, {{c, b}}, 0)})->filterLeft);
           }},
          {"resonance", [](int c, uint8_t b) {
             return SvfResonance(Build<FilterMachine>(kFilter, {RowWith(3, {{c, b}}, 0)})->filterLeft);
           }}};
}

std::map<std::string, Probe> EqualizerProbes() {
  std::map<std::string, Probe> p;
  for (auto named : {std::pair{"low", &EqualizerMachine::lowStage},
                     {"mid", &EqualizerMachine::midStage},
                     {"high", &EqualizerMachine::highStage}}) {
    const std::string name = named.first;
    const auto member = named.second;
    p[name + "Cutoff"] = [member](int c, uint8_t b) {
      return SvfCutoffHz((*Build<EqualizerMachine>(kEqualizer, {RowWith(9, {{c, b}}, 0)}).*member));
    };
    p[name + "Resonance"] = [member](int c, uint8_t b) {
      return SvfResonance((*Build<EqualizerMachine>(kEqualizer, {RowWith(9, {{c, b}}, 0)}).*member));
    };
  }
  return p;
}

// The LFO's frequency as the output shows it. With a ramp on the line, an
// output frame gives back the sweep distance d = (sin(N w) + 1.01) x depth at
// frame N of the LFO; N is small enough that N w stays within a quarter turn.
double MeasuredFlangerRateHz(uint8_t byte) {
  auto flanger = test::MakeEffect<FlangerMachine>({{byte, 254, FlangerMachine::kReplace}});
  for (int j = 0; j < kEffectLineFloats; ++j) flanger->line[j] = static_cast<float>(j) / 1024.0f;
  // Near the line's start the ramp's values are small, and exact to 1e-4 frames.
  constexpr int32_t kPosition = 600, kFrame = 800;
  flanger->writePos = kPosition;
  flanger->lfoCounter = kFrame;
  float frame[2] = {kPosition / 1024.0f, 0.0f};
  flanger->ProcessBlock(frame, 1);
  const double distance = kPosition - 1 - 1024.0 * frame[0];
  const double perFrame = std::asin(distance / 254 - 1.01) / kFrame;
  return perFrame * kSampleRate / (2 * kPi);
}

std::map<std::string, Probe> FlangerProbes() {
  return {{"rate", [](int, uint8_t byte) { return MeasuredFlangerRateHz(byte); }}};
}

TEST(MachineKinds, EveryMappedColumnMeansTheSameToTheMachineAndTheLanguage) {
  const std::map<uint8_t, std::map<std::string, Probe>> probes = {
      {kSynth, SynthProbes()},           {kDrums, DrumProbes()},          {kSampler, SamplerProbes()},
      {kDistortion, DistortionProbes()}, {kDelay, DelayProbes()},         {kReverb, ReverbProbes()},
      {kFilter, FilterProbes()},         {kEqualizer, EqualizerProbes()}, {kFlanger, FlangerProbes()}};
  int checked = 0;
  for (const MachineKind* kind : MachineKinds()) {
    const auto columns = kind->columns.empty() ? kind->trackColumns : kind->columns;
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
      const ColumnInfo& info = columns[c];
      if (info.units.empty()) continue;
      const auto& kindProbes = probes.at(kind->type);
      const auto probe = kindProbes.find(info.name);
      ASSERT_NE(probe, kindProbes.end()) << kind->name << "." << info.name << " has units but no probe";
      const int last = info.kind == CellKind::kParameter ? 254 : 255;
      for (int b = info.firstNaturalByte; b <= last; ++b) {
        const double language = info.units[0].value(b, UnitContext{});
        const double machine = probe->second(c, static_cast<uint8_t>(b));
        // The machine stores floats: agreement to float precision.
        ASSERT_NEAR(machine, language, 1e-5 * std::fabs(language) + 2e-4)
            << kind->name << "." << info.name << " byte " << b << " (" << info.units[0].suffix << ")";
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 40);
}

// The language writes a default into a row as it stands: it must be a value
// a row can set, and one the kind has nothing to warn about.
TEST(MachineKinds, DefaultsAreRowValuesTheKindsDoNotWarnAbout) {
  for (const MachineKind* kind : MachineKinds()) {
    SCOPED_TRACE(kind->name);
    const int tracks = kind->trackColumns.empty() ? 0 : 1;
    const int columns = static_cast<int>(kind->columns.size() + kind->trackColumns.size() * tracks);
    std::vector<uint8_t> row(static_cast<size_t>(columns), kNoChange);
    for (size_t c = 0; c < kind->columns.size(); ++c) {
      const ColumnInfo& info = kind->columns[c];
      if (info.defaultByte < 0) continue;
      EXPECT_EQ(info.kind, CellKind::kParameter) << info.name;
      EXPECT_LE(info.defaultByte, 254) << info.name;
      row[c] = static_cast<uint8_t>(info.defaultByte);
    }
    for (const ColumnInfo& info : kind->trackColumns) EXPECT_EQ(info.defaultByte, -1) << info.name;
    if (!kind->warn) continue;
    std::vector<ParameterWarning> found;
    kind->warn(PatternView{row.data(), 1, tracks}, found);
    for (const ParameterWarning& w : found) ADD_FAILURE() << w.message;
  }
}

}  // namespace machine_kinds_test
}  // namespace zeb
