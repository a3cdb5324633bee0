// A machine kind whose sound is not built yet: it keeps its row table and
// applies its rows like any machine, a generator writes silence and an effect
// passes its input through, so a song keeps its full length and routing.
#pragma once

#include <cstring>
#include <vector>

#include "engine/machine.h"

namespace zeb {

class PlaceholderMachine : public Machine {
 public:
  PlaceholderMachine(int32_t rows, const uint8_t* pattern, int columns, bool generator)
      : rowTable_(RowTable::FromColumns(pattern, rows, columns, columns)),
        parameters_(static_cast<size_t>(columns), 0),
        generator_(generator) {
    rowCount = rows;
  }

  void ApplyRow() override {
    if (rowCursor >= rowCount) return;
    StoreParameterBytes(rowTable_.Row(rowCursor++), parameters_.data(), static_cast<int>(parameters_.size()));
  }

  bool ProcessBlock(float* buffer, int frames, float) override {
    if (generator_) std::memset(buffer, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
    return true;
  }

 private:
  RowTable rowTable_;
  std::vector<uint8_t> parameters_;
  bool generator_;
};

}  // namespace zeb
