/* Plays a song through the sound card and follows it: a line at every beat
 * with its bar.beat, and a mark at every note a machine strikes ("kick" by
 * default), each at the frame where it is heard. */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <zeb/zeb.h>

int main(int argc, char** argv) {
  if (argc < 2) { fprintf(stderr, "usage: play_sync SONG [MACHINE]\n"); return 2; }
  const char* marked = argc > 2 ? argv[2] : "kick";
  zeb_song* song = zeb_song_new();
  if (zeb_open_file(song, argv[1]) != ZEB_OK || zeb_play_start(song, 0) != ZEB_OK) {
    fprintf(stderr, "play_sync: %s\n", zeb_error(song));
    zeb_song_free(song);
    return 1;
  }
  int64_t seen = 0; /* frames whose events were looked at */
  int32_t last_beat = -1;
  int64_t last_mark = -1;
  const struct timespec pause = {0, 5000000};
  for (;;) {
    const int finished = zeb_play_finished(song);
    const int64_t heard = zeb_position_frame(song);
    const int32_t clock = zeb_play_time_ms(song);
    int32_t bar, beat;
    zeb_position_bar_beat(song, &bar, &beat, NULL);
    if (clock > 0 && bar * 16 + beat != last_beat) {
      printf("%d.%d clock %d ms frame %lld\n", bar, beat, clock, (long long)heard);
      last_beat = bar * 16 + beat;
    }
    for (int32_t i = 0, n = zeb_find_events(song, seen, heard); i < n; ++i) {
      zeb_event_kind kind;
      int64_t frame;
      int32_t machine;
      zeb_event(song, i, &kind, &frame, NULL, &machine, NULL);
      if (kind == ZEB_EVENT_NOTE && frame != last_mark && strcmp(zeb_machine_name(song, machine), marked) == 0) {
        printf("  %s at frame %lld\n", marked, (long long)frame);
        last_mark = frame;
      }
    }
    if (heard > seen) seen = heard;
    fflush(stdout);
    if (finished) break;
    nanosleep(&pause, NULL);
  }
  zeb_play_stop(song);
  zeb_song_free(song);
  return 0;
}
