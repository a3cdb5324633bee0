// SDL2, loaded the first time a command needs a sound device. Linking it
// would map its fifty shared libraries into every command at start (3 of
// the 5 ms zeb took to start), and keep zeb from running at all where SDL
// is not installed; only zeb play asks for it.
#pragma once

#include <SDL2/SDL.h>

#include <string>

namespace zeb {

// The functions zeb calls, with SDL's own signatures.
struct SdlLibrary {
  decltype(&SDL_WasInit) WasInit;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_GetError) GetError;
  decltype(&SDL_GetNumAudioDevices) GetNumAudioDevices;
  decltype(&SDL_GetAudioDeviceName) GetAudioDeviceName;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
};

// SDL2, loaded once per process (from any thread); null when it cannot be,
// with the reason and what to install in `error`.
const SdlLibrary* LoadSdl(std::string& error);

}  // namespace zeb
