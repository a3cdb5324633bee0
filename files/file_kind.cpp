/*
 * Tells a file's kind from fixed magic bytes at its start, falling back to a text test on its
 * first 512 bytes, and gives each kind a short description and a hint at the command that takes
 * it.
 */
#include "files/file_kind.h"

#include <algorithm>
#include <cstring>

namespace zeb::files {

namespace {
bool StartsWith(std::span<const uint8_t> bytes, const char* magic, size_t size, size_t at = 0) {
  // The length check comes first, so input shorter than the magic is never read past.
  return bytes.size() >= at + size && std::memcmp(bytes.data() + at, magic, size) == 0;
}
}  // namespace

FileKind KindOfFile(std::span<const uint8_t> bytes) {
  if (StartsWith(bytes, "ZEQ\0", 4)) return FileKind::kModule;
  // WAV needs RIFF at byte 0 and WAVE at byte 8.
  if (StartsWith(bytes, "RIFF", 4) && StartsWith(bytes, "WAVE", 4, 8)) return FileKind::kWav;
  if (StartsWith(bytes, "\x89PNG\r\n\x1a\n", 8)) return FileKind::kPng;
  if (StartsWith(bytes, "MThd", 4)) return FileKind::kMidi;
  // Text: no control characters but line ends and tabs in the first 512
  // bytes (UTF-8's bytes above 127 are text too).
  const size_t n = std::min<size_t>(bytes.size(), 512);
  // Empty input is unknown, not text; bytes past 512 are not looked at, so a control character
  // later still counts as text.
  if (n > 0 && std::all_of(bytes.begin(), bytes.begin() + n,
                           [](uint8_t c) { return c == '\n' || c == '\r' || c == '\t' || c >= 32; }))
    return FileKind::kText;
  return FileKind::kUnknown;
}

std::string DescribeFileKind(FileKind kind) {
  switch (kind) {
    case FileKind::kModule: return "a module";
    case FileKind::kWav: return "a WAV file";
    case FileKind::kPng: return "a PNG image";
    case FileKind::kMidi: return "a MIDI file";
    case FileKind::kText: return "text (a song file ends in .song)";
    case FileKind::kUnknown: break;
  }
  // kUnknown, and any value outside the enum, gives an empty string.
  return "";
}

std::string UseOfFileKind(FileKind kind) {
  switch (kind) {
    case FileKind::kModule: return "render, play or decompile it";
    case FileKind::kWav: return "a sampler plays it with 'wave N NAME file \"NAME.wav\"'";
    case FileKind::kPng: return "zeb picture writes these; it reads modules and songs";
    case FileKind::kMidi: return "bring it in with zeb import";
    case FileKind::kText: return "build it with zeb build";
    case FileKind::kUnknown: break;
  }
  return "";
}

}  // namespace zeb::files
