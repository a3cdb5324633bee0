// The few declarations of libsndfile that the song compiler's wave reader
// uses, for the WebAssembly build, which has no libsndfile: a page has no
// files beside its song, so every wave file is refused (web/no_sndfile.cpp).
#pragma once

#include <cstdint>

typedef int64_t sf_count_t;
typedef struct SNDFILE_tag SNDFILE;
struct SF_INFO {
  sf_count_t frames;
  int samplerate, channels, format, sections, seekable;
};
typedef sf_count_t (*sf_vio_get_filelen)(void*);
typedef sf_count_t (*sf_vio_seek)(sf_count_t, int, void*);
typedef sf_count_t (*sf_vio_read)(void*, sf_count_t, void*);
typedef sf_count_t (*sf_vio_write)(const void*, sf_count_t, void*);
typedef sf_count_t (*sf_vio_tell)(void*);
struct SF_VIRTUAL_IO {
  sf_vio_get_filelen get_filelen;
  sf_vio_seek seek;
  sf_vio_read read;
  sf_vio_write write;
  sf_vio_tell tell;
};
enum { SFM_READ = 0x10 };

SNDFILE* sf_open_virtual(SF_VIRTUAL_IO* io, int mode, SF_INFO* info, void* user);
const char* sf_strerror(SNDFILE* file);
int sf_close(SNDFILE* file);
sf_count_t sf_readf_double(SNDFILE* file, double* frames, sf_count_t count);
