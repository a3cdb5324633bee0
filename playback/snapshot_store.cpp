/*
 * Holds engine snapshots in a multimap keyed by song tick, each with the module bytes it came
 * from, under a mutex. Lookups and Retain accept a snapshot of other bytes only up to the tick
 * FirstDifferingTick reports for the two modules; that tick is cached per entry module while one
 * module is being asked for. Put adds an entry, then drops all but the newest recent bars and,
 * over budget, thins the sparse ones.
 */
#include "playback/snapshot_store.h"

#include <algorithm>

namespace zeb {

bool SnapshotStore::Serves(const Entry& entry, const ModuleBytes& module) {
  if (entry.module == module) return true;
  if (askedFor_ != module) {
    askedFor_ = module;
    differences_.clear();
  }
  auto found = differences_.find(entry.module.get());
  if (found == differences_.end())
    found = differences_.emplace(entry.module.get(), FirstDifferingTick(*entry.module, *module)).first;
  // If the two modules first differ at tick 300, a snapshot at tick 300 still serves and one at
  // tick 301 does not.
  return entry.snapshot->songPosition <= found->second;
}

void SnapshotStore::Put(Kind kind, const ModuleBytes& module, std::shared_ptr<const EngineSnapshot> snapshot,
                        int32_t bar) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t tick = snapshot->songPosition;
  bytes_ += snapshot->bytes;
  // puts_ numbers entries in arrival order, which Evict sorts on to find the newest recent bars.
  entries_.emplace(tick, Entry{kind, module, std::move(snapshot), bar, puts_++});
  Evict();
}

void SnapshotStore::Retain(const ModuleBytes& module) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (Serves(it->second, module)) {
      ++it;
      continue;
    }
    bytes_ -= it->second.snapshot->bytes;
    it = entries_.erase(it);
  }
  differences_.clear();
  askedFor_.reset();
}

void SnapshotStore::Evict() {
  // Only the newest recent bars are kept.
  std::vector<std::multimap<int64_t, Entry>::iterator> recent;
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->second.kind == Kind::kRecentBar) recent.push_back(it);
  std::sort(recent.begin(), recent.end(), [](auto a, auto b) { return a->second.order > b->second.order; });
  for (size_t i = kRecentBars; i < recent.size(); ++i) {
    bytes_ -= recent[i]->second.snapshot->bytes;
    entries_.erase(recent[i]);
  }
  // Over the budget, the sparse ones thin out: every other one goes.
  while (bytes_ > budget_) {
    // Going from 1 to 2 keeps sparse bars 1, 3 and 5 and drops 2 and 4; going from 2 to 4 then
    // keeps 1, 5 and 9.
    sparseBars_ *= 2;
    bool dropped = false;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.kind == Kind::kSparse && (it->second.bar - 1) % sparseBars_ != 0) {
        bytes_ -= it->second.snapshot->bytes;
        it = entries_.erase(it);
        dropped = true;
      } else {
        ++it;
      }
    }
    if (!dropped && sparseBars_ > (1 << 20)) break;  // only what must stay is left
  }
  differences_.clear();
  askedFor_.reset();
}

std::shared_ptr<const EngineSnapshot> SnapshotStore::Latest(const ModuleBytes& module, int64_t tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  // upper_bound gives the first entry past tick, so stepping back finds the newest entry at or
  // before tick that serves.
  for (auto it = entries_.upper_bound(tick); it != entries_.begin();) {
    --it;
    if (Serves(it->second, module)) return it->second.snapshot;
  }
  return nullptr;
}

std::shared_ptr<const EngineSnapshot> SnapshotStore::Exact(const ModuleBytes& module, int64_t tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Several snapshots may share a tick; the first of them that serves is returned.
  const auto [first, last] = entries_.equal_range(tick);
  for (auto it = first; it != last; ++it)
    if (Serves(it->second, module)) return it->second.snapshot;
  return nullptr;
}

int SnapshotStore::SparseBars() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sparseBars_;
}

uint64_t SnapshotStore::Bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

size_t SnapshotStore::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace zeb
