// The zeb toolkit run as a user would: as a subprocess, on fixture modules.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "engine/module_format.h"
#include "machines/synth/synth_machine.h"
#include "tests/fixtures.h"

namespace zeb {
namespace zeb_cli_test {

using test::Zeb;

// Two one-track synths straight into the master, and a tempo change in tick 2.
ModuleDesign TwoSynths(int32_t songLength = 6) {
  ModuleDesign design = test::MinimalDesign(songLength);
  // Only the third row sets values in the master's columns; the first two hold 255 in every
  // column.
  design.machines[0].rows = {{255, 255, 255}, {255, 255, 255}, {200, 255, 120}};
  // Adds machines 1 and 2, each a one-track synth with one row of 30 parameters, differing only in
  // its note.
  for (uint8_t note : {0x41, 0x48}) {
    MachineDesign synth;
    synth.type = kSynth;
    synth.trackCount = 1;
    Row p(30, 0);
    p[SynthMachine::kUnison] = 1;
    p[SynthMachine::kWaveform0] = 2;
    p[SynthMachine::kVolume0] = 180;
    p[SynthMachine::kTranspose0] = 128;
    p[SynthMachine::kAmpSustainLevel] = 200;
    p[SynthMachine::kAmpSustainTime] = 100;
    p[SynthMachine::kAmpRelease] = 5;
    p[SynthMachine::kNotes] = note;
    synth.rows = {p};
    design.machines.push_back(synth);
  }
  // Both synths feed machine 0, at gains 200 and 150. Other tests read connections[1] as synth 2's
  // link, and set its gain to 0 to silence it.
  design.connections = {{1, 0, 200}, {2, 0, 150}};
  return design;
}

// Each test gets a fresh temporary folder. Put writes a file and returns its path, and Path only
// builds a path for output that is still to be written.
struct Folder {
  std::string dir = test::TempDir();
  std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) const {
    test::WriteFile(dir + "/" + name, bytes);
    return dir + "/" + name;
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

// Help and version exit with 0. A missing command, an unknown option and info without a module are
// usage errors, with exit 2.
TEST(ZebCli, HelpVersionAndUsageErrors) {
  std::string out;
  EXPECT_EQ(Zeb("--version", &out), 0);
  EXPECT_NE(out.find("zeb 0.2.0"), std::string::npos);
  for (const char* command : {"render", "info", "validate", "picture", "play"}) {
    EXPECT_EQ(Zeb(std::string(command) + " --help", &out), 0) << command;
    EXPECT_NE(out.find("Usage:"), std::string::npos) << command;
  }
  EXPECT_EQ(Zeb("", &out), 2);
  EXPECT_EQ(Zeb("render --no-such-option", &out), 2);
  EXPECT_EQ(Zeb("info", &out), 2);
}

// Moving options before or after the module must give the same bytes, and repeated --mute flags
// must equal one comma-separated list.
TEST(ZebCli, OptionsAndModulesInAnyOrderAndEveryMessageNamesItsCommand) {
  Folder f;
  const std::string module = f.Put("song.zeb", WriteModule(TwoSynths()));
  std::string out;
  ASSERT_EQ(Zeb("render --solo 1 " + module + " -o " + f.Path("a.wav"), &out), 0) << out;
  ASSERT_EQ(Zeb("render " + module + " --solo 1 -o " + f.Path("b.wav"), &out), 0) << out;
  EXPECT_TRUE(test::ReadFile(f.Path("a.wav")) == test::ReadFile(f.Path("b.wav")));
  ASSERT_EQ(Zeb("render --mute 1 --mute 2 " + module + " -o " + f.Path("c.wav"), &out), 0) << out;
  ASSERT_EQ(Zeb("render --mute 1,2 " + module + " -o " + f.Path("d.wav"), &out), 0) << out;
  EXPECT_TRUE(test::ReadFile(f.Path("c.wav")) == test::ReadFile(f.Path("d.wav")));

  struct Case {
    std::string arguments;
    int status;
    std::string output;
  } cases[] = {
      {"renderr", 2, "zeb: unknown command 'renderr'; did you mean 'render'? (see zeb --help)\n"},
      {"validat x", 2, "zeb: unknown command 'validat'; did you mean 'validate'? (see zeb --help)\n"},
      {"zzzzzzzz", 2, "zeb: unknown command 'zzzzzzzz' (see zeb --help)\n"},
      {"render --solo x", 2,
       "zeb render: embedded song: --solo 'x' is no machine number, and a module has no machine names (1 to 34)\n"},
      {"info", 2, "zeb info: module is required (see zeb info --help)\n"},
      {"render --version", 0, "zeb 0.2.0\n"},
      {"columns --version", 0, "zeb 0.2.0\n"},
  };
  // The whole output is compared, so any extra line printed by a command fails the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(Zeb(c.arguments, &out), c.status);
    EXPECT_EQ(out, c.output);
  }
}

// "-o -" writes to standard output for every command that writes a file.
TEST(ZebCli, DashMeansStandardOutputForEveryOutput) {
  Folder f;
  const std::string module = f.Put("song.zeb", WriteModule(TwoSynths()));
  const std::string zeb = std::string(ZEB_BINARY) + " ";
  ASSERT_EQ(test::RunCommand("cd " + f.dir + " && " + zeb + "decompile song.zeb -o - > song.song"), 0);
  ASSERT_EQ(test::RunCommand("cd " + f.dir + " && " + zeb + "build song.song -o - > again.zeb"), 0);
  EXPECT_TRUE(test::ReadFile(f.Path("again.zeb")) == test::ReadFile(module));
  ASSERT_EQ(test::RunCommand("cd " + f.dir + " && " + zeb + "picture song.zeb -o - > song.png"), 0);
  const std::vector<uint8_t> png = test::ReadFile(f.Path("song.png"));
  ASSERT_GT(png.size(), 8u);
  // Bytes 1 to 3 of the PNG signature spell "PNG".
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  EXPECT_FALSE(std::filesystem::exists(f.Path("-")));
}

TEST(ZebCli, RenderToStandardOutputIsCompleteAcrossATempoChange) {
  Folder f;
  const std::string module = f.Put("song.zeb", WriteModule(TwoSynths()));
  ASSERT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " render " + module + " -o - > " + f.Path("piped.wav"), nullptr),
            0);
  ASSERT_EQ(Zeb("render " + module + " -o " + f.Path("file.wav")), 0);
  const std::vector<uint8_t> piped = test::ReadFile(f.Path("piped.wav"));
  // Two ticks of 3,891 frames come before the tempo change and four of 2,646,000 / 480 = 5,512
  // frames (integer division) after it, at 4 bytes a frame: 4 × 29,830 = 119,320 bytes of data.
  const uint32_t data = 4 * (2 * 3891 + 4 * (2646000 / 480));
  ASSERT_EQ(piped.size(), 44 + data);
  // The data size at byte 40 and the RIFF size at byte 4 must be right, even though piped output
  // cannot seek back to patch the header, and the piped file must match the one written directly.
  EXPECT_EQ(test::U32At(piped, 40), data);
  EXPECT_EQ(test::U32At(piped, 4), data + 36);
  EXPECT_TRUE(piped == test::ReadFile(f.Path("file.wav")));
}

