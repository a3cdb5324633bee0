// Parameter columns of the effect machines: each kind names its parameter
// bytes as fields and lists them, in column order, as a table of member
// pointers, so that a row is applied column by column into named fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/machine.h"

namespace zeb {

// Stores every byte of row that is not 255 (no change) into the field its
// column names. Returns a bit mask of the columns that were stored.
template <class Kind, size_t Columns>
uint32_t StoreColumns(const uint8_t* row, Kind& kind, uint8_t Kind::*const (&fields)[Columns]) {
  uint32_t stored = 0;
  for (size_t c = 0; c < Columns; ++c) {
    if (row[c] != 255) {
      kind.*fields[c] = row[c];
      stored |= 1u << c;
    }
  }
  return stored;
}

}  // namespace zeb
