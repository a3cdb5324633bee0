// Machine: the interface every sound source and effect of a song implements.
//
// A machine applies one pattern row per tick (ApplyRow) and renders or
// transforms a block of interleaved stereo float frames (ProcessBlock). Only
// these two operations are virtual; they are called once per tick and once
// per block, never per sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeb {

// A pattern copied out of the module: R rows stored row-major with a fixed
// stride, the transpose of the module's column-major layout. Never changed
// once built, so copies (a machine's saved state) share the bytes.
struct RowTable {
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  int stride = 0;

  // Column c of row r comes from pattern[c x rowCount + r] for c < columns.
  static RowTable FromColumns(const uint8_t* pattern, int32_t rowCount, int columns, int stride) {
    auto rows = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(rowCount) * stride, 0);
    for (int c = 0; c < columns; ++c)
      for (int32_t r = 0; r < rowCount; ++r)
        (*rows)[static_cast<size_t>(r) * stride + c] = pattern[static_cast<size_t>(c) * rowCount + r];
    return {std::move(rows), stride};
  }

  const uint8_t* Row(int32_t r) const { return bytes->data() + static_cast<size_t>(r) * stride; }
};

// What a machine saves of itself for a player that resumes a song in the
// middle: everything that carries from one tick to the next, but not its
// rows or its tables.
struct MachineState {
  virtual ~MachineState() = default;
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

  // The machine's state at a tick boundary, and the state of such a save
  // taken over by a machine of the same kind made from the same section
  // layout. A restored machine keeps its own rows (a new version of the
  // song may have changed them after the tick), its tables and its ties to
  // its engine; it then renders on exactly as the saved one would have.
  virtual std::unique_ptr<MachineState> SaveState() const = 0;
  virtual void RestoreState(const MachineState& saved) = 0;
  // SaveState into a slot that may hold an earlier save, whose memory a kind
  // may reuse (a player keeps taking snapshots, and fresh memory costs a page
  // fault per page).
  virtual void SaveStateInto(std::unique_ptr<MachineState>& slot) const { slot = SaveState(); }

  int32_t rowCursor = 0;  // index of the next row to take
  int32_t rowCount = 0;   // rows R of the pattern

 protected:
  Machine() = default;
  // For saved states: a kind whose state is all its members copies itself.
  Machine(const Machine&) = default;
  Machine& operator=(const Machine&) = default;

  // The row ApplyRow applies next, taking it; null once the rows are used
  // up, when ApplyRow does nothing at all.
  const uint8_t* TakeRow(const RowTable& table) {
    if (rowCursor >= rowCount) return nullptr;
    return table.Row(rowCursor++);
  }
};

// The saved state of a kind whose state is all its members (the effects): a
// copy of the machine, lines and all, sharing its rows.
template <class M>
struct CopiedState final : MachineState {
  explicit CopiedState(const M& m) : machine(m) {}
  M machine;
};

template <class M>
std::unique_ptr<MachineState> SaveCopy(const M& machine) {
  return std::make_unique<CopiedState<M>>(machine);
}

template <class M>
void SaveCopyInto(const M& machine, std::unique_ptr<MachineState>& slot) {
  if (auto* copied = dynamic_cast<CopiedState<M>*>(slot.get())) copied->machine = machine;
  else slot = SaveCopy(machine);
}

// Takes over a copy's state but keeps the machine's own rows (its member
// `rows`) and their count.
template <class M>
void RestoreCopy(M& machine, const MachineState& saved, RowTable M::*rows) {
  RowTable own = machine.*rows;
  const int32_t count = machine.rowCount;
  machine = static_cast<const CopiedState<M>&>(saved).machine;
  machine.*rows = std::move(own);
  machine.rowCount = count;
}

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