TEST(ZebCli, RenderRefusesToOverwriteWithoutForce) {
  Folder f;
  const std::string module = f.Put("song.zeb", WriteModule(TwoSynths()));
  test::WriteFile(f.Path("song.wav"), {1, 2, 3});
  std::string out;
  // An existing output gives exit 3 and leaves its 3 bytes untouched; --force overwrites it.
  EXPECT_EQ(Zeb("render " + module, &out), 3);  // default name: the module's with .wav
  EXPECT_NE(out.find("song.wav exists; use --force"), std::string::npos) << out;
  EXPECT_EQ(test::ReadFile(f.Path("song.wav")).size(), 3u);
  EXPECT_EQ(Zeb("render --force " + module, &out), 0) << out;
  EXPECT_GT(test::ReadFile(f.Path("song.wav")).size(), 44u);
}

TEST(ZebCli, TicksRendersOnlyTheFirstTicks) {
  Folder f;
  const std::string module = f.Put("song.zeb", WriteModule(TwoSynths()));
  ASSERT_EQ(Zeb("render " + module + " --ticks 2 -o " + f.Path("two.wav")), 0);
  ASSERT_EQ(Zeb("render " + module + " -o " + f.Path("all.wav")), 0);
  const std::vector<uint8_t> two = test::ReadFile(f.Path("two.wav")), all = test::ReadFile(f.Path("all.wav"));
  // Two ticks are 2 × 3,891 stereo 16-bit frames. They must equal the start of the full render's
  // data.
  ASSERT_EQ(two.size(), 44u + 4 * 2 * 3891);
  EXPECT_TRUE(std::equal(two.begin() + 44, two.end(), all.begin() + 44));
}

