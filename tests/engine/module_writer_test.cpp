/*
 * Tests the module writer: the exact bytes it emits for a master and a delay, its refusal of
 * pattern rows of the wrong width, and the processing order it derives from the connections.
 */
#include "engine/module_writer.h"

#include <gtest/gtest.h>

#include "engine/module_format.h"
#include "machines/effects/delay.h"
#include "machines/effects/distortion.h"
#include "machines/effects/reverb.h"
#include "machines/synth/synth_machine.h"
#include "tests/fixtures.h"

namespace zeb {
namespace module_writer_test {

TEST(ModuleWriter, WritesHeaderConnectionsAndColumnMajorSections) {
  ModuleDesign design = test::MinimalDesign(2);
  MachineDesign delay;
  delay.type = kDelay;
  delay.firstActiveTick = 3;
  delay.lastActiveTick = 0x1234;
  delay.rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}};
  design.machines.push_back(delay);
  design.connections = {{1, 0, 68}};
  const std::vector<uint8_t> m = WriteModule(design);

  // Magic, beats per minute 170 and ticks per beat 4 from the minimal design, song length 2 as
  // four little-endian bytes, machine count 2, type codes 0 and 5, processing order 1 then 0, and
  // one connection from 1 to 0 at gain 68.
  const std::vector<uint8_t> head = {'Z', 'E', 'Q', 0, 170, 4, 2, 0, 0, 0, 2, 0, 5, 1, 0, 1, 1, 0, 68};
  ASSERT_GE(m.size(), head.size());
  EXPECT_EQ(std::vector<uint8_t>(m.begin(), m.begin() + head.size()), head);
  // Master: R = 1 and its three columns.
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 19, m.begin() + 24), (std::vector<uint8_t>{1, 0, 255, 4, 170}));
  // Delay head, then the pattern column by column.
  const std::vector<uint8_t> section = {3,  0, 0x34, 0x12, 2,  0, 0,  1, 11, 2, 12, 3,  13, 4,
                                        14, 5, 15,   6,    16, 7, 17, 8, 18, 9, 19, 10, 20};
  // Head: first tick 3 and last tick 0x1234 as little-endian pairs, row count 2 and track count 0.
  // Then each of the ten columns gives its row-0 byte followed by its row-1 byte.
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 24, m.end()), section);
}

TEST(ModuleWriter, RejectsRowsOfTheWrongWidth) {
  ModuleDesign design = test::MinimalDesign();
  MachineDesign synth;
  synth.type = kSynth;
  synth.trackCount = 2;
  synth.rows = {Row(30, 0)};  // a two-track synth has 31 columns
  design.machines.push_back(synth);
  EXPECT_THROW(WriteModule(design), ModuleWriteError);
}

TEST(ModuleWriter, DerivesAnOrderWithSourcesFirstAndMasterLast) {
  ModuleDesign design = test::MinimalDesign();
  for (uint8_t type : {kReverb, kDistortion, kSynth}) {
    MachineDesign m;
    m.type = type;
    m.trackCount = type == kSynth ? 1 : 0;
    design.machines.push_back(m);
  }
  design.connections = {{3, 2, 255}, {2, 1, 255}, {1, 0, 255}};
  EXPECT_EQ(DeriveProcessingOrder(design), (std::vector<uint8_t>{3, 2, 1, 0}));
  // The chain 3, 2, 1, 0 allows only one order with every source before its destination, and the
  // edge from 1 back to 3 closes a cycle.
  design.connections.push_back({1, 3, 255});
  EXPECT_THROW(DeriveProcessingOrder(design), ModuleWriteError);
}

}  // namespace module_writer_test
}  // namespace zeb
