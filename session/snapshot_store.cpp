/*
 * Keeps engine snapshots in a multimap by tick, behind one mutex. A cache of first differing ticks
 * decides which snapshots serve a later version of the song. Put adds a snapshot and evicts;
 * Latest and Exact look snapshots up; Retain drops those that no longer serve. A recent-bar
 * snapshot dropped by eviction is kept as spare memory, which TakeSpare hands out after any spares
 * made ahead.
 */
#include "session/snapshot_store.h"

#include <algorithm>

namespace zeb {

bool SnapshotStore::Serves(const Entry& entry, const ModuleBytes& module) {
  // The same module object always serves. For any other module, the first tick at which it differs
  // from the entry's module is computed once and cached. The cache is rebuilt whenever a different
  // module is asked about.
  if (entry.module == module) return true;
  if (askedFor_ != module) {
    askedFor_ = module;
    differences_.clear();
  }
  auto found = differences_.find(entry.module.get());
  if (found == differences_.end())
    found = differences_.emplace(entry.module.get(), FirstDifferingTick(*entry.module, *module)).first;
  // A snapshot serves when its tick is no later than the first tick at which the two versions
  // differ.
  return entry.snapshot->songPosition <= found->second;
}

void SnapshotStore::Put(Kind kind, const ModuleBytes& module, std::shared_ptr<const EngineSnapshot> snapshot,
                        int32_t bar) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t tick = snapshot->songPosition;
  bytes_ += snapshot->bytes;
  // Several entries may share a tick. `order`, taken from puts_, tells which came later, and
  // recent-bar eviction uses it.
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

void SnapshotStore::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  bytes_ = 0;
  sparseBars_ = 8;
  differences_.clear();
  askedFor_.reset();
}

void SnapshotStore::Evict() {
  // Only the newest recent bars are kept.
  std::vector<std::multimap<int64_t, Entry>::iterator> recent;
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->second.kind == Kind::kRecentBar) recent.push_back(it);
  // Sorted newest first, so those past the first kRecentBars go. The first to go becomes spare_
  // for TakeSpare when no spare is held.
  std::sort(recent.begin(), recent.end(), [](auto a, auto b) { return a->second.order > b->second.order; });
  for (size_t i = kRecentBars; i < recent.size(); ++i) {
    bytes_ -= recent[i]->second.snapshot->bytes;
    if (spare_ == nullptr) spare_ = std::move(recent[i]->second.snapshot);
    entries_.erase(recent[i]);
  }
  // Over the budget, the sparse ones thin out: every other one goes.
  while (bytes_ > budget_) {
    // Each pass doubles the spacing and then drops the sparse entries that fall off it; at 16,
    // bars 1, 17 and 33 stay. Region starts and recent bars are never dropped here, so the loop
    // stops once nothing more can go.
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
  // differences_ is keyed by module addresses. Once entries go, a freed address could be taken by
  // another module, so the cache goes too.
  differences_.clear();
  askedFor_.reset();
}

EngineSnapshot SnapshotStore::TakeSpare() {
  std::shared_ptr<const EngineSnapshot> spare;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Spares made ahead come first. Otherwise spare_ is taken out whether or not it can be used,
    // so a later eviction may fill it again.
    if (!spares_.empty()) {
      EngineSnapshot made = std::move(spares_.back());
      spares_.pop_back();
      return made;
    }
    spare = std::move(spare_);
  }
  // Out of the store and held by no one else (a preparer resuming from it
  // holds a reference too): its memory is free to take.
  if (!spare || spare.use_count() != 1) return {};
  return std::move(const_cast<EngineSnapshot&>(*spare));
}

bool SnapshotStore::WantsSpare() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // From the first snapshot on: a short song or a single pass takes few,
  // and the start, when the first sample is due, is left alone.
  return puts_ > 0 && spares_.size() < kSpares;
}

void SnapshotStore::AddSpare(EngineSnapshot spare) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (spares_.size() < kSpares) spares_.push_back(std::move(spare));
}

std::shared_ptr<const EngineSnapshot> SnapshotStore::Latest(const ModuleBytes& module, int64_t tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  // upper_bound gives the first entry after `tick`. Walking back from there reaches the latest
  // entry at or before `tick` first, and skips those that do not serve.
  for (auto it = entries_.upper_bound(tick); it != entries_.begin();) {
    --it;
    if (Serves(it->second, module)) return it->second.snapshot;
  }
  return nullptr;
}

std::shared_ptr<const EngineSnapshot> SnapshotStore::Exact(const ModuleBytes& module, int64_t tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only entries at exactly `tick` count.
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