TEST(ZebCli, FloatMatchesTheSixteenBitRenderBeforeConversion) {
  Folder f;
  const std::string module = f.Put("song.zeb", WriteModule(TwoSynths()));
  ASSERT_EQ(Zeb("render " + module + " --float -o " + f.Path("float.wav")), 0);
  ASSERT_EQ(Zeb("render " + module + " -o " + f.Path("pcm.wav")), 0);
  const std::vector<uint8_t> fw = test::ReadFile(f.Path("float.wav")), pw = test::ReadFile(f.Path("pcm.wav"));
  // WAVE_FORMAT_IEEE_FLOAT: an 18-byte format chunk ending in cbSize 0, then
  // a fact chunk with the sample frames.
  EXPECT_EQ(test::U32At(fw, 16), 18u);
  // The layout checked: fmt chunk size at 16, format tag at 20, bits per sample at 34, cbSize at
  // 36, fact chunk at 38 with its frame count at 46, data chunk at 50 with its size at 54, and
  // samples from byte 58.
  EXPECT_EQ(fw[20], 3);   // IEEE float
  EXPECT_EQ(fw[34], 32);  // bits per sample
  EXPECT_EQ(fw[36] | fw[37] << 8, 0);
  EXPECT_EQ(std::string(fw.begin() + 38, fw.begin() + 42), "fact");
  const size_t samples = (pw.size() - 44) / 2;
  // The frame count is half the sample count because the render is stereo.
  EXPECT_EQ(test::U32At(fw, 46), samples / 2);
  EXPECT_EQ(std::string(fw.begin() + 50, fw.begin() + 54), "data");
  EXPECT_EQ(test::U32At(fw, 54), 4 * samples);
  EXPECT_EQ(test::U32At(fw, 4), fw.size() - 8);
  ASSERT_EQ(fw.size(), 58 + 4 * samples);
  // sox reads it without a warning, and finds every frame.
  std::string sox;
  // Needs sox on the path; its reported sample count must match the header's.
  ASSERT_EQ(test::RunCommand("sox -V2 " + f.Path("float.wav") + " -n stat 2>&1", &sox), 0) << sox;
  EXPECT_EQ(sox.find("WARN"), std::string::npos) << sox;
  const size_t read = sox.find("Samples read:");
  ASSERT_NE(read, std::string::npos) << sox;
  EXPECT_EQ(std::stoull(sox.substr(read + 13)), samples) << sox;
  size_t nonZero = 0;
  for (size_t i = 0; i < samples; ++i) {
    float x;
    std::memcpy(&x, fw.data() + 58 + 4 * i, 4);
    int16_t s;
    std::memcpy(&s, pw.data() + 44 + 2 * i, 2);
    // The 16-bit sample is the float scaled to 32,768 and truncated.
    ASSERT_EQ(s, static_cast<int16_t>(std::trunc(static_cast<double>(x) * 32768.0))) << i;
    nonZero += s != 0;
  }
  // Requiring more than half of the samples to be nonzero keeps a silent render from passing the
  // per-sample comparison trivially.
  EXPECT_GT(nonZero, samples / 2);
}

