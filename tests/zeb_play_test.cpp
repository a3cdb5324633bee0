// `zeb play` run as a user would, on SDL drivers that need no sound card.
#include <gtest/gtest.h>

#include "engine/module_format.h"
#include "tests/playback_fixtures.h"

namespace zeb {
namespace {

TEST(ZebPlay, WithoutAnAudioDeviceSaysSoAndTheAlsaLibraryKeepsQuiet) {
  // An empty ALSA configuration: no card, no device, whatever this machine has.
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/asound.conf", {'\n'});
  test::WriteFile(dir + "/short.zeb", WriteModule(test::MinimalSpec(8)));
  const std::string alsa = "ALSA_CONFIG_PATH=" + dir + "/asound.conf SDL_AUDIODRIVER=alsa ";
  struct Case {
    std::string command;
    std::string message;
  };
  const Case cases[] = {
      {alsa + ZEB_BINARY + " play --list-devices", "zeb play: no audio output device found\n"},
      {alsa + ZEB_BINARY + " play " + dir + "/short.zeb", "zeb play: no audio device: "},
      {std::string("SDL_AUDIODRIVER=no-such-driver ") + ZEB_BINARY + " play", "zeb play: no audio device: "},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(test::RunCommand(c.command + " 2>&1", &out), 3) << c.command;
    EXPECT_EQ(out.rfind(c.message, 0), 0u) << out;
    EXPECT_EQ(out.find("ALSA lib"), std::string::npos) << out;
  }
}

TEST(ZebPlay, PlaysAShortModuleToTheEndAndStops) {
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/short.zeb", WriteModule(test::MinimalSpec(8)));
  std::string out;
  const int status = test::RunCommand("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + dir + "/out.raw " + ZEB_BINARY +
                                          " play " + dir + "/short.zeb 2>&1",
                                      &out);
  EXPECT_EQ(status, 0) << out;
  // Eight ticks and the two-second ring reached the driver.
  EXPECT_GE(test::ReadFile(dir + "/out.raw").size(), 4u * (8 * 3891 + 88200));
}

// The samples of a raw file or a WAV file's data chunk, without the silence
// around the sound: SDL's while the device is paused, the ring's start-up
// silence, and what follows the end.
std::vector<int16_t> Sounding(const std::vector<uint8_t>& bytes, size_t from = 0) {
  std::vector<int16_t> samples((bytes.size() - from) / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(bytes[from + 2 * i] | bytes[from + 2 * i + 1] << 8);
  size_t first = 0, last = samples.size();
  while (first + 1 < last && samples[first] == 0 && samples[first + 1] == 0) first += 2;
  while (last >= first + 2 && samples[last - 1] == 0 && samples[last - 2] == 0) last -= 2;
  return {samples.begin() + static_cast<std::ptrdiff_t>(first), samples.begin() + static_cast<std::ptrdiff_t>(last)};
}

TEST(ZebPlay, TheDeviceReceivesWhatRenderWrites) {
  // A Noise synth and note changes: the old player's blocks changed both.
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/noisy.zeb", test::CompileTestSong(test::NoisyNotesSong()));
  ASSERT_EQ(test::RunCommand(std::string(ZEB_BINARY) + " render -q " + dir + "/noisy.zeb -o " + dir + "/noisy.wav"), 0);
  const std::vector<uint8_t> wav = test::ReadFile(dir + "/noisy.wav");
  const std::vector<int16_t> rendered = Sounding(wav, std::string(wav.begin(), wav.end()).find("data") + 8);
  ASSERT_EQ(rendered.size(), 2u * test::NoisyTickStart(test::kNoisyTicks));
  std::string out;
  EXPECT_EQ(test::RunCommand("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + dir + "/out.raw SDL_DISKAUDIODELAY=2 " +
                                 ZEB_BINARY + " play " + dir + "/noisy.zeb 2>&1",
                             &out),
            0)
      << out;
  EXPECT_TRUE(Sounding(test::ReadFile(dir + "/out.raw")) == rendered);
}

TEST(ZebPlay, RejectsAnInvalidModuleBeforeOpeningTheDevice) {
  std::vector<uint8_t> module = WriteModule(test::MinimalSpec(8));
  module[4] = 0;
  const std::string dir = test::TempDir();
  test::WriteFile(dir + "/bad.zeb", module);
  std::string out;
  EXPECT_EQ(test::RunCommand(std::string("SDL_AUDIODRIVER=no-such-driver ") + ZEB_BINARY + " play " + dir + "/bad.zeb 2>&1", &out), 1);
  EXPECT_NE(out.find("bad.zeb: byte 4: beats per minute is 0"), std::string::npos) << out;
}

}  // namespace
}  // namespace zeb
