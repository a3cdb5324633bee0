// zeb_play_*: the stream player's two-second ring on the sound card (SDL,
// loaded when playback starts), filled from the session on its worker thread.
#include <algorithm>
#include <climits>

#include "library/song_handle.h"
#include "playback/sdl_audio_output.h"
#include "playback/session_source.h"
#include "playback/stream_player.h"

struct Device {
  explicit Device(zeb::PlayingSession& session) : source(session) {}
  zeb::SdlAudioOutput output;
  zeb::SessionSource source;
  std::unique_ptr<zeb::StreamPlayer> player;
  int64_t startFrame = 0;  // of the song, where playback began
};

zeb_song::zeb_song() = default;
zeb_song::~zeb_song() = default;  // the player stops and waits for its worker first

int64_t HeardFrame(const zeb_song* song) {
  zeb::TickStamp stamp;
  int32_t into = 0;
  if (song->device->player->Heard(stamp, into) && stamp.tick >= 0)
    return song->tempo.FrameOf(zeb::SongPoint{stamp.tick, stamp.offset}) + into;
  return song->device->player->Finished() ? song->tempo.TotalFrames() : song->device->startFrame;
}

extern "C" {

zeb_result zeb_play_start(zeb_song* song, int32_t ring_ms) {
  if (!song) return ZEB_INVALID_ARGUMENT;
  if (!HasSong(song)) return Fail(song, ZEB_NO_SONG, "no song is loaded");
  if (song->device) return Ok(song);
  if (ring_ms != 0 && (ring_ms < 200 || ring_ms > 10000))
    return Fail(song, ZEB_INVALID_ARGUMENT,
                "the ring holds 200 to 10,000 ms, not " + std::to_string(ring_ms) + " (0: two seconds)");
  // What was offered is chased here, not on the audio thread.
  while (song->session.Work(INT_MAX)) {
  }
  auto device = std::make_unique<Device>(song->session);
  device->startFrame = song->session.PositionFrame();
  if (ring_ms != 0) device->output.SetRingFrames(static_cast<uint32_t>(int64_t{ring_ms} * 44100 / 1000));
  std::string error;
  if (!device->output.Open(error)) return Fail(song, ZEB_DEVICE, error);
  device->player = std::make_unique<zeb::StreamPlayer>(device->output, device->source);
  if (!device->player->StartPlayback(error)) return Fail(song, ZEB_DEVICE, error);
  song->device = std::move(device);
  return Ok(song);
}

int32_t zeb_play_time_ms(zeb_song* song) {
  return song && song->device ? song->device->player->PlaybackTimeMs() : 0;
}

int32_t zeb_play_finished(const zeb_song* song) {
  return song && song->device && song->device->player->Finished() ? 1 : 0;
}

void zeb_play_stop(zeb_song* song) {
  if (!song || !song->device) return;
  const int64_t heard = HeardFrame(song);
  song->device->player->StopPlayback();
  song->device.reset();
  // The next start goes on from what was heard, not from what the ring
  // held beyond it.
  song->session.BeginSeek(song->tempo.PointAt(std::min(heard, song->tempo.TotalFrames())));
}

}  // extern "C"
