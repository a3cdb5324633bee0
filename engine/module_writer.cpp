/*
 * Serialises a ModuleDesign into module bytes. The header comes first: magic, tempo, song length,
 * machine count, type bytes, processing order and three-byte connection records. A section follows
 * for each machine whose type has one, holding its pattern column-major. DeriveProcessingOrder
 * supplies the order when the design gives none. Any count that cannot fit its field throws
 * ModuleWriteError.
 */
#include "engine/module_writer.h"

#include <string>

#include "engine/machine_kind.h"
#include "engine/module_format.h"

namespace zeb {

namespace {

void PutColumns(std::vector<uint8_t>& out, const std::vector<Row>& rows, int columns, size_t machine) {
  // Every row is checked before this section's bytes are written; a throw discards the whole
  // output.
  for (const Row& row : rows)
    if (static_cast<int>(row.size()) != columns)
      throw ModuleWriteError("machine " + std::to_string(machine) + ": a row has " + std::to_string(row.size()) +
                             " bytes, the section has " + std::to_string(columns) + " columns");
  // Column-major: two rows of three columns are written as r0c0 r1c0 r0c1 r1c1 r0c2 r1c2.
  for (int c = 0; c < columns; ++c)
    for (const Row& row : rows) out.push_back(row[c]);
}

}  // namespace

std::vector<uint8_t> DeriveProcessingOrder(const ModuleDesign& design) {
  const size_t n = design.machines.size();
  std::vector<int> pending(n, 0);
  for (const ConnectionDesign& c : design.connections)
    if (c.source != 0 && c.source < n && c.destination < n && c.source != c.destination) ++pending[c.destination];
  std::vector<uint8_t> order;
  std::vector<bool> placed(n, false);
  // Repeatedly take the lowest-index machine whose sources are all placed.
  while (order.size() + 1 < n) {
    size_t next = n;
    // The lowest ready index goes first: with 3 -> 1 and machine 2 free, the order is 2, 3, 1, 0.
    for (size_t i = 1; i < n && next == n; ++i)
      if (!placed[i] && pending[i] == 0) next = i;
    // No machine is ready while some remain, so the rest wait on one another in a cycle.
    if (next == n) throw ModuleWriteError("the connections form a cycle; give the processing order explicitly");
    placed[next] = true;
    order.push_back(static_cast<uint8_t>(next));
    for (const ConnectionDesign& c : design.connections)
      if (c.source == next && c.destination < n && c.destination != next) --pending[c.destination];
  }
  if (n > 0) order.push_back(0);
  return order;
}

std::vector<uint8_t> WriteModule(const ModuleDesign& design) {
  const size_t n = design.machines.size();
  if (n > 255) throw ModuleWriteError("a module holds at most 255 machines");
  if (design.connections.size() > 255) throw ModuleWriteError("a module holds at most 255 connections");
  const std::vector<uint8_t> order =
      design.processingOrder.empty() ? DeriveProcessingOrder(design) : design.processingOrder;
  // Only the length of a given order is checked here, not its contents.
  if (order.size() != n) throw ModuleWriteError("the processing order must name one entry per machine");

  std::vector<uint8_t> out(design.magic.begin(), design.magic.end());
  out.push_back(design.beatsPerMinute);
  out.push_back(design.ticksPerBeat);
  AppendU32(out, static_cast<uint32_t>(design.songLength));
  out.push_back(static_cast<uint8_t>(n));
  for (const MachineDesign& m : design.machines) out.push_back(m.type);
  out.insert(out.end(), order.begin(), order.end());
  out.push_back(static_cast<uint8_t>(design.connections.size()));
  for (const ConnectionDesign& c : design.connections) {
    out.push_back(c.source);
    out.push_back(c.destination);
    out.push_back(c.gain);
  }
  for (size_t i = 0; i < n; ++i) {
    const MachineDesign& m = design.machines[i];
    if (!HasSection(m.type)) continue;
    if (m.rows.size() > 65535) throw ModuleWriteError("machine " + std::to_string(i) + ": more than 65,535 rows");
    // The master's section holds only its row count and kMasterColumns columns, with no window or
    // track count.
    if (m.type == kMaster) {
      AppendU16(out, static_cast<uint16_t>(m.rows.size()));
      PutColumns(out, m.rows, kMasterColumns, i);
      continue;
    }
    AppendU16(out, m.firstActiveTick);
    AppendU16(out, m.lastActiveTick);
    AppendU16(out, static_cast<uint16_t>(m.rows.size()));
    out.push_back(m.trackCount);
    const MachineKind& kind = *FindMachineKind(m.type);
    if (kind.block) {
      // An empty design block takes the kind's empty block.
      const std::span<const uint8_t> block = m.block.empty() ? kind.block->empty : std::span<const uint8_t>(m.block);
      out.insert(out.end(), block.begin(), block.end());
    } else if (!m.block.empty()) {
      throw ModuleWriteError("machine " + std::to_string(i) + ": a " + kind.name + " has no block of its own");
    }
    PutColumns(out, m.rows, ColumnCount(m.type, m.trackCount), i);
  }
  return out;
}

MachineDesign MasterDesign(uint8_t volume, uint8_t ticksPerBeat, uint8_t beatsPerMinute) {
  MachineDesign master;
  master.type = kMaster;
  // The row's bytes are in the master's column order: volume, ticks per beat, beats per minute.
  master.rows = {{volume, ticksPerBeat, beatsPerMinute}};
  return master;
}

}  // namespace zeb
