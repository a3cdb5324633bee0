// The zeb commands on songs as a newcomer writes them: songs wherever modules
// go, the language's defaults, `zeb columns`, and the warnings `build` and
// `validate` give alike.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "engine/module_format.h"
#include "engine/module_warnings.h"
#include "engine/validate.h"
#include "songs/language/compiler.h"
#include "tests/fixtures.h"

namespace zeb {
namespace zeb_songs_test {

using test::Zeb;

std::string Put(const std::string& dir, const std::string& name, const std::string& text) {
  test::WriteFile(dir + "/" + name, std::vector<uint8_t>(text.begin(), text.end()));
  return dir + "/" + name;
}

// The largest magnitude among a 16-bit WAV's samples.
int Peak(const std::vector<uint8_t>& wav) {
  int peak = 0;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) {
    int16_t s;
    std::memcpy(&s, &wav[i], 2);
    peak = std::max(peak, std::abs(static_cast<int>(s)));
  }
  return peak;
}

// A synth that sets only what the README's first song sets.
const std::string kFirstSong = R"(tempo 120
length 64
synth lead
  set waveform0=saw volume0=80%
  pattern tune 16
    columns note
    0   A-4
    8   off
  play 0 tune*4
lead -> master
)";

TEST(ZebSongs, ASongGoesWhereAModuleGoesAndRendersAsItsModule) {
  const std::string dir = test::TempDir();
  const std::string song = Put(dir, "first.song", kFirstSong);
  std::string out;
  ASSERT_EQ(Zeb("build " + song + " -o " + dir + "/first.zeb", &out), 0) << out;
  ASSERT_EQ(Zeb("render -q " + song + " -o " + dir + "/from-song.wav", &out), 0) << out;
  ASSERT_EQ(Zeb("render -q " + dir + "/first.zeb -o " + dir + "/from-module.wav", &out), 0) << out;
  EXPECT_TRUE(test::ReadFile(dir + "/from-song.wav") == test::ReadFile(dir + "/from-module.wav"));
  // A folder stands for its main.song; its WAV goes beside the folder.
  Put(dir, "main.song", kFirstSong);
  EXPECT_EQ(Zeb("render -q " + dir + "/", &out), 0) << out;
  EXPECT_TRUE(test::ReadFile(dir + ".wav") == test::ReadFile(dir + "/from-song.wav"));
  std::filesystem::remove(dir + ".wav");
  // So does "." from inside it, not a hidden "..wav" within.
  EXPECT_EQ(test::RunCommand("cd " + dir + " && " + ZEB_BINARY + " render -q .", &out), 0) << out;
  EXPECT_TRUE(test::ReadFile(dir + ".wav") == test::ReadFile(dir + "/from-song.wav"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/..wav"));
  std::filesystem::remove(dir + ".wav");
  // Its song file is an input, never written over.
  EXPECT_EQ(Zeb("render -f " + dir + " -o " + dir + "/main.song", &out), 3);
  EXPECT_NE(out.find("main.song is one of the inputs"), std::string::npos) << out;
  EXPECT_EQ(Zeb("info " + song, &out), 0) << out;
  EXPECT_NE(out.find("length: 4 bars, 64 ticks"), std::string::npos) << out;
  EXPECT_EQ(Zeb("validate " + dir, &out), 0) << out;
  EXPECT_EQ(Zeb("picture " + song + " -o " + dir + "/first.png", &out), 0) << out;

  // A song that does not compile fails as build fails, and nothing is written.
  const std::string bad = Put(dir, "bad.song", kFirstSong + "  set cutof=1kHz\n");
  for (const std::string& command :
       {std::string("render"), std::string("info"), std::string("validate"), "picture -o " + dir + "/bad.png"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Zeb(command + " " + bad, &out), 1) << out;
    const std::string word = command.substr(0, command.find(' '));
    EXPECT_NE(out.find("zeb " + word + ": " + bad + ":11:7: a synth has no column 'cutof'"), std::string::npos) << out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/bad.wav"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/bad.png"));
}

TEST(ZebSongs, AColumnNeverSetSoundsByDefaultAndOneSetKeepsItsBytes) {
  const std::string dir = test::TempDir();
  std::string out;
  const std::string song = Put(dir, "first.song", kFirstSong);
  ASSERT_EQ(Zeb("render -q " + song + " -o " + dir + "/first.wav", &out), 0) << out;
  // One voice, louder than -30 dBFS, and below full scale.
  const int peak = Peak(test::ReadFile(dir + "/first.wav"));
  EXPECT_GT(peak, 1036);
  EXPECT_LT(peak, 32767);

  // 'defaults off' leaves the machine as it starts: silent, and warned about.
  std::string off = kFirstSong;
  off.insert(off.find("  set"), "  defaults off\n");
  const std::string silent = Put(dir, "off.song", off);
  ASSERT_EQ(Zeb("build " + silent + " -o " + dir + "/off.zeb", &out), 0) << out;
  EXPECT_NE(out.find("'lead': never sounds: at every note its settings are silent"), std::string::npos) << out;
  ASSERT_EQ(Zeb("render -q " + dir + "/off.zeb -o " + dir + "/off.wav", &out), 0) << out;
  EXPECT_EQ(Peak(test::ReadFile(dir + "/off.wav")), 0);

  // Both decompile to songs that build back to the same bytes.
  ASSERT_EQ(Zeb("build " + song + " -o " + dir + "/first.zeb", &out), 0) << out;
  for (const char* name : {"first", "off"}) {
    SCOPED_TRACE(name);
    const std::string module = dir + "/" + name + ".zeb", again = dir + "/" + name + "-again.song";
    ASSERT_EQ(Zeb("decompile " + module + " -o " + again, &out), 0) << out;
    ASSERT_EQ(Zeb("build " + again + " -o " + dir + "/" + name + "-again.zeb", &out), 0) << out;
    EXPECT_TRUE(test::ReadFile(module) == test::ReadFile(dir + "/" + name + "-again.zeb"));
  }
  // What the song changed comes back; the defaults go without saying (the
  // song's saw among them).
  const std::vector<uint8_t> bytes = test::ReadFile(dir + "/first-again.song");
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("  set volume0=80%\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("waveform0"), std::string::npos) << text;
}

// The peak of a float WAV, or NaN when a sample is not finite.
double FloatPeak(const std::vector<uint8_t>& wav) {
  double peak = 0;
  for (size_t i = 58; i + 3 < wav.size(); i += 4) {
    float x;
    std::memcpy(&x, &wav[i], 4);
    if (!std::isfinite(x)) return std::nan("");
    peak = std::max(peak, std::fabs(static_cast<double>(x)));
  }
  return peak;
}

// An effect a song declares and sets nothing of passes its input on at
// about its level: neither silenced (a closed filter, no dry signal) nor
// blown up (a loud reverb).
TEST(ZebSongs, EffectsAtTheirDefaultsKeepTheLevel) {
  const std::string dir = test::TempDir();
  const std::string drums =
      "tempo 120\nlength 32\ndrums kit\n  pattern beat 8\n"
      "    columns toneTrigger blendTrigger noiseTrigger\n    0 50%\n    4 . 50%\n    6 . . 50%\n"
      "  play 0 beat*4\n";
  std::string out;
  ASSERT_EQ(Zeb("render -q --float " + Put(dir, "dry.song", drums + "kit -> master\n"), &out), 0) << out;
  const double dry = FloatPeak(test::ReadFile(dir + "/dry.wav"));
  ASSERT_GT(dry, 0.1);
  for (const char* kind : {"delay", "distortion", "equalizer", "filter", "flanger", "reverb"}) {
    SCOPED_TRACE(kind);
    const std::string song = Put(dir, std::string(kind) + ".song", drums + kind + " fx\nkit -> fx\nfx -> master\n");
    ASSERT_EQ(Zeb("render --float " + song, &out), 0) << out;
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;
    const double peak = FloatPeak(test::ReadFile(dir + "/" + kind + ".wav"));
    EXPECT_GT(peak, dry / 2) << peak << " against " << dry;
    EXPECT_LT(peak, dry * 2) << peak << " against " << dry;
  }
}

TEST(ZebSongs, ColumnsListsEveryKindFromTheRegistry) {
  std::string out;
  ASSERT_EQ(Zeb("columns", &out), 0) << out;
  for (const char* kind :
       {"master", "synth", "drums", "sampler", "delay", "distortion", "equalizer", "filter", "flanger", "reverb"})
    EXPECT_NE(out.find(std::string(kind) + " (type "), std::string::npos) << kind;
  ASSERT_EQ(Zeb("columns synth", &out), 0) << out;
  EXPECT_EQ(out.find("delay (type"), std::string::npos);
  for (const char* text :
       {"  cutoff\n      base cutoff of the filter\n      0Hz to 21877Hz, written in Hz\n      bytes 0 = 0Hz, 63 = ",
        "default: 21877Hz (byte 254)", "names: off = 0, sine = 1, saw = 2", "default: 25.4s (byte 254)",
        "  note  (per track"})
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  EXPECT_EQ(Zeb("columns synthesizer", &out), 2);
  EXPECT_NE(out.find("zeb columns: no machine kind 'synthesizer' (kinds: master, "), std::string::npos) << out;
  // Each track column names its own per-track forms (once every one said
  // "note, note.1").
  ASSERT_EQ(Zeb("columns sampler", &out), 0) << out;
  for (const char* text : {"  note  (per track: note, note.1, ...)\n", "  wave  (per track: wave, wave.1, ...)\n",
                           "  volume  (per track: volume, volume.1, ...)\n"})
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
}

// A reader that stops reading (`zeb columns | head`) has what it wanted:
// the report ends quietly, with success, as other tools' do.
TEST(ZebSongs, AReportWhoseReaderStopsEndsQuietly) {
  const std::string dir = test::TempDir();
  const std::string song = Put(dir, "first.song", kFirstSong);
  for (const std::string& command :
       std::vector<std::string>{"columns", "info " + song, "info --json " + song, "--help"}) {
    SCOPED_TRACE(command);
    // The reader is gone before zeb writes a byte.
    ASSERT_EQ(test::RunCommand("bash -c '(sleep 0.3; " + test::LeakChecked() + ZEB_BINARY + " " + command + " 2> " +
                               dir + "/err; echo $? > " + dir + "/status) | true'"),
              0);
    const std::vector<uint8_t> err = test::ReadFile(dir + "/err"), status = test::ReadFile(dir + "/status");
    EXPECT_EQ(std::string(err.begin(), err.end()), "");
    EXPECT_EQ(std::string(status.begin(), status.end()), "0\n");
  }
  std::filesystem::remove_all(dir);
}

// A name that an option gives and the song lacks is answered with the
// nearest one and what there is, in the song's order, and exits 2 (a usage
// error) whichever option it came in; so does a mistyped option.
TEST(ZebSongs, ANameTheSongLacksIsAnsweredWithTheNearestAndExitsTwo) {
  const std::string dir = test::TempDir();
  const std::string song = Put(dir, "s.song",
                               "tempo 120\nlength 64\nsection intro 0\nsection groove 16\nsection lift 32\n"
                               "section outro 48\nsynth lead\n  pattern hook 16\n    0 note=A-4\n  play 0 hook*4\n"
                               "lead -> master\n");
  const std::string sections = "(sections: intro, groove, lift, outro)";
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"render " + song + " --from grove -o " + dir + "/x.wav",
       "zeb render: " + song + ": --from grove: no section named 'grove'; did you mean 'groove'? " + sections},
      {"picture " + song + " --from groove --to outr -o " + dir + "/x.png",
       "zeb picture: " + song + ": --to outr: no section named 'outr'; did you mean 'outro'? " + sections},
      {"play " + song + " --from grove+4",
       "zeb play: --from grove+4: no section named 'grove'; did you mean 'groove'? " + sections},
      {"render " + song + " --sollo lead", "zeb render: unknown option '--sollo'; did you mean '--solo'?"},
      {"play " + song + " --sollo=lead", "zeb play: unknown option '--sollo'; did you mean '--solo'?"},
      {"render " + song + " --solo leed", "--solo no machine named 'leed'; did you mean 'lead'? (machines: lead)"},
      {"play " + song + " --solo leed", "zeb play: --solo no machine named 'leed'; did you mean 'lead'?"},
      {"play " + song + " --pattern leed.hook",
       "--pattern: no machine named 'leed'; did you mean 'lead'? (machines: master, lead)"},
      {"play " + song + " --pattern lead.hok",
       "--pattern: 'lead' has no pattern named 'hok'; did you mean 'hook'? (its patterns: hook)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string out;
    EXPECT_EQ(test::RunCommand(
                  "SDL_AUDIODRIVER=no-such-driver " + std::string(ZEB_BINARY) + " " + c.arguments + " 2>&1", &out),
              2);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(out.find(" error in "), std::string::npos) << "not an error of the song:\n" << out;
  }
  std::filesystem::remove_all(dir);
}

// Each song is warned about in build and validate alike (one list of
// warnings): in the song's terms for a song, at the byte for a module.
TEST(ZebSongs, BuildAndValidateWarnAlike) {
  const std::string dir = test::TempDir();
  const std::string head = "tempo 120\nlength 32\n";
  const std::string note = "  pattern p 16\n    columns note\n    0 A-4\n  play 0 p\n";
  struct Case {
    std::string name, song, warning;
  } cases[] = {
      {"unrouted", head + "synth lead\n" + note, "'lead': never heard: no connection carries it to the master"},
      {"silent", head + "synth lead\n  set unison=0\n" + note + "lead -> master\n",
       "'lead': never sounds: at every note its settings are silent"},
      {"outside", head + "synth lead\n  window 20..30\n" + note + "lead -> master\n",
       "'lead': never sounds: every note lies outside its window (ticks 20 to 30)"},
      {"noteless", head + "synth lead\nlead -> master\n", "'lead': never sounds: no row plays a note"},
      // Measured from a render: a wave at full scale played at 199 %.
      {"clips",
       head +
           "sampler kit\n  wave 0 hit recipe rate=22050 samples=2000 peak=100%\n    tone start=100Hz\n"
           "  fill volume=255\n" +
           note + "kit -> master\n",
       "the song clips: 3016 samples reach full scale"},
      {"unset",
       head + "synth lead\n" + note + "delay echo\n  defaults off\n  set dryLeft=50%\nlead -> echo\necho -> master\n",
       "'echo': dryRight, wetLeft, wetRight, lengthLeft, lengthRight, feedbackLeft, feedbackRight are read before any "
       "row sets them"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string song = Put(dir, c.name + ".song", c.song);
    std::string out, validated;
    ASSERT_EQ(Zeb("build " + song + " -o " + dir + "/" + c.name + ".zeb", &out), 0) << out;
    EXPECT_NE(out.find("zeb build: warning: " + song + ":"), std::string::npos) << out;
    EXPECT_NE(out.find(c.warning), std::string::npos) << out;
    // validate of the song says what build says, warning for warning.
    ASSERT_EQ(Zeb("validate " + song, &validated), 0) << validated;
    size_t builds = 0, validates = 0;
    for (size_t at = 0; (at = out.find("warning: ", at)) != std::string::npos; ++at) ++builds;
    for (size_t at = 0; (at = validated.find("warning: ", at)) != std::string::npos; ++at) ++validates;
    EXPECT_EQ(builds, validates) << out << validated;
    EXPECT_NE(validated.find(c.warning), std::string::npos) << validated;
    const std::string module = dir + "/" + c.name + ".zeb";
    ASSERT_EQ(Zeb("validate " + module, &out), 0) << out;
    EXPECT_NE(out.find(c.warning.substr(c.warning.find(':') + 2)), std::string::npos) << out;
    EXPECT_NE(out.find(module + ": valid ("), std::string::npos) << out;
    EXPECT_EQ(Zeb("validate -q " + module, &out), 0);
    EXPECT_EQ(out.find(module + ": valid ("), 0u) << out;
    EXPECT_EQ(out.find("warning:"), std::string::npos) << out;
  }
  // A connection the mixer never carries, from validate as from build.
  const std::string order = Put(dir, "order.song",
                                head + "synth lead\n" + note +
                                    "delay echo\nlead -> echo\n"
                                    "echo -> master\norder echo lead master\n");
  std::string out;
  ASSERT_EQ(Zeb("build " + order + " -o " + dir + "/order.zeb", &out), 0) << out;
  EXPECT_NE(out.find("'echo' runs before 'lead' in the processing order: the connection 'lead' -> 'echo' is never "
                     "heard"),
            std::string::npos)
      << out;
  ASSERT_EQ(Zeb("validate " + order, &out), 0) << out;
  EXPECT_NE(out.find("'echo' runs before 'lead' in the processing order"), std::string::npos) << out;
  ASSERT_EQ(Zeb("validate " + dir + "/order.zeb", &out), 0) << out;
  EXPECT_NE(out.find("machine 2 runs before machine 1 in the processing order: the connection machine 1 -> machine 2 "
                     "is never heard"),
            std::string::npos)
      << out;
  // A song that clips names the path that carries its peak.
  ASSERT_EQ(Zeb("validate " + dir + "/clips.song", &out), 0) << out;
  EXPECT_NE(out.find("carried by kit -> master (100 %)"), std::string::npos) << out;
  // A text file is no module.
  Put(dir, "notes.txt", "tempo 120\n");
  EXPECT_EQ(Zeb("validate " + dir + "/notes.txt", &out), 1);
  EXPECT_EQ(out,
            dir + "/notes.txt: not a module: it holds text (a song file ends in .song, or build it with zeb build)\n");
}

// A song's tokens and the names of files reach the terminal through the
// messages that quote them: their control characters (ESC would retitle the
// window and clear the screen), NUL (which cut the message short) and bytes
// that are no UTF-8 are shown escaped, and the message is whole.
TEST(ZebSongs, ControlCharactersInMessagesAreShownEscaped) {
  using namespace std::string_literals;
  const std::string dir = test::TempDir();
  const std::string head = "tempo 120\nlength 16\n";
  const auto in = [&dir](const std::string& name) { return "zeb build: " + dir + "/" + name; };
  struct Case {
    std::string what, file, song, command, message;
  } cases[] = {
      {"ESC and BEL in a statement", "esc.song", head + "\x1b]0;PWNED\x07\x1b[2J\n", "build",
       in("esc.song") + ":3:1: unknown statement '\\x1b]0;PWNED\\a\\x1b[2J'\n"},
      {"NUL in a name", "nul.song", head + "synth a\0b\n"s, "build", in("nul.song") + ":3:7: 'a\\0b' is not a name\n"},
      {"CR and ESC in a wave's file name", "wave.song", head + "sampler s\n  wave 0 w file \"x\ry\x1b.wav\"\n", "build",
       in("wave.song") + ":4:17: file not found: x\\ry\\x1b.wav (line 4, looked for " + dir + "/x\\ry\\x1b.wav)\n"},
      {"bytes that are no UTF-8, and a C1 control", "bytes.song", head + "synth c\xffz\nsynth e\xc2\x9bq\n", "build",
       in("bytes.song") + ":3:7: 'c\\xffz' is not a name\n" + in("bytes.song") +
           ":4:7: 'e\\xc2\\x9bq' is not a name\n"},
      {"UTF-8 stays as it is", "utf8.song", head + "synth g\xc3\xa9h\n", "build",
       in("utf8.song") + ":3:7: 'g\xc3\xa9h' is not a name\n"},
      {"ESC in the song's file name", "e\x1b[2J.song", head + "nonsense\n", "build",
       in("e\\x1b[2J.song") + ":3:1: unknown statement 'nonsense'\n"},
      {"ESC in a module's file name", "m\x1b[2J.zeb", "", "render -q",
       "zeb render: cannot open " + dir + "/m\\x1b[2J.zeb: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.song.empty()) Put(dir, c.file, c.song);
    std::string out;
    EXPECT_EQ(Zeb(c.command + " '" + dir + "/" + c.file + "' -o " + dir + "/out", &out), 1) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    for (const char byte : out)
      EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20) << int{byte} << " in " << out;
    EXPECT_EQ(out.find('\x7f'), std::string::npos) << out;
  }
  // A report names its input as the messages do.
  Put(dir, "ok.song", head + "synth a\n  set note=C-4\na -> master\n");
  std::string out;
  ASSERT_EQ(Zeb("build " + dir + "/ok.song -o '" + dir + "/m\x1b[2J.zeb'", &out), 0) << out;
  ASSERT_EQ(Zeb("info '" + dir + "/m\x1b[2J.zeb'", &out), 0) << out;
  EXPECT_EQ(out.rfind(dir + "/m\\x1b[2J.zeb: ", 0), 0u) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  std::filesystem::remove_all(dir);
}

TEST(ZebSongs, RenderSaysWhatItWroteAndWhatClipped) {
  const std::string dir = test::TempDir();
  std::string out;
  const std::string song = Put(dir, "first.song", kFirstSong);
  ASSERT_EQ(Zeb("render " + song + " --stems " + dir + "/stems", &out), 0) << out;
  EXPECT_EQ(out, "zeb render: wrote " + dir + "/first.wav (0:07.9, 16-bit) and 1 stem in " + dir +
                     "/stems; nothing clipped\n");
  // Stems are named after the song's machines.
  EXPECT_TRUE(std::filesystem::exists(dir + "/stems/01-lead.wav"));
  // A wave at full scale played at 199 % clips.
  const std::string clipping = Put(dir, "loud.song",
                                   "tempo 120\nlength 16\nsampler kit\n"
                                   "  wave 0 hit recipe rate=22050 samples=2000 peak=100%\n    tone start=200Hz\n"
                                   "  set note=C-4 wave=0 volume=255\nkit -> master\n");
  ASSERT_EQ(Zeb("render " + clipping + " --solo 1", &out), 0) << out;
  EXPECT_NE(out.find("samples clipped at full scale"), std::string::npos) << out;
  ASSERT_EQ(Zeb("render -q " + clipping + " -f", &out), 0) << out;
  EXPECT_EQ(out, "");

  const std::string effect = Put(dir, "effect.song", kFirstSong + "delay echo\nlead -> echo\necho -> master\n");
  ASSERT_EQ(Zeb("render " + effect + " --solo 2 -o /dev/null", &out), 0) << out;
  EXPECT_NE(out.find("zeb render: warning: " + effect + ": --solo echo is a delay, not a generator"), std::string::npos)
      << out;
}

// A length or a tempo typed wrong: hours of song, said before a render.
TEST(ZebSongs, ASongOfHoursIsWarnedAbout) {
  const std::string dir = test::TempDir();
  std::string out;
  const std::string hours = Put(dir, "hours.song", "tempo 20\nlength 30000\nsynth a\n  set volume0=10%\na -> master\n");
  ASSERT_EQ(Zeb("validate " + hours, &out), 0) << out;
  EXPECT_NE(out.find("the song plays for 6:15:00 (30000 ticks): longer than an hour"), std::string::npos) << out;
  EXPECT_NE(out.find("Not checked for clipping"), std::string::npos) << out;
  // Fifty minutes are not warned about (asked of the warnings themselves:
  // validate's clip check would render the fifty minutes).
  const song::CompileResult minutes =
      song::CompileSong("tempo 20\nlength 4000\nsynth a\n  set volume0=10%\na -> master\n", "minutes.song", dir);
  ASSERT_TRUE(minutes.Ok());
  for (const ModuleWarning& w : ModuleWarnings(minutes.module, ValidateModule(minutes.module).facts))
    EXPECT_EQ(w.message.find("longer than an hour"), std::string::npos) << w.message;
  std::filesystem::remove_all(dir);
}

TEST(ZebSongs, InfoNamesASongsMachinesInTextJsonAndGraph) {
  const std::string dir = test::TempDir();
  const std::string song =
      Put(dir, "named.song", kFirstSong + "reverb hall send\nlead -> hall 50%\nhall -> master\nsection drop 32\n");
  std::string out;
  ASSERT_EQ(Zeb("info " + song, &out), 0) << out;
  for (const char* line : {"bar 3.1     drop (tick 32, 0:03.999)", "lead    synth", "lead -> hall  128",
                           "hall -> master  255", "processing order: lead hall master"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  // Rows past the song's end are never played: the window ends with the song.
  EXPECT_NE(out.find("1.1-4.4"), std::string::npos) << out;
  ASSERT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " info --json " + song, &out), 0);
  const nlohmann::json j = nlohmann::json::parse(out);
  EXPECT_EQ(j["machines"][1]["name"], "lead");
  EXPECT_EQ(j["machines"][2]["name"], "hall");
  EXPECT_EQ(j["connections"][0]["from"], "lead");
  EXPECT_EQ(j["sections"][0]["bar"], 3);
  EXPECT_EQ(j["bars"], 4);
  ASSERT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " info --graph " + song, &out), 0);
  EXPECT_NE(out.find("[label=\"lead\\nsynth\""), std::string::npos) << out;
  // A module has no names: numbers stand for its machines.
  ASSERT_EQ(Zeb("build " + song + " -o " + dir + "/named.zeb", &out), 0) << out;
  ASSERT_EQ(Zeb("info " + dir + "/named.zeb", &out), 0) << out;
  EXPECT_NE(out.find("1 -> 2  128"), std::string::npos) << out;
  std::filesystem::remove_all(dir);
}

