// What kind of file some bytes are, by their first bytes, so that a command
// handed the wrong kind can say which kind it got ("this is a WAV file")
// rather than what went wrong reading it as the kind it wanted.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zeb::files {

enum class FileKind { kUnknown, kModule, kWav, kPng, kMidi, kText };

FileKind KindOfFile(std::span<const uint8_t> bytes);

// "a module", "a WAV file", "a PNG image", "a MIDI file", "text (a song?)";
// empty for kUnknown.
std::string DescribeFileKind(FileKind kind);

// What to do with a file of this kind instead, for a command that wanted
// another: "render it with zeb render", "build it with zeb build", ...
std::string UseOfFileKind(FileKind kind);

}  // namespace zeb::files