TEST(ZebCli, ThreadsChangeNoByteOfTheRenderOrOfItsStems) {
  Folder f;
  for (const char* threads : {"1", "2", "3"}) {
    SCOPED_TRACE(threads);
    const std::string out = f.Path(std::string("t") + threads);
    ASSERT_EQ(Zeb(std::string("render ") + ZEB_DEMO_MODULE + " --ticks 120 --threads " + threads + " --stems " + out +
                  " -o " + out + ".wav"),
              0);
    // The 1-thread render in t1 is the reference; on the first pass it is compared with itself.
    EXPECT_EQ(test::Sha256OfFile(out + ".wav"), test::Sha256OfFile(f.Path("t1.wav")));
    for (const auto& stem : std::filesystem::directory_iterator(out))
      EXPECT_EQ(test::Sha256OfFile(stem.path()), test::Sha256OfFile(f.Path("t1/") + stem.path().filename().string()));
  }
  std::string out;
  // Zero threads is a usage error, with exit 2, and the message names the option.
  EXPECT_EQ(Zeb("render --threads 0 " + std::string(ZEB_DEMO_MODULE) + " -o " + f.Path("x.wav"), &out), 2);
  EXPECT_NE(out.find("--threads"), std::string::npos) << out;
}

TEST(ZebCli, MuteAndSoloSilenceGenerators) {
  Folder f;
  const std::string module = f.Put("song.zeb", WriteModule(TwoSynths()));
  ASSERT_EQ(Zeb("render " + module + " -o " + f.Path("all.wav")), 0);
  ASSERT_EQ(Zeb("render " + module + " --mute 2 -o " + f.Path("mute2.wav")), 0);
  ASSERT_EQ(Zeb("render " + module + " --solo 1 -o " + f.Path("solo1.wav")), 0);
  ASSERT_EQ(Zeb("render " + module + " --mute 1,2 -o " + f.Path("none.wav")), 0);
  // The reference keeps both synths but sets synth 2's gain to 0. Muting 2 and soloing 1 must
  // match it byte for byte.
  ModuleDesign only1 = TwoSynths();
  only1.connections[1].gain = 0;
  const std::string reference = f.Put("only1.zeb", WriteModule(only1));
  ASSERT_EQ(Zeb("render " + reference + " -o " + f.Path("only1.wav")), 0);
  const std::vector<uint8_t> expected = test::ReadFile(f.Path("only1.wav"));
  EXPECT_TRUE(test::ReadFile(f.Path("mute2.wav")) == expected);
  EXPECT_TRUE(test::ReadFile(f.Path("solo1.wav")) == expected);
  EXPECT_FALSE(test::ReadFile(f.Path("all.wav")) == expected);
  const std::vector<uint8_t> none = test::ReadFile(f.Path("none.wav"));
  // With both synths muted, every byte after the 44-byte header is zero.
  EXPECT_TRUE(std::all_of(none.begin() + 44, none.end(), [](uint8_t b) { return b == 0; }));
  std::string out;
  EXPECT_EQ(Zeb("render " + module + " --mute 7 -o " + f.Path("x.wav"), &out), 2);
  // The numbers offered are 1 to 2, the two synths; a number outside them is a usage error.
  EXPECT_NE(out.find("--mute 7: no machine with that number (1 to 2)"), std::string::npos) << out;
}

TEST(ZebCli, StemsSumToTheMaster) {
  Folder f;
  const std::string module = f.Put("song.zeb", WriteModule(TwoSynths()));
  ASSERT_EQ(Zeb("render " + module + " --float --stems " + f.Path("stems") + " -o " + f.Path("mix.wav")), 0);
  const std::vector<uint8_t> mix = test::ReadFile(f.Path("mix.wav"));
  // Stems are named by a two-digit machine number and the machine's kind.
  const std::vector<uint8_t> a = test::ReadFile(f.Path("stems/01-synth.wav")),
                             b = test::ReadFile(f.Path("stems/02-synth.wav"));
  ASSERT_EQ(a.size(), mix.size());
  ASSERT_EQ(b.size(), mix.size());
  // Float samples start at byte 58, as in the float header checked above. The stems must add up to
  // the mix within 1e-6.
  for (size_t at = 58; at < mix.size(); at += 4) {
    float x, y, m;
    std::memcpy(&x, a.data() + at, 4);
    std::memcpy(&y, b.data() + at, 4);
    std::memcpy(&m, mix.data() + at, 4);
    ASSERT_NEAR(x + y, m, 1e-6) << at;
  }
}

