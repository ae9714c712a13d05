/*
 * Finds the triggers whose watched bytes overlap a write. The constructor files each range in its
 * area's tree of all ranges, and also in either the buckets or the wide tree, depending on its
 * length. find then takes one of two paths: a short write checks its buckets and the wide tree, a
 * long one only the tree of all ranges. Nothing changes after construction.
 */
#include "panelsim/triggers/trigger_index.h"

#include <algorithm>

namespace panelsim::triggers {
namespace {

// A range or a write this short touches at most two buckets.
constexpr size_t kNarrowBytes = TriggerIndex::kBucketBytes;
// A write of up to this many buckets looks them up; a longer one searches the tree of all ranges.
constexpr size_t kBucketsLookedUp = 4;

}  // namespace

TriggerIndex::TriggerIndex(const std::vector<WatchedBytes>& watched) {
  std::vector<std::vector<WatchedBytes>> wide;
  std::vector<std::vector<WatchedBytes>> all;
  for (const WatchedBytes& w : watched) {
    // The three vectors grow together and share the area as index; areas skipped over keep empty
    // entries.
    if (w.area >= areas_.size()) {
      areas_.resize(w.area + 1);
      wide.resize(w.area + 1);
      all.resize(w.area + 1);
    }
    all[w.area].push_back(w);
    if (w.end - w.begin > kNarrowBytes) {
      wide[w.area].push_back(w);
      continue;
    }
    // Ranges must not be empty, as end - 1 is their last byte. Bytes 60-69 go into buckets 0 and
    // 1.
    for (size_t bucket = w.begin / kBucketBytes; bucket <= (w.end - 1) / kBucketBytes; ++bucket) {
      areas_[w.area].buckets[bucket].push_back(w);
    }
  }
  for (size_t a = 0; a < areas_.size(); ++a) {
    areas_[a].wide.build(std::move(wide[a]));
    areas_[a].all.build(std::move(all[a]));
  }
}

void TriggerIndex::find(size_t area, size_t begin, size_t end, std::vector<size_t>& found) const {
  if (area >= areas_.size() || begin >= end) return;
  const AreaIndex& index = areas_[area];
  const size_t first = begin / kBucketBytes;
  const size_t last = (end - 1) / kBucketBytes;
  // From bucket 0, a write ending at 256 touches four buckets and looks them up; one ending at 257
  // touches five and takes the tree.
  if (last - first >= kBucketsLookedUp) return index.all.find(begin, end, found);
  for (size_t bucket = first; bucket <= last; ++bucket) {
    const auto it = index.buckets.find(bucket);
    if (it == index.buckets.end()) continue;
    for (const WatchedBytes& w : it->second) {
      // Sharing a bucket is not yet an overlap. A range filed in two buckets is appended twice
      // when the write touches both.
      if (w.begin < end && w.end > begin) found.push_back(w.trigger);
    }
  }
  index.wide.find(begin, end, found);
}

void TriggerIndex::RangeTree::build(std::vector<WatchedBytes> ranges) {
  by_begin_ = std::move(ranges);
  std::stable_sort(by_begin_.begin(), by_begin_.end(),
                   [](const WatchedBytes& a, const WatchedBytes& b) { return a.begin < b.begin; });
  if (by_begin_.empty()) return;
  // Four slots per range are enough for children numbered 2n and 2n + 1, even when the halves are
  // uneven.
  max_end_.assign(4 * by_begin_.size(), 0);
  build_node(1, 0, by_begin_.size());
}

void TriggerIndex::RangeTree::build_node(size_t node, size_t low, size_t high) {
  if (high - low == 1) {
    max_end_[node] = by_begin_[low].end;
    return;
  }
  const size_t middle = low + (high - low) / 2;
  build_node(2 * node, low, middle);
  build_node(2 * node + 1, middle, high);
  max_end_[node] = std::max(max_end_[2 * node], max_end_[2 * node + 1]);
}

// Ranges [low, high) of by_begin_, of which only those below `limit` begin before the write's end.
void TriggerIndex::RangeTree::visit(size_t node, size_t low, size_t high, size_t limit, size_t begin,
                                    std::vector<size_t>& found) const {
  // Skips a subtree whose ranges all begin at or after the write's end, or all end by its start. A
  // leaf that passes both tests overlaps, so it needs no further check.
  if (low >= limit || max_end_[node] <= begin) return;
  if (high - low == 1) {
    found.push_back(by_begin_[low].trigger);
    return;
  }
  const size_t middle = low + (high - low) / 2;
  visit(2 * node, low, middle, limit, begin, found);
  visit(2 * node + 1, middle, high, limit, begin, found);
}

void TriggerIndex::RangeTree::find(size_t begin, size_t end, std::vector<size_t>& found) const {
  if (by_begin_.empty()) return;
  // Counts the ranges that begin before the write's end: with begins 0, 10 and 20, an end of 10
  // gives 1 and an end of 11 gives 2.
  const auto limit = std::lower_bound(by_begin_.begin(), by_begin_.end(), end,
                                      [](const WatchedBytes& w, size_t value) { return w.begin < value; });
  visit(1, 0, by_begin_.size(), static_cast<size_t>(limit - by_begin_.begin()), begin, found);
}

}  // namespace panelsim::triggers
