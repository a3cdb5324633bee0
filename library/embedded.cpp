// zeb_open_embedded where zeb has its built-in song (every build but the
// browser's, whose page brings the song it plays).
#include "library/song_handle.h"
#include "renderer/embedded_module.h"

extern "C" zeb_result zeb_open_embedded(zeb_song* song) {
  const auto module = zeb::EmbeddedModule();
  return TakeModule(song, module.data(), module.size(), false);
}
