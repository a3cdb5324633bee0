#include "machines/synth/synth_machine.h"

#include <algorithm>
#include <cstring>

namespace zeb {

SynthMachine::SynthMachine(int32_t rowCountIn, const uint8_t* pattern, int tracks, DspContext& dsp) {
  rowCount = rowCountIn;
  // Validation rejects more than 10 tracks; they would not fit the row stride.
  trackCount = std::clamp(tracks, 0, 10);
  rows = RowTable::FromColumns(pattern, rowCount, kParameterCount + trackCount, kRowStride);
  voices.reserve(2 * static_cast<size_t>(trackCount));
  for (int v = 0; v < 2 * trackCount; ++v) voices.emplace_back(*this, dsp.random);
}

void SynthMachine::ApplyRow() {
  if (rowCursor >= rowCount) return;
  const uint8_t* row = rows.Row(rowCursor++);
  StoreParameterBytes(row, parameters, kParameterCount);
  for (int t = 0; t < trackCount; ++t) {
    if (row[kNotes + t] != 0) notes[t] = row[kNotes + t];
    voices[2 * t].LoadParameters();
    voices[2 * t + 1].LoadParameters();
  }
  DispatchNotes();
}

void SynthMachine::DispatchNotes() {
  for (int t = 0; t < trackCount; ++t) {
    const uint8_t n = notes[t];
    SynthVoice& a = voices[2 * t];
    SynthVoice& b = voices[2 * t + 1];
    if (n == 0) continue;
    if (n == 255) {
      // The slot keeps the note-off; offering it again changes nothing.
      if (!a.IsIdle()) a.PlayNote(255);
      if (!b.IsIdle()) b.PlayNote(255);
      continue;
    }
    if (parameters[kGlide] != 0) {
      // Glide: the note goes to the voice that sounds, which glides to it.
      if (a.IsIdle() && b.IsIdle()) a.PlayNote(n);
      else if (!a.IsIdle()) a.PlayNote(n);
      else b.PlayNote(n);
    } else if (a.IsIdle() && b.IsIdle()) {
      a.PlayNote(n);
    } else if (!a.IsIdle()) {
      a.PlayNote(255);
      b.PlayNote(n);
    } else {
      a.PlayNote(n);
      b.PlayNote(255);
    }
    notes[t] = 0;
  }
}

bool SynthMachine::ProcessBlock(float* buffer, int frames, float amplitude) {
  std::memset(buffer, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
  for (SynthVoice& voice : voices) voice.Render(buffer, frames, amplitude);
  return trackCount >= 1;
}

}  // namespace zeb
