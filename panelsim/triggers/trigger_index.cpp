#include "panelsim/triggers/trigger_index.h"

#include <algorithm>

namespace panelsim::triggers {

TriggerIndex::TriggerIndex(std::vector<WatchedBytes> watched) {
  for (const WatchedBytes& w : watched) {
    if (w.area >= areas_.size()) areas_.resize(w.area + 1);
    areas_[w.area].by_begin.push_back(w);
  }
  for (AreaIndex& index : areas_) {
    std::stable_sort(index.by_begin.begin(), index.by_begin.end(),
                     [](const WatchedBytes& a, const WatchedBytes& b) { return a.begin < b.begin; });
    if (index.by_begin.empty()) continue;
    index.max_end.assign(4 * index.by_begin.size(), 0);
    build(index, 1, 0, index.by_begin.size());
  }
}

void TriggerIndex::build(AreaIndex& index, size_t node, size_t low, size_t high) {
  if (high - low == 1) {
    index.max_end[node] = index.by_begin[low].end;
    return;
  }
  const size_t middle = low + (high - low) / 2;
  build(index, 2 * node, low, middle);
  build(index, 2 * node + 1, middle, high);
  index.max_end[node] = std::max(index.max_end[2 * node], index.max_end[2 * node + 1]);
}

// Ranges [low, high) of by_begin, of which only those below `limit` begin before the write's end.
void TriggerIndex::visit(const AreaIndex& index, size_t node, size_t low, size_t high, size_t limit,
                         size_t begin, std::vector<size_t>& found) const {
  if (low >= limit || index.max_end[node] <= begin) return;
  if (high - low == 1) {
    found.push_back(index.by_begin[low].trigger);
    return;
  }
  const size_t middle = low + (high - low) / 2;
  visit(index, 2 * node, low, middle, limit, begin, found);
  visit(index, 2 * node + 1, middle, high, limit, begin, found);
}

void TriggerIndex::find(size_t area, size_t begin, size_t end, std::vector<size_t>& found) const {
  if (area >= areas_.size() || begin >= end) return;
  const AreaIndex& index = areas_[area];
  if (index.by_begin.empty()) return;
  const auto limit = std::lower_bound(index.by_begin.begin(), index.by_begin.end(), end,
                                      [](const WatchedBytes& w, size_t value) { return w.begin < value; });
  visit(index, 1, 0, index.by_begin.size(), static_cast<size_t>(limit - index.by_begin.begin()), begin, found);
}

}  // namespace panelsim::triggers
