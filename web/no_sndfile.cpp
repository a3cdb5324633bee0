/*
 * Opening any wave yields null, so each read fails with the message sf_strerror gives; closing and
 * reading do nothing.
 */
#include <sndfile.h>

SNDFILE* sf_open_virtual(SF_VIRTUAL_IO*, int, SF_INFO*, void*) { return nullptr; }
const char* sf_strerror(SNDFILE*) { return "wave files are not read in the browser; use a recipe wave"; }
int sf_close(SNDFILE*) { return 0; }
sf_count_t sf_readf_double(SNDFILE*, double*, sf_count_t) { return 0; }
