// zeb decompile as a musician reads its output: the embedded song comes back
// as a song of about its source's size that builds to the same bytes, values
// as they were written, recipe waves as their recipes, machines named for
// what they play.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "renderer/embedded_module.h"
#include "tests/fixtures.h"

namespace zeb {
namespace zeb_decompile_test {

using test::Zeb;

std::string Text(const std::string& path) {
  const std::vector<uint8_t> bytes = test::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

std::string Put(const std::string& dir, const std::string& name, const std::string& text) {
  test::WriteFile(dir + "/" + name, std::vector<uint8_t>(text.begin(), text.end()));
  return dir + "/" + name;
}

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Builds the song, decompiles its module, builds that again: the same bytes.
// Returns the decompiled text.
std::string RoundTrip(const std::string& dir, const std::string& song) {
  std::string out;
  EXPECT_EQ(Zeb("build " + song + " -o " + dir + "/first.zeb -f", &out), 0) << out;
  EXPECT_EQ(Zeb("decompile " + dir + "/first.zeb -o " + dir + "/again.song -f", &out), 0) << out;
  EXPECT_EQ(Zeb("build " + dir + "/again.song -o " + dir + "/again.zeb -f", &out), 0) << out;
  EXPECT_TRUE(test::ReadFile(dir + "/first.zeb") == test::ReadFile(dir + "/again.zeb"));
  return Text(dir + "/again.song");
}

TEST(ZebDecompile, TheEmbeddedSongComesBackAsASongOfItsSourcesSize) {
  const std::string dir = test::TempDir();
  std::string out;
  ASSERT_EQ(Zeb("decompile -o " + dir + "/embedded.song", &out), 0) << out;
  // The build renders the whole song for its clip check: the Release
  // build's zeb does it in seconds. It gives back the embedded bytes.
  const std::string release = std::string(ZEB_RELEASE_ZEB_BINARY) + " build ";
  ASSERT_EQ(test::RunCommand(release + dir + "/embedded.song -o " + dir + "/embedded.zeb 2>&1", &out), 0) << out;
  const std::span<const uint8_t> embedded = EmbeddedModule();
  EXPECT_TRUE(test::ReadFile(dir + "/embedded.zeb") == std::vector<uint8_t>(embedded.begin(), embedded.end()));

  const std::string text = Text(dir + "/embedded.song");
  const size_t source = Lines(Text(std::string(ZEB_EMBEDDED_SONG) + "/main.song"));
  EXPECT_LE(Lines(text) * 2, source * 3) << Lines(text) << " lines against the source's " << source;
  // Its fades are ramps, as the source writes them, not rows of values, and
  // where the drums, bass and lead come in is a section.
  EXPECT_NE(text.find("\nsection bar73 1152\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  ramp volume0 52%..8% bar73-32..bar73 every 4\n"), std::string::npos) << text;
  for (const char* machine : {"\nsampler breaks\n", "\nsynth lead\n", "\nsynth pad\n", "\nsynth bass\n",
                              "\nsynth arp\n", "\nreverb hall\n", "\ndistortion leadDrive\n"})
    EXPECT_NE(text.find(machine), std::string::npos) << machine;
}

// Each value is the roundest of those its byte stands for, which is what a
// musician writes: it comes back as written, not as the byte's own value.
TEST(ZebDecompile, ValuesComeBackAsWritten) {
  const std::string dir = test::TempDir();
  const std::vector<std::string> values = {
      "cutoff=400Hz",   "envelopeDepth=3kHz", "ampAttack=150ms", "ampRelease=1.5s",    "volume0=80%",
      "resonance=1.5q", "detune=2Hz",         "transpose1=+7st", "filterType=lowpass", "lfoRate=0.5Hz"};
  std::string song = "tempo 120\nlength 32\nsynth lead\n";
  for (const std::string& value : values) song += "  set " + value + "\n";
  song += "  pattern tune 16\n    columns note\n    0 A-4\n    8 off\n  play 0 tune*2\nlead -> master\n";
  const std::string text = RoundTrip(dir, Put(dir, "values.song", song));
  for (const std::string& value : values) EXPECT_NE(text.find(value), std::string::npos) << value << "\n" << text;
}

TEST(ZebDecompile, ARecipeWaveComesBackAsItsRecipe) {
  const std::string dir = test::TempDir();
  const std::string song = R"(tempo 120
length 64
sampler kit
  wave 0 bell recipe rate=22050 samples=4000 peak=80%
    tone start=440Hz decay=300ms shape=triangle
  wave 1 low recipe rate=11025 samples=3000
    tone start=110Hz decay=1200ms
  wave 2 kick recipe rate=22050 samples=6615 peak=90%
    tone start=150Hz end=48Hz sweep=35ms decay=280ms
    noise decay=8ms level=30% lowpass=5kHz
  wave 3 buzz recipe rate=22050 samples=3000 peak=70%
    tone start=262Hz decay=500ms shape=square
  pattern beat 16
    columns note wave
    0 C-4 bell
    4 C-4 kick
    8 C-4 low
    12 C-4 buzz
  play 0 beat*4
kit -> master 200
)";
  const std::string text = RoundTrip(dir, Put(dir, "waves.song", song));
  // A tone of any shape, found from its samples; the kick is zeb import's.
  for (const char* wave : {"  wave 0 tone440 recipe rate=22050 samples=4000 peak=80%\n"
                           "    tone start=440Hz decay=300ms shape=triangle\n",
                           "  wave 1 tone110 recipe rate=11025 samples=3000 peak=90%\n"
                           "    tone start=110Hz decay=1200ms\n",
                           "  wave 2 kick recipe rate=22050 samples=6615 peak=90%\n"
                           "    tone start=150Hz end=48Hz sweep=35ms decay=280ms\n"
                           "    noise decay=8ms level=30% lowpass=5kHz\n",
                           "  wave 3 tone262 recipe rate=22050 samples=3000 peak=70%\n"
                           "    tone start=262Hz decay=500ms shape=square\n"})
    EXPECT_NE(text.find(wave), std::string::npos) << wave << text;
  EXPECT_EQ(text.find(" data "), std::string::npos) << text;
}

// A module keeps no names: the machines are named for what they play, and
// an effect after what it hears.
TEST(ZebDecompile, MachinesAreNamedForTheirRoles) {
  const std::string dir = test::TempDir();
  const std::string song = R"(tempo 120
length 64
synth one
  set waveform0=sine filterType=lowpass cutoff=300Hz
  pattern line 16
    columns note
    0 A-1
    8 E-1
  play 0 line*4
synth two
  tracks 2
  set waveform0=triangle ampAttack=600ms ampRelease=1s
  pattern chords 32
    columns note note.1
    0 C-4 E-4
  play 0 chords*2
synth three
  set waveform0=sine ampAttack=5ms
  pattern tune 16
    columns note
    0 A-5
    6 C-6
  play 0 tune*4
delay four
reverb five
one -> master
two -> five
three -> four
four -> five
five -> master
)";
  const std::string text = RoundTrip(dir, Put(dir, "roles.song", song));
  for (const char* line :
       {"synth bass\n", "synth pad\n", "synth lead\n", "delay leadEcho\n", "reverb hall\n", "leadEcho -> hall 255\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

}  // namespace zeb_decompile_test
}  // namespace zeb
