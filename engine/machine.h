// Machine: the interface every sound source and effect of a song implements.
//
// A machine applies one pattern row per tick (ApplyRow) and renders or
// transforms a block of interleaved stereo float frames (ProcessBlock). Only
// these two operations are virtual; they are called once per tick and once
// per block, never per sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeb {

// A pattern copied out of the module: R rows stored row-major with a fixed
// stride, the transpose of the module's column-major layout.
struct RowTable {
  std::vector<uint8_t> bytes;
  int stride = 0;

  // Column c of row r comes from pattern[c x rowCount + r] for c < columns.
  static RowTable FromColumns(const uint8_t* pattern, int32_t rowCount, int columns, int stride) {
    RowTable table;
    table.stride = stride;
    table.bytes.assign(static_cast<size_t>(rowCount) * stride, 0);
    for (int c = 0; c < columns; ++c)
      for (int32_t r = 0; r < rowCount; ++r)
        table.bytes[static_cast<size_t>(r) * stride + c] = pattern[static_cast<size_t>(c) * rowCount + r];
    return table;
  }

  const uint8_t* Row(int32_t r) const { return bytes.data() + static_cast<size_t>(r) * stride; }
};

class Machine {
 public:
  virtual ~Machine() = default;

  // Applies the next pattern row; does nothing once the rows are used up.
  virtual void ApplyRow() = 0;

  // buffer: 2 x frames interleaved floats, holding on entry the sum routed into
  // the machine during this mixer call. Generators write over it, effects
  // transform it in place. Returns true when the buffer is to be routed on.
  virtual bool ProcessBlock(float* buffer, int frames) = 0;

  int32_t rowCursor = 0;  // index of the next row to take
  int32_t rowCount = 0;   // rows R of the pattern

 protected:
  Machine() = default;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The row ApplyRow applies next, taking it; null once the rows are used
  // up, when ApplyRow does nothing at all.
  const uint8_t* TakeRow(const RowTable& table) {
    if (rowCursor >= rowCount) return nullptr;
    return table.Row(rowCursor++);
  }
};

// Copies every byte of row that is not 255 (no change) into parameters.
// Returns a bit mask of the columns that were stored.
inline uint32_t StoreParameterBytes(const uint8_t* row, uint8_t* parameters, int count) {
  uint32_t stored = 0;
  for (int c = 0; c < count; ++c) {
    if (row[c] != 255) {
      parameters[c] = row[c];
      stored |= 1u << c;
    }
  }
  return stored;
}

}  // namespace zeb