// The first line says what was read and what the byte count is of; a part
// that enters late plays from its first note, not from the song's start
// where its window begins, to its last note or note-off.
TEST(ZebSongs, InfoSaysWhatItReadAndWhereEachPartPlays) {
  const std::string dir = test::TempDir();
  const std::string song = Put(dir, "late.song",
                               "tempo 120\nlength 64\nsynth lead\n  pattern tune 16\n    columns note\n"
                               "    0   A-4\n    8   off\n  play 32 tune*2\nreverb hall send\nlead -> hall\n"
                               "hall -> master\n");
  std::string out;
  ASSERT_EQ(Zeb("build " + song + " -o " + dir + "/late.zeb", &out), 0) << out;
  const size_t bytes = test::ReadFile(dir + "/late.zeb").size();
  ASSERT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " info " + song, &out), 0);
  EXPECT_EQ(out.substr(0, out.find('\n')),
            song + ": a song, compiled to a module of " + std::to_string(bytes) + " bytes");
  // lead: A-4 at ticks 32 and 48, the last note-off at 56 (bar 4, beat 3);
  // the reverb runs over the whole song.
  EXPECT_NE(out.find("1  lead    synth               3.1-4.3     64"), std::string::npos) << out;
  EXPECT_NE(out.find("2  hall    reverb              1.1-4.4     64"), std::string::npos) << out;
  ASSERT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " info " + dir + "/late.zeb", &out), 0);
  EXPECT_EQ(out.substr(0, out.find('\n')), dir + "/late.zeb: a module of " + std::to_string(bytes) + " bytes");
  ASSERT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " info --json " + song, &out), 0);
  const nlohmann::json j = nlohmann::json::parse(out);
  EXPECT_EQ(j["machines"][1]["firstActiveTick"], 0);
  EXPECT_EQ(j["machines"][1]["firstSoundTick"], 32);
  EXPECT_EQ(j["machines"][1]["lastSoundTick"], 56);
  std::filesystem::remove_all(dir);
}

