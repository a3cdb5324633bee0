// The master is no machine, but its track has columns like a pattern's:
// volume and tempo, 255 meaning no change.
#include "engine/machine_kind.h"
#include "engine/module_format.h"

namespace zeb {

namespace {

constexpr ColumnInfo kColumns[kMasterColumns] = {
    {.name = "volume", .meaning = "master volume: output = volume x sample x 127 (254 at the start)"},
    {.name = "ticksPerBeat", .meaning = "ticks per beat (0 is refused)"},
    {.name = "beatsPerMinute", .meaning = "beats per minute (0 is refused)"},
};

}  // namespace

constinit const MachineKind kMasterKind = {
    .type = kMaster,
    .name = "master",
    .summary = "machine 0: what is routed into it is the song's output; its track sets volume and tempo",
    .columns = kColumns,
    .trackColumns = {},
    .create = nullptr,
    .footprint = nullptr,
    .warn = nullptr,
};

}  // namespace zeb
