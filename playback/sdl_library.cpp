#include "playback/sdl_library.h"

#include <dlfcn.h>

#include <type_traits>

namespace zeb {

namespace {

constexpr const char* kSdlSoname = "libSDL2-2.0.so.0";

// The ALSA library writes its own complaints (a missing card, an unknown
// PCM) to standard error while SDL probes it; SDL's error says what matters.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// SDL opens ALSA by the same name when it probes it, and gets this copy,
// with the handler already set. Without ALSA there is nothing to quiet.
void QuietAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&IgnoreAlsaMessage);
}

struct Loaded {
  SdlLibrary library{};
  std::string error;
};

Loaded Load() {
  Loaded loaded;
  QuietAlsa();
  void* sdl = dlopen(kSdlSoname, RTLD_NOW | RTLD_LOCAL);
  if (!sdl) {
    loaded.error = std::string("SDL2 cannot be loaded (") + dlerror() +
                   "); zeb plays through SDL2: install it (Debian: apt install libsdl2-2.0-0)";
    return loaded;
  }
  const char* missing = nullptr;
  auto resolve = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(sdl, name));
    if (!function && !missing) missing = name;
  };
  SdlLibrary& l = loaded.library;
  resolve(l.WasInit, "SDL_WasInit");
  resolve(l.InitSubSystem, "SDL_InitSubSystem");
  resolve(l.GetError, "SDL_GetError");
  resolve(l.GetNumAudioDevices, "SDL_GetNumAudioDevices");
  resolve(l.GetAudioDeviceName, "SDL_GetAudioDeviceName");
  resolve(l.OpenAudioDevice, "SDL_OpenAudioDevice");
  resolve(l.PauseAudioDevice, "SDL_PauseAudioDevice");
  resolve(l.CloseAudioDevice, "SDL_CloseAudioDevice");
  if (missing) loaded.error = std::string(kSdlSoname) + " has no " + missing + ": zeb plays through SDL 2";
  return loaded;
}

}  // namespace

const SdlLibrary* LoadSdl(std::string& error) {
  static const Loaded loaded = Load();
  if (!loaded.error.empty()) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.library;
}

}  // namespace zeb