std::string Readme() {
  const std::vector<uint8_t> bytes = test::ReadFile(std::string(ZEB_SOURCE_DIR) + "/README.md");
  return std::string(bytes.begin(), bytes.end());
}

// The first song of the README's first hour: its indented block.
std::string ReadmeFirstSong() {
  const std::string readme = Readme();
  const size_t start = readme.find("\n\n", readme.find("Save this as `first.song`:")) + 2;
  const size_t end = readme.find("\n\n", start);
  std::string song;
  for (size_t at = start; at < end;) {
    const size_t line = std::min(readme.find('\n', at), end);
    song += readme.substr(at + 4, line - at - 4) + "\n";
    at = line + 1;
  }
  return song;
}

// The song the README shows in "The song language", as written there.
std::string ReadmeSong() {
  const std::string readme = Readme();
  const size_t section = readme.find("## The song language");
  const size_t open = readme.find("```\n", section);
  const size_t close = readme.find("```\n", open + 4);
  if (section == std::string::npos || open == std::string::npos || close == std::string::npos) return "";
  return readme.substr(open + 4, close - open - 4);
}

// A clap: a decaying burst of noise, half of full scale at its loudest.
void WriteClap(const std::string& path) {
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  std::vector<short> samples(4000);
  uint32_t state = 1;
  for (size_t i = 0; i < samples.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const double noise = static_cast<double>(state >> 8) / (1 << 24) * 2 - 1;
    samples[i] = static_cast<short>(16000 * noise * std::exp(-static_cast<double>(i) / 900));
  }
  sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

// How many tenths of a second of a 16-bit WAV reach `level`.
int LoudTenths(const std::vector<uint8_t>& wav, int level) {
  int tenths = 0;
  constexpr size_t kTenth = 4410 * 4;
  for (size_t at = 44; at < wav.size(); at += kTenth) {
    const std::vector<uint8_t> piece(wav.begin() + static_cast<long>(at),
                                     wav.begin() + static_cast<long>(std::min(wav.size(), at + kTenth)));
    std::vector<uint8_t> framed(44, 0);
    framed.insert(framed.end(), piece.begin(), piece.end());
    tenths += Peak(framed) >= level;
  }
  return tenths;
}

TEST(ZebSongs, TheReadmesFirstSongIsHeardWithoutAWarning) {
  const std::string dir = test::TempDir();
  const std::string text = ReadmeFirstSong();
  ASSERT_NE(text.find("synth lead"), std::string::npos) << text;
  const std::string song = Put(dir, "first.song", text);
  std::string out;
  ASSERT_EQ(Zeb("validate " + song, &out), 0) << out;
  EXPECT_EQ(out, song + ": valid\n");
  ASSERT_EQ(Zeb("render -q " + song, &out), 0) << out;
  EXPECT_GE(LoudTenths(test::ReadFile(dir + "/first.wav"), 1036), 40);  // most of its 8 s above -30 dBFS
}

TEST(ZebSongs, TheReadmeExampleBuildsEveryMachineIsHeardAndNothingClips) {
  const std::string dir = test::TempDir();
  const std::string song = ReadmeSong();
  ASSERT_NE(song.find("synth lead"), std::string::npos);
  Put(dir, "main.song", song);
  WriteClap(dir + "/clap.wav");
  std::string out;
  ASSERT_EQ(Zeb("build " + dir + " -o " + dir + "/example.zeb", &out), 0) << out;
  EXPECT_EQ(out, "");  // not a warning
  ASSERT_EQ(Zeb("render " + dir + "/example.zeb -o " + dir + "/mix.wav", &out), 0) << out;
  EXPECT_NE(out.find("nothing clipped"), std::string::npos) << out;
  // The lead plays its hook for 128 ticks (about 11 s), the drums all song long:
  // each is heard on its own, above -40 dBFS, for most of that.
  for (const auto& [machine, seconds] : {std::pair{1, 8}, std::pair{2, 15}}) {
    SCOPED_TRACE(machine);
    ASSERT_EQ(Zeb("render -q " + dir + "/example.zeb --solo " + std::to_string(machine) + " -o " + dir + "/solo.wav -f",
                  &out),
              0)
        << out;
    EXPECT_GE(LoudTenths(test::ReadFile(dir + "/solo.wav"), 328), 10 * seconds);
  }
}

// cmake --install puts the programs, the manual page written from the
// README and the bash completion under a prefix.
TEST(ZebInstall, ProgramsManualAndCompletion) {
  const std::string prefix = test::TempDir();
  std::string out;
  ASSERT_EQ(test::RunCommand("cmake --install " + std::string(ZEB_BUILD_DIR) + " --prefix " + prefix + " 2>&1", &out),
            0)
      << out;
  for (const char* file :
       {"bin/zeb", "bin/zeb-render", "share/man/man1/zeb.1", "share/bash-completion/completions/zeb"})
    EXPECT_TRUE(std::filesystem::exists(prefix + "/" + file)) << file;
  ASSERT_EQ(test::RunCommand(prefix + "/bin/zeb --version", &out), 0);
  EXPECT_EQ(out, "zeb 0.2.0\n");

  // The page holds the README's manual, every command's synopsis included.
  const std::vector<uint8_t> page = test::ReadFile(prefix + "/share/man/man1/zeb.1");
  const std::string manual(page.begin(), page.end());
  for (const char* text : {".TH ZEB 1", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH EXIT STATUS", "\\fBrender\\fR renders"})
    EXPECT_NE(manual.find(text), std::string::npos) << text;
  ASSERT_EQ(Zeb("--help", &out), 0);
  const std::string completion = prefix + "/share/bash-completion/completions/zeb";
  for (const char* command :
       {"render", "play", "info", "validate", "picture", "build", "decompile", "columns", "import", "export", "page"}) {
    SCOPED_TRACE(command);
    EXPECT_NE(out.find(std::string("  ") + command), std::string::npos);  // zeb --help lists it
    EXPECT_NE(manual.find(std::string("zeb ") + command + " "), std::string::npos);
    // The completion knows it from its first letters.
    std::string completed;
    const std::string start = std::string(command).substr(0, 4);
    ASSERT_EQ(test::RunCommand("bash -c 'source " + completion + "; COMP_WORDS=(zeb " + start +
                                   "); COMP_CWORD=1; _zeb; echo \"${COMPREPLY[@]}\"'",
                               &completed),
              0);
    EXPECT_NE(completed.find(command), std::string::npos) << completed;
  }
  std::string options;
  ASSERT_EQ(test::RunCommand("bash -c 'source " + completion +
                                 "; COMP_WORDS=(zeb render --st); COMP_CWORD=2; _zeb; echo \"${COMPREPLY[@]}\"'",
                             &options),
            0);
  EXPECT_EQ(options, "--stems\n");
  // Every option a command's help lists is completed.
  for (const char* command :
       {"render", "play", "info", "validate", "picture", "build", "decompile", "import", "export"}) {
    SCOPED_TRACE(command);
    std::string help, completed;
    ASSERT_EQ(Zeb(std::string(command) + " --help", &help), 0);
    ASSERT_EQ(test::RunCommand("bash -c 'source " + completion + "; COMP_WORDS=(zeb " + command +
                                   " --); COMP_CWORD=2; _zeb; echo \" ${COMPREPLY[@]} \"'",
                               &completed),
              0);
    for (size_t at = help.find(" --"); at != std::string::npos; at = help.find(" --", at + 1)) {
      const size_t end = help.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 3);
      const std::string option = help.substr(at + 1, end - at - 1);
      if (option.size() > 2) EXPECT_NE(completed.find(" " + option + " "), std::string::npos) << option;
    }
  }
  // A song's machines after --solo, its sections after --from.
  const std::string song = std::string(ZEB_SOURCE_DIR) + "/songs/embedded";
  ASSERT_EQ(test::RunCommand("bash -c 'source " + completion + "; COMP_WORDS=(zeb play " + song +
                                 " --solo le); COMP_CWORD=4; _zeb; echo \"${COMPREPLY[@]}\"'",
                             &options),
            0);
  EXPECT_EQ(options, "lead leadDrive leadShaper\n");
  ASSERT_EQ(test::RunCommand("bash -c 'source " + completion + "; COMP_WORDS=(zeb play " + song +
                                 " --from dr); COMP_CWORD=4; _zeb; echo \"${COMPREPLY[@]}\"'",
                             &options),
            0);
  EXPECT_EQ(options, "drop1 drop2\n");
  std::filesystem::remove_all(prefix);
}

}  // namespace zeb_songs_test
}  // namespace zeb
