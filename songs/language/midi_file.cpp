/*
 * Reads standard MIDI files of types 0 and 1 with ticks-per-quarter timing, and writes type 1
 * files. ReadMidiFile checks the header, then walks the chunks and hands each MTrk body to
 * ReadTrack. ReadTrack decodes delta times, running status, channel messages and meta events
 * through a Reader that records the first failure with its byte offset. WriteMidiFile sorts each
 * track's events by tick, writes deltas as variable-length quantities and reuses status bytes
 * where running status allows. It closes each track with an end-of-track event at the track's
 * endTick.
 */
#include "songs/language/midi_file.h"

#include <algorithm>

namespace zeb::midi {

namespace {

// A variable-length quantity holds at most 28 bits, in four bytes.
constexpr int kMaxQuantityBytes = 4;

// Reads the bytes of one file, never past its end, and says where it failed.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t At() const { return at_; }
  size_t Left() const { return bytes_.size() - at_; }
  void Skip(size_t n) { at_ += n; }
  void MoveTo(size_t at) { at_ = at; }

  bool Fail(size_t at, const std::string& message) {
    error_ = "byte " + std::to_string(at) + ": " + message;
    return false;
  }
  const std::string& Error() const { return error_; }

  // n is compared with the room left before end. Byte, Big and Text read unchecked, so callers
  // call Need or Left before them.
  bool Need(size_t n, size_t end, const char* what) {
    if (n <= end - at_) return true;
    return Fail(at_, std::string("the track ends inside ") + what);
  }
  uint8_t Byte() { return bytes_[at_++]; }
  uint32_t Big(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | bytes_[at_++];
    return v;
  }
  // Each byte carries seven bits, with the high bit set on every byte but the last. For example,
  // 0x81 0x00 gives 128. A fifth byte fails, so value never needs more than 28 bits.
  bool Quantity(size_t end, uint32_t& value) {
    const size_t start = at_;
    value = 0;
    for (int i = 0; i < kMaxQuantityBytes; ++i) {
      if (at_ >= end) return Fail(start, "the track ends inside a variable-length quantity");
      const uint8_t b = Byte();
      value = (value << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return Fail(start, "a variable-length quantity runs past four bytes");
  }
  std::string Text(size_t n) {
    std::string s(reinterpret_cast<const char*>(bytes_.data() + at_), n);
    at_ += n;
    return s;
  }
  // Compares the four bytes at the cursor, so callers make sure four bytes remain.
  bool Tag(const char* tag) const { return std::equal(tag, tag + 4, bytes_.begin() + static_cast<ptrdiff_t>(at_)); }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  std::string error_;
};

// Data bytes of a channel message with this status: 1 for program change and
// channel pressure, 2 for the rest.
int DataBytes(uint8_t status) {
  const uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

bool ReadTrack(Reader& r, size_t end, MidiTrack& track) {
  // running holds the last channel status read, and is 0 until the first channel message.
  uint8_t running = 0;
  int64_t tick = 0;
  while (r.At() < end) {
    uint32_t delta = 0;
    if (!r.Quantity(end, delta)) return false;
    tick += delta;
    // Set at every event, so endTick ends at the end-of-track event's tick, or at the last event's
    // tick if the chunk has none.
    track.endTick = tick;
    if (!r.Need(1, end, "an event")) return false;
    const size_t eventAt = r.At();
    uint8_t status = r.Byte();
    MidiEvent e;
    e.tick = tick;
    if (status < 0x80) {
      // Running status: the byte is the first data byte of a message that
      // repeats the last status.
      if (running == 0) return r.Fail(eventAt, "a data byte where an event's status belongs");
      // Steps back so that this byte is read again as data1.
      r.MoveTo(eventAt);
      status = running;
    }
    if (status < 0xF0) {
      running = status;
      const int n = DataBytes(status);
      if (!r.Need(static_cast<size_t>(n), end, "a channel message")) return false;
      e.status = status;
      e.data1 = r.Byte();
      if (n == 2) e.data2 = r.Byte();
      // OR-ing the two data bytes tests the high bit of both at once.
      if ((e.data1 | e.data2) & 0x80) return r.Fail(eventAt, "a channel message's data byte is 128 or more");
      track.events.push_back(std::move(e));
    } else if (status == 0xF0 || status == 0xF7) {
      uint32_t length = 0;
      // SysEx payloads are skipped and not kept.
      if (!r.Quantity(end, length) || !r.Need(length, end, "a SysEx message")) return false;
      r.Skip(length);
    } else if (status == 0xFF) {
      if (!r.Need(1, end, "a meta event")) return false;
      e.status = status;
      e.metaType = r.Byte();
      uint32_t length = 0;
      if (!r.Quantity(end, length) || !r.Need(length, end, "a meta event")) return false;
      e.data = r.Text(length);
      // End of track stops the track without storing the event. Any bytes after it in the chunk
      // are passed over by the caller's MoveTo(end).
      if (e.metaType == kMetaEndOfTrack) return true;
      if (e.metaType == kMetaTempo && (length != 3 || MicrosecondsPerQuarter(e) == 0))
        return r.Fail(eventAt, "a tempo event holds three bytes, not all zero");
      if (e.metaType == kMetaTimeSignature && length < 2)
        return r.Fail(eventAt, "a time signature holds at least two bytes");
      track.events.push_back(std::move(e));
    } else {
      return r.Fail(eventAt, "status byte " + std::to_string(status) + " belongs to no event a file holds");
    }
  }
  return true;
}

// Collects 7-bit groups lowest first, then writes them highest first, with the continuation bit on
// every group but the last. For example, 200 becomes 0x81 0x48.
void PutQuantity(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t groups[kMaxQuantityBytes + 1];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0 && n < kMaxQuantityBytes);
  while (n-- > 0) out.push_back(static_cast<uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

void PutBig(std::vector<uint8_t>& out, uint32_t value, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

bool ReadMidiFile(std::span<const uint8_t> bytes, MidiFile& file, std::string& error) {
  Reader r(bytes);
  file = MidiFile{};
  auto fail = [&](size_t at, const std::string& message) {
    r.Fail(at, message);
    error = r.Error();
    return false;
  };
  // The signature is checked before the length, so a short file that is not MIDI gets this message
  // rather than the cut-short one.
  if (bytes.size() < 4 || !r.Tag("MThd")) return fail(0, "not a standard MIDI file (it starts with no MThd header)");
  if (bytes.size() < 14)
    return fail(bytes.size(), "the file is cut short: it ends inside its header, which takes 14 bytes");
  r.Skip(4);
  const uint32_t headerSize = r.Big(4);
  // A header longer than 6 bytes is accepted, and its extra bytes are passed over by
  // MoveTo(headerEnd).
  if (headerSize < 6 || headerSize > r.Left()) return fail(4, "the header's length must be 6 to the file's end");
  const size_t headerEnd = r.At() + headerSize;
  file.format = static_cast<int>(r.Big(2));
  const int trackCount = static_cast<int>(r.Big(2));
  const uint32_t division = r.Big(2);
  if (file.format > 1)
    return fail(8, "format " + std::to_string(file.format) + " is not read: only types 0 and 1, one song each");
  if (file.format == 0 && trackCount != 1) return fail(10, "a type 0 file holds one track");
  if (division & 0x8000) return fail(12, "SMPTE time codes are not read: only ticks per quarter note");
  if (division == 0) return fail(12, "0 ticks per quarter note");
  file.ticksPerQuarter = static_cast<int>(division);
  r.MoveTo(headerEnd);

  // Counts only MTrk chunks, so skipped chunks of other kinds do not use up trackCount.
  while (static_cast<int>(file.tracks.size()) < trackCount) {
    const size_t chunkAt = r.At();
    if (r.Left() < 8)
      return fail(chunkAt, "the file ends after " + std::to_string(file.tracks.size()) + " of " +
                               std::to_string(trackCount) + " tracks");
    const bool isTrack = r.Tag("MTrk");
    r.Skip(4);
    const uint32_t length = r.Big(4);
    // end never passes the file's end, so every bound in ReadTrack lies inside the bytes.
    if (length > r.Left())
      return fail(chunkAt + 4,
                  "a chunk of " + std::to_string(length) + " bytes, but only " + std::to_string(r.Left()) + " follow");
    const size_t end = r.At() + length;
    // Chunks of other kinds are for other readers: the standard says skip them.
    if (isTrack) {
      file.tracks.emplace_back();
      if (!ReadTrack(r, end, file.tracks.back())) {
        error = r.Error();
        return false;
      }
    }
    r.MoveTo(end);
  }
  return true;
}

std::vector<uint8_t> WriteMidiFile(const MidiFile& file) {
  // The header length is fixed at 6 and the format at 1, followed by the track count and the
  // division.
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  PutBig(out, static_cast<uint32_t>(file.tracks.size()), 2);
  PutBig(out, static_cast<uint32_t>(file.ticksPerQuarter), 2);
  for (const MidiTrack& track : file.tracks) {
    std::vector<const MidiEvent*> events;
    for (const MidiEvent& e : track.events) events.push_back(&e);
    // The stable sort keeps events that share a tick in the order given, so an order the caller
    // set, such as the exporter's offs before ons, survives.
    std::stable_sort(events.begin(), events.end(), [](const auto* a, const auto* b) { return a->tick < b->tick; });
    std::vector<uint8_t> body;
    int64_t tick = 0;
    uint8_t running = 0;
    for (const MidiEvent* e : events) {
      PutQuantity(body, static_cast<uint32_t>(e->tick - tick));
      tick = e->tick;
      if (e->status == 0xFF) {
        // A meta event clears running status, so the next channel message writes its status byte
        // again.
        running = 0;
        body.push_back(0xFF);
        body.push_back(e->metaType);
        PutQuantity(body, static_cast<uint32_t>(e->data.size()));
        body.insert(body.end(), e->data.begin(), e->data.end());
        continue;
      }
      if (e->status != running) body.push_back(e->status);
      running = e->status;
      body.push_back(e->data1);
      if (DataBytes(e->status) == 2) body.push_back(e->data2);
    }
    // The final delta runs to endTick, or is 0 when the last event lies past it.
    PutQuantity(body, static_cast<uint32_t>(std::max<int64_t>(track.endTick - tick, 0)));
    body.insert(body.end(), {0xFF, kMetaEndOfTrack, 0});
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    PutBig(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

MidiEvent TempoEvent(int64_t tick, uint32_t microsecondsPerQuarter) {
  MidiEvent e;
  e.tick = tick;
  e.status = 0xFF;
  e.metaType = kMetaTempo;
  // Three bytes, most significant first: the form MicrosecondsPerQuarter reads back.
  for (int shift : {16, 8, 0}) e.data.push_back(static_cast<char>((microsecondsPerQuarter >> shift) & 0xFF));
  return e;
}

MidiEvent MetaEvent(int64_t tick, uint8_t type, const std::string& payload) {
  MidiEvent e;
  e.tick = tick;
  e.status = 0xFF;
  e.metaType = type;
  e.data = payload;
  return e;
}

uint32_t MicrosecondsPerQuarter(const MidiEvent& tempo) {
  uint32_t v = 0;
  // Reads up to three bytes, most significant first. Fewer bytes give a smaller value, and no
  // bytes give 0.
  for (size_t i = 0; i < 3 && i < tempo.data.size(); ++i) v = (v << 8) | static_cast<uint8_t>(tempo.data[i]);
  return v;
}

}  // namespace zeb::midi
