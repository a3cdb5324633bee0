// SnapshotStore: the engine states a live player keeps, so that a loop's
// next pass, a seek or a new version of the song starts from a nearby tick
// instead of from the song's start. A snapshot taken while one version
// played serves every later version whose rows agree up to its tick.
//
// Three kinds, within a memory budget: the region's start (kept while it is
// valid), the last few bar starts (for seeks back), and sparse ones at
// section starts and every few bars, their spacing doubling whenever the
// budget would be passed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/engine_snapshot.h"

namespace zeb {

using ModuleBytes = std::shared_ptr<const std::vector<uint8_t>>;

class SnapshotStore {
 public:
  enum class Kind { kRegionStart, kRecentBar, kSparse };
  static constexpr int kRecentBars = 4;

  explicit SnapshotStore(uint64_t budget) : budget_(budget) {}

  // Keeps a snapshot taken of `module`'s engine at snapshot.songPosition,
  // which is the start of `bar` (counting from 1).
  void Put(Kind kind, const ModuleBytes& module, std::shared_ptr<const EngineSnapshot> snapshot, int32_t bar);
  // Memory for the next snapshot, so that taking one on the render thread
  // costs a copy and no page faults: a spare made ahead (AddSpare), or the
  // last recent bar that went if no one holds it; empty when there is none.
  EngineSnapshot TakeSpare();
  // Spares are made off the render thread, up to kSpares.
  static constexpr size_t kSpares = 2;
  bool WantsSpare() const;
  void AddSpare(EngineSnapshot spare);
  // A new version plays: what cannot serve it goes.
  void Retain(const ModuleBytes& module);
  // Every snapshot goes (the spares stay).
  void Clear();
  // The latest snapshot at or before `tick` that an engine of `module` may
  // take over, or null.
  std::shared_ptr<const EngineSnapshot> Latest(const ModuleBytes& module, int64_t tick);
  // Whether one at exactly `tick` serves `module` already.
  bool Has(const ModuleBytes& module, int64_t tick) { return Exact(module, tick) != nullptr; }
  std::shared_ptr<const EngineSnapshot> Exact(const ModuleBytes& module, int64_t tick);

  // The spacing of the sparse snapshots in bars, and what all hold.
  int SparseBars() const;
  uint64_t Bytes() const;
  size_t Count() const;

 private:
  struct Entry {
    Kind kind;
    ModuleBytes module;
    std::shared_ptr<const EngineSnapshot> snapshot;
    int32_t bar;
    uint64_t order;  // when it was put
  };
  bool Serves(const Entry& entry, const ModuleBytes& module);
  void Evict();

  mutable std::mutex mutex_;
  std::multimap<int64_t, Entry> entries_;  // by tick
  // For the module last asked about: the first tick at which it and the
  // module of each entry differ.
  ModuleBytes askedFor_;
  std::map<const void*, int64_t> differences_;
  uint64_t budget_;
  uint64_t bytes_ = 0;
  uint64_t puts_ = 0;
  int sparseBars_ = 8;
  std::shared_ptr<const EngineSnapshot> spare_;
  std::vector<EngineSnapshot> spares_;
};

}  // namespace zeb
