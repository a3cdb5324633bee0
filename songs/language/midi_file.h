// Standard MIDI files: reads types 0 and 1, writes type 1.
//
// A MIDI file is untrusted input. The reader checks every length against the
// bytes that are there before it reads, holds nothing it did not read (an
// event takes at least two bytes of the file), and refuses a malformed file
// with the byte offset where it went wrong. Running status is followed,
// meta events are kept as they stand, and SysEx messages are skipped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zeb::midi {

// The largest MIDI file read: a whole orchestral score takes a few hundred KB.
inline constexpr uint64_t kMaxMidiFileBytes = uint64_t{16} << 20;

// Meta event types the import and export speak of.
inline constexpr uint8_t kMetaTrackName = 0x03;
inline constexpr uint8_t kMetaMarker = 0x06;
inline constexpr uint8_t kMetaEndOfTrack = 0x2F;
inline constexpr uint8_t kMetaTempo = 0x51;
inline constexpr uint8_t kMetaTimeSignature = 0x58;

// The channel of General MIDI's percussion (channel 10, counting from 1).
inline constexpr int kPercussionChannel = 9;

struct MidiEvent {
  int64_t tick = 0;      // from the start of the track, in the file's ticks
  uint8_t status = 0;    // 0x80..0xEF a channel message, 0xFF a meta event
  uint8_t data1 = 0;     // channel messages: note, controller or program
  uint8_t data2 = 0;     // channel messages: velocity or value
  uint8_t metaType = 0;  // meta events
  std::string data;      // meta events: the payload as it stands

  int Channel() const { return status & 0x0F; }
  bool IsMeta(uint8_t type) const { return status == 0xFF && metaType == type; }
  // A note-on of velocity 0 is a note-off, as the standard has it.
  bool IsNoteOn() const { return (status & 0xF0) == 0x90 && data2 > 0; }
  bool IsNoteOff() const { return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0); }
  bool IsProgramChange() const { return (status & 0xF0) == 0xC0; }
};

struct MidiTrack {
  std::vector<MidiEvent> events;  // in file order, ticks never falling
  int64_t endTick = 0;            // of the end-of-track event, or of the last event
};

struct MidiFile {
  int format = 1;
  int ticksPerQuarter = 480;
  std::vector<MidiTrack> tracks;
};

// Reads a type 0 or type 1 file. On failure `error` says what is wrong and
// at which byte ("byte 1234: ...").
bool ReadMidiFile(std::span<const uint8_t> bytes, MidiFile& file, std::string& error);

// Writes a type 1 file. Each track's events are written in tick order (a
// stable sort), with running status, and end with an end-of-track event.
std::vector<uint8_t> WriteMidiFile(const MidiFile& file);

// Meta event helpers: a tempo event of `microsecondsPerQuarter`, any meta
// event of its payload (a track name, a marker, a time signature's bytes),
// and the tempo an event holds.
MidiEvent TempoEvent(int64_t tick, uint32_t microsecondsPerQuarter);
MidiEvent MetaEvent(int64_t tick, uint8_t type, const std::string& payload);
uint32_t MicrosecondsPerQuarter(const MidiEvent& tempo);

}  // namespace zeb::midi
