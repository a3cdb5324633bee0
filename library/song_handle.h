// The handle behind zeb_song: one PlayingSession, what the host's thread
// reads of it, and the sound device when zeb plays it. Shared by the API's
// files (library/), seen by no host.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "session/playing_session.h"
#include "songs/language/compiler.h"
#include "zeb/zeb.h"

// zeb driving the sound card (library/device.cpp; a build without one has
// none, library/no_device.cpp).
struct Device;

struct zeb_song {
  zeb_song();
  ~zeb_song();
  zeb::PlayingSession session;
  std::string error;
  struct Diagnostic {
    bool isError;
    zeb::song::Diagnostic diagnostic;
    std::string text;
  };
  std::vector<Diagnostic> diagnostics;
  // What the host's thread reads of the newest version, copied when it is
  // loaded or offered: while the device plays, the audio thread may replace
  // the session's engine at any moment.
  zeb::TempoMap tempo;
  std::vector<zeb::NoteStart> notes;
  std::vector<std::string> machineLabels;  // a name for every machine, numbers for a module's
  std::vector<std::string> machineKinds;
  std::vector<uint8_t> generators;     // by machine: 1 for a generator
  std::vector<zeb::SyncEvent> events;  // of the last read, or of zeb_find_events
  std::unique_ptr<Device> device;
  // Whether the host drives pending work by zeb_work; until it does, a read
  // finishes a seek or a new version's chase first.
  bool stepped = false;
};

// Loads module bytes, or offers them as a new version.
zeb_result TakeModule(zeb_song* song, const void* bytes, size_t size, bool offer);

// Sets the handle's error and returns `result`; Ok clears it.
zeb_result Fail(zeb_song* song, zeb_result result, std::string message);
zeb_result Ok(zeb_song* song);
bool HasSong(const zeb_song* song);
// The song's frame being heard through the device (the handle plays).
int64_t HeardFrame(const zeb_song* song);
