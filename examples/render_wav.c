/* Renders a song (a module, a song file or folder; none: the built-in song)
 * to a WAV file, the same bytes as `zeb render`. */
#include <stdio.h>
#include <zeb/zeb.h>

static void put32(unsigned char* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> 8 * i); }

int main(int argc, char** argv) {
  if (argc != 3) { fprintf(stderr, "usage: render_wav SONG|- OUTPUT.wav\n"); return 2; }
  zeb_song* song = zeb_song_new();
  zeb_result r = argv[1][0] == '-' ? zeb_open_embedded(song) : zeb_open_file(song, argv[1]);
  if (r != ZEB_OK) { fprintf(stderr, "render_wav: %s\n", zeb_error(song)); zeb_song_free(song); return 1; }
  FILE* out = fopen(argv[2], "wb");
  if (!out) { perror(argv[2]); zeb_song_free(song); return 1; }
  uint32_t bytes = (uint32_t)zeb_length_frames(song) * 4;
  unsigned char h[44] = "RIFF....WAVEfmt \x10\0\0\0\x01\0\x02\0....\x10\xb1\x02\0\x04\0\x10\0data";
  put32(h + 4, 36 + bytes);
  put32(h + 24, ZEB_SAMPLE_RATE);
  put32(h + 40, bytes);
  fwrite(h, 1, 44, out);
  int16_t frames[2 * 4096];
  int32_t n;
  while ((n = zeb_read_s16(song, frames, 4096)) > 0) fwrite(frames, 4, (size_t)n, out);
  zeb_song_free(song);
  return fclose(out) == 0 ? 0 : 1;
}