TEST(ZebCli, InfoAsTextJsonAndGraph) {
  Folder f;
  const std::string module = f.Put("song.zeb", WriteModule(TwoSynths()));
  std::string out;
  ASSERT_EQ(Zeb("info " + module, &out), 0);
  EXPECT_NE(out.find("tempo: 170 beats per minute, 4 ticks per beat, 3891 frames per tick"), std::string::npos) << out;
  EXPECT_NE(out.find("length: 1 bar, 6 ticks"), std::string::npos) << out;
  ASSERT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " info --json " + module, &out), 0);
  const nlohmann::json j = nlohmann::json::parse(out);
  EXPECT_EQ(j["songLength"], 6);
  // The same total as in the piped render: 2 × 3,891 + 4 × 5,512 frames.
  EXPECT_EQ(j["frames"], 2 * 3891 + 4 * (2646000 / 480));
  ASSERT_EQ(j["machines"].size(), 3u);
  EXPECT_EQ(j["machines"][1]["kind"], "synth");
  EXPECT_EQ(j["machines"][1]["bytes"], 7 + 30);
  EXPECT_EQ(j["connections"][1]["gain"], 150);
  // The synths come before the master in the processing order.
  EXPECT_EQ(j["processingOrder"], nlohmann::json::array({1, 2, 0}));
  ASSERT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " info --graph " + module + " > " + f.Path("g.dot"), nullptr),
            0);
  // Needs Graphviz's dot, which must render the graph without error.
  EXPECT_EQ(test::RunCommand("dot -Tsvg " + f.Path("g.dot") + " -o " + f.Path("g.svg") + " 2>&1", &out), 0) << out;
}

TEST(ZebCli, InfoListsTheSamplerWavesOfTheDemo) {
  std::string out;
  ASSERT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " info --json " + ZEB_DEMO_MODULE, &out), 0);
  const nlohmann::json j = nlohmann::json::parse(out);
  ASSERT_FALSE(j["waves"].empty());
  EXPECT_GT(j["waves"][0]["sampleRate"].get<int>(), 0);
}

TEST(ZebCli, ValidateReportsProblemsAndWarnings) {
  Folder f;
  ModuleDesign warned = TwoSynths();
  // A unison of 40 is only a warning: validate still exits with 0 and counts one warning.
  warned.machines[1].rows[0][SynthMachine::kUnison] = 40;
  const std::string good = f.Put("good.zeb", WriteModule(warned));
  std::vector<uint8_t> badBytes = WriteModule(TwoSynths());
  // Zeroing byte 5 and adding a byte produce two errors. Any invalid or missing file makes
  // validate exit with 1.
  badBytes[5] = 0;
  badBytes.push_back(9);
  const std::string bad = f.Put("bad.zeb", badBytes);
  std::string out;
  EXPECT_EQ(Zeb("validate " + good, &out), 0);
  EXPECT_NE(out.find("machine 1 (synth): warning: row 0: unison count 40 is clamped to 32"), std::string::npos) << out;
  EXPECT_NE(out.find("good.zeb: valid (1 warning)"), std::string::npos) << out;
  EXPECT_EQ(Zeb("validate " + good + " " + bad, &out), 1);
  EXPECT_NE(out.find("bad.zeb: byte 5: ticks per beat is 0"), std::string::npos) << out;
  EXPECT_NE(out.find("trailing bytes"), std::string::npos) << out;
  EXPECT_EQ(Zeb("validate " + f.Path("missing.zeb"), &out), 1);
  EXPECT_NE(out.find("cannot open " + f.Path("missing.zeb")), std::string::npos) << out;
}

