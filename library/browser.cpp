// What the browser's build has not: a sound device (a page plays through
// its AudioWorklet, reading frames) and the built-in song (a page brings
// the song it plays). zeb_play_start and zeb_open_embedded say so, the
// other zeb_play_* do nothing.
#include "library/song_handle.h"

struct Device {};

zeb_song::zeb_song() = default;
zeb_song::~zeb_song() = default;

int64_t HeardFrame(const zeb_song* song) { return song->session.PositionFrame(); }

extern "C" {

zeb_result zeb_play_start(zeb_song* song, int32_t) {
  if (!song) return ZEB_INVALID_ARGUMENT;
  return Fail(song, ZEB_DEVICE, "this build of zeb has no sound device; read frames into your own");
}
int32_t zeb_play_time_ms(zeb_song*) { return 0; }
int32_t zeb_play_finished(const zeb_song*) { return 0; }
void zeb_play_stop(zeb_song*) {}

zeb_result zeb_open_embedded(zeb_song* song) {
  if (!song) return ZEB_INVALID_ARGUMENT;
  return Fail(song, ZEB_NO_SONG, "this build of zeb has no built-in song; open the song's module or text");
}

}  // extern "C"
