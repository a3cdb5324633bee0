/*
 * Opens SDL audio devices as 16-bit stereo at the song's rate and feeds them in one of two ways.
 * SdlAudioOutput's callback copies each device buffer out of its in-memory ring, starting at its
 * play position and wrapping at the ring's end, then publishes the new position for the streaming
 * player to read. SdlLiveDevice's callback passes each buffer straight to the fill function it was
 * opened with. Both start SDL's audio subsystem through the lazily loaded library before opening,
 * and both close their device on destruction.
 */
#include "playback/sdl_audio_output.h"

#include <cstring>

#include "dsp/constants.h"

namespace zeb {

namespace {

// SDL with its audio subsystem started; null with the reason otherwise.
const SdlLibrary* StartAudioSubsystem(std::string& error) {
  const SdlLibrary* sdl = LoadSdl(error);
  if (!sdl) return nullptr;
  // The subsystem is started only when it is not already running; either way the same library
  // pointer is returned.
  if (sdl->WasInit(SDL_INIT_AUDIO) || sdl->InitSubSystem(SDL_INIT_AUDIO) == 0) return sdl;
  error = sdl->GetError();
  return nullptr;
}

// 16-bit stereo at the song's rate, pulled by `callback` a buffer at a time;
// no changes allowed: SDL converts to whatever the device needs. 0 on
// failure, with SDL's reason.
SDL_AudioDeviceID OpenStereoDevice(const SdlLibrary& sdl, const std::string& name, int bufferFrames,
                                   SDL_AudioCallback callback, void* userdata, std::string& error) {
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = static_cast<uint16_t>(bufferFrames);
  want.callback = callback;
  want.userdata = userdata;
  SDL_AudioSpec have{};
  // An empty name passes null, which SDL takes as the default device. Allowing no changes keeps
  // the format exactly as asked, so SDL converts instead of the callbacks.
  const SDL_AudioDeviceID device = sdl.OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
  if (device == 0) error = sdl.GetError();
  return device;
}

}  // namespace

SdlAudioOutput::~SdlAudioOutput() {
  if (device_) sdl_->CloseAudioDevice(device_);
}

bool SdlAudioOutput::ListDevices(std::vector<std::string>& names, std::string& error) {
  const SdlLibrary* sdl = StartAudioSubsystem(error);
  if (!sdl) return false;
  const int count = sdl->GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i)
    if (const char* name = sdl->GetAudioDeviceName(i, 0)) names.emplace_back(name);
  return true;
}

bool SdlAudioOutput::Open(std::string& error) {
  sdl_ = StartAudioSubsystem(error);
  if (!sdl_) return false;
  CreateRing();
  device_ = OpenStereoDevice(*sdl_, deviceName_, 1024, &SdlAudioOutput::Callback, this, error);
  return device_ != 0;
}

bool SdlAudioOutput::Play(std::string& error) {
  // Play before a successful Open fails with a reason and never touches the null library pointer.
  if (!device_) {
    error = "the audio device is not open";
    return false;
  }
  sdl_->PauseAudioDevice(device_, 0);
  return true;
}

void SdlAudioOutput::Stop() {
  if (device_) sdl_->PauseAudioDevice(device_, 1);
}

void SdlAudioOutput::Callback(void* userdata, Uint8* stream, int length) {
  auto* self = static_cast<SdlAudioOutput*>(userdata);
  // Everything the player wrote before its last unlock is visible from here.
  self->published_.load(std::memory_order_acquire);
  const auto* ring = reinterpret_cast<const Uint8*>(self->ring_.data());
  uint32_t position = self->position_.load(std::memory_order_relaxed);
  uint32_t remaining = static_cast<uint32_t>(length);
  while (remaining > 0) {
    // Copies up to the ring's end, then wraps. With an 8192-byte ring at position 7168 and a
    // 4096-byte request, 1024 bytes are copied, then 3072 from the start, leaving the position at
    // 3072.
    const uint32_t chunk = std::min(remaining, self->RingBytes() - position);
    std::memcpy(stream, ring + position, chunk);
    stream += chunk;
    remaining -= chunk;
    position = (position + chunk) % self->RingBytes();
  }
  // This release store pairs with the acquire load in PlayPositionBytes.
  self->position_.store(position, std::memory_order_release);
}

SdlLiveDevice::~SdlLiveDevice() {
  if (device_) sdl_->CloseAudioDevice(device_);
}

bool SdlLiveDevice::Open(Fill fill, std::string& error) {
  sdl_ = StartAudioSubsystem(error);
  if (!sdl_) return false;
  fill_ = std::move(fill);
  device_ = OpenStereoDevice(*sdl_, deviceName_, kBufferFrames, &SdlLiveDevice::Callback, this, error);
  return device_ != 0;
}

void SdlLiveDevice::SetPaused(bool paused) {
  if (device_) sdl_->PauseAudioDevice(device_, paused ? 1 : 0);
}

void SdlLiveDevice::Callback(void* userdata, Uint8* stream, int length) {
  auto* self = static_cast<SdlLiveDevice*>(userdata);
  // The length is in bytes and each stereo 16-bit frame takes 4 bytes, so 4096 bytes make 1024
  // frames.
  self->fill_(reinterpret_cast<int16_t*>(stream), length / 4);
}

}  // namespace zeb