// The height follows the width: the waveforms and the spectrogram scale
// with it, the title, axis and legend rows keep their size.
TEST(ZebCli, PictureHasTheExpectedSize) {
  Folder f;
  const std::string module = f.Put("song.zeb", WriteModule(TwoSynths()));
  for (const auto& [width, waves, spectrum] :
       {std::tuple{640, 58, 160}, std::tuple{1200, 110, 300}, std::tuple{2400, 220, 600}}) {
    SCOPED_TRACE(width);
    ASSERT_EQ(Zeb("picture " + module + " -f --width " + std::to_string(width) + " -o " + f.Path("p.png")), 0);
    const std::vector<uint8_t> png = test::ReadFile(f.Path("p.png"));
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    auto be32 = [&](size_t at) { return png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]; };
    EXPECT_EQ(be32(16), width);
    // The IHDR width and height sit big-endian at bytes 16 and 20. The height is 34 + 2 × waves +
    // 12 + spectrum + 2 + 30 + 34, where only the waves and spectrum terms grow with width.
    EXPECT_EQ(be32(20), 34 + 2 * waves + 12 + spectrum + 2 + 30 + 34);
  }
}

// Standard input has no name, and a song of no ticks no sound: each is
// said plainly, with the exit status a mistake of that kind has, and what
// a run writes is only what it says.
TEST(ZebCli, StandardInputAndASongOfNoTicksAreSaidPlainly) {
  Folder f;
  const std::string song = "tempo 120\nlength 16\nsynth lead\n  set note=C-4\nlead -> master\n";
  f.Put("s.song", {song.begin(), song.end()});
  f.Put("m.zeb", WriteModule(TwoSynths()));
  f.Put("empty.zeb", WriteModule(test::MinimalDesign(0)));
  const std::string needsOutput =
      "zeb render: a song from standard input (-) needs -o to name its WAV (-o - for standard output)\n";
  struct Case {
    std::string command;
    int status;
    std::string output;
    std::vector<std::string> written;
  } cases[] = {
      {"zeb render - < s.song", 2, needsOutput, {}},
      {"zeb render m.zeb - < s.song", 2, needsOutput, {}},
      {"zeb render -q - -o s.wav < s.song", 0, "", {"s.wav"}},
      {"zeb decompile - -o x.song < s.song",
       1,
       "zeb decompile: standard input: holds text, not a module: a song needs no decompiling (build it with zeb "
       "build)\n",
       {}},
      {"zeb decompile - -o x.song < /dev/null",
       1,
       "zeb decompile: standard input: the module is not valid: byte 0: module ends at byte 0, but the header needs "
       "11 bytes from byte 0\n",
       {}},
      {"zeb decompile - -o x.song < .", 1, "zeb decompile: standard input is a folder, not a file\n", {}},
      // render writes such a song as a WAV of no samples.
      {"SDL_AUDIODRIVER=no-such-driver zeb play empty.zeb",
       0,
       "zeb play: empty.zeb has no ticks: there is nothing to play\n",
       {}},
      {"zeb render -q empty.zeb", 0, "", {"empty.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::string out;
    // Each command runs in a shell where a zeb function calls the binary, with standard error
    // joined to the output so the exact text can be compared.
    EXPECT_EQ(test::RunCommand("cd " + f.dir + " && zeb() { " ZEB_BINARY " \"$@\"; } && " + c.command + " 2>&1", &out),
              c.status);
    EXPECT_EQ(out, c.output);
    std::vector<std::string> written;
    // Every file other than the three inputs counts as written. These files are checked and then
    // deleted, so each case starts from the same folder.
    for (const auto& entry : std::filesystem::directory_iterator(f.dir))
      if (const std::string name = entry.path().filename(); name != "s.song" && name != "m.zeb" && name != "empty.zeb")
        written.push_back(name);
    EXPECT_EQ(written, c.written);
    for (const std::string& name : written) std::filesystem::remove(f.Path(name));
  }
  std::filesystem::remove_all(f.dir);
}

TEST(ZebCli, MissingModuleNeverLeavesAWav) {
  Folder f;
  std::string out;
  // A missing module gives exit 1, and the folder must stay empty: no WAV, not even a partial one,
  // is left behind.
  EXPECT_EQ(Zeb("render " + f.Path("nothing.zeb") + " -o " + f.Path("x.wav"), &out), 1);
  EXPECT_NE(out.find("cannot open " + f.Path("nothing.zeb")), std::string::npos);
  std::string listing;
  test::RunCommand("ls -A " + f.dir, &listing);
  EXPECT_EQ(listing, "");
}

}  // namespace zeb_cli_test
}  // namespace zeb
