// The sound card through SDL2's audio API. The ring lives in memory; SDL's
// callback copies from it at the play position and advances that position,
// which the streaming player reads atomically.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "playback/audio_output.h"
#include "playback/sdl_library.h"

namespace zeb {

class SdlAudioOutput final : public AudioOutput {
 public:
  // deviceName: an SDL output device name, or empty for the default device.
  explicit SdlAudioOutput(std::string deviceName = {}) : deviceName_(std::move(deviceName)) {}
  ~SdlAudioOutput() override;

  bool Open(std::string& error) override;
  bool Play(std::string& error) override;
  void Stop() override;
  uint32_t PlayPositionBytes() const override { return position_.load(std::memory_order_acquire); }

  // Names of the output devices SDL can open; false with the reason when the
  // audio subsystem cannot start.
  static bool ListDevices(std::vector<std::string>& names, std::string& error);

 private:
  static void Callback(void* self, Uint8* stream, int length);

  std::string deviceName_;
  const SdlLibrary* sdl_ = nullptr;
  SDL_AudioDeviceID device_ = 0;
  std::atomic<uint32_t> position_{0};
};

// A sound card that pulls what it plays from a callback (the live player's
// queue), a device buffer at a time: nothing of its own is queued.
class SdlLiveDevice {
 public:
  using Fill = std::function<void(int16_t* frames, int count)>;
  static constexpr int kBufferFrames = 1024;  // 23 ms at 44,100 Hz

  explicit SdlLiveDevice(std::string deviceName = {}) : deviceName_(std::move(deviceName)) {}
  ~SdlLiveDevice();
  SdlLiveDevice(const SdlLiveDevice&) = delete;
  SdlLiveDevice& operator=(const SdlLiveDevice&) = delete;

  // Opens the device, paused; fill is called from SDL's audio thread.
  bool Open(Fill fill, std::string& error);
  void SetPaused(bool paused);

 private:
  static void Callback(void* self, Uint8* stream, int length);

  std::string deviceName_;
  Fill fill_;
  const SdlLibrary* sdl_ = nullptr;
  SDL_AudioDeviceID device_ = 0;
};

}  // namespace zeb
