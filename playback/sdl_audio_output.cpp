#include "playback/sdl_audio_output.h"
#include "dsp/constants.h"

#include <alsa/asoundlib.h>

#include <cstring>

namespace zeb {

namespace {

// The ALSA library writes its own complaints (a missing card, an unknown
// PCM) to standard error while SDL probes it; SDL's error says what matters.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

bool StartAudioSubsystem(std::string& error) {
  snd_lib_error_set_handler(&IgnoreAlsaMessage);
  if (SDL_WasInit(SDL_INIT_AUDIO) || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
  error = SDL_GetError();
  return false;
}

// 16-bit stereo at the song's rate, pulled by `callback` a buffer at a time;
// no changes allowed: SDL converts to whatever the device needs. 0 on
// failure, with SDL's reason.
SDL_AudioDeviceID OpenStereoDevice(const std::string& name, int bufferFrames, SDL_AudioCallback callback,
                                   void* userdata, std::string& error) {
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = static_cast<uint16_t>(bufferFrames);
  want.callback = callback;
  want.userdata = userdata;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
  if (device == 0) error = SDL_GetError();
  return device;
}

}  // namespace

SdlAudioOutput::~SdlAudioOutput() {
  if (device_) SDL_CloseAudioDevice(device_);
}

bool SdlAudioOutput::ListDevices(std::vector<std::string>& names, std::string& error) {
  if (!StartAudioSubsystem(error)) return false;
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
  return true;
}

bool SdlAudioOutput::Open(std::string& error) {
  if (!StartAudioSubsystem(error)) return false;
  CreateRing();
  device_ = OpenStereoDevice(deviceName_, 1024, &SdlAudioOutput::Callback, this, error);
  return device_ != 0;
}

bool SdlAudioOutput::Play(std::string& error) {
  if (!device_) {
    error = "the audio device is not open";
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlAudioOutput::Stop() {
  if (device_) SDL_PauseAudioDevice(device_, 1);
}

void SdlAudioOutput::Callback(void* userdata, Uint8* stream, int length) {
  auto* self = static_cast<SdlAudioOutput*>(userdata);
  // Everything the player wrote before its last unlock is visible from here.
  self->published_.load(std::memory_order_acquire);
  const auto* ring = reinterpret_cast<const Uint8*>(self->ring_.data());
  uint32_t position = self->position_.load(std::memory_order_relaxed);
  uint32_t remaining = static_cast<uint32_t>(length);
  while (remaining > 0) {
    const uint32_t chunk = std::min(remaining, kRingBytes - position);
    std::memcpy(stream, ring + position, chunk);
    stream += chunk;
    remaining -= chunk;
    position = (position + chunk) % kRingBytes;
  }
  self->position_.store(position, std::memory_order_release);
}

SdlLiveDevice::~SdlLiveDevice() {
  if (device_) SDL_CloseAudioDevice(device_);
}

bool SdlLiveDevice::Open(Fill fill, std::string& error) {
  if (!StartAudioSubsystem(error)) return false;
  fill_ = std::move(fill);
  device_ = OpenStereoDevice(deviceName_, kBufferFrames, &SdlLiveDevice::Callback, this, error);
  return device_ != 0;
}

void SdlLiveDevice::SetPaused(bool paused) {
  if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void SdlLiveDevice::Callback(void* userdata, Uint8* stream, int length) {
  auto* self = static_cast<SdlLiveDevice*>(userdata);
  self->fill_(reinterpret_cast<int16_t*>(stream), length / 4);
}

}  // namespace zeb
