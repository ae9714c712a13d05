#ifndef PANELSIM_TRIGGERS_TRIGGER_INDEX_H
#define PANELSIM_TRIGGERS_TRIGGER_INDEX_H

// The triggers that watch registers, by area and byte range, so that evaluating a write costs the
// same whatever the number of triggers elsewhere (bench/trigger_bench). Narrow ranges (a bit, a
// few elements) sit in buckets of 64 bytes: a small write looks up its one or two buckets. Wide
// ranges sit in a tree, sorted by their first byte over the largest end below each node, so that
// no range that ends before the write is visited; a large write searches a tree of all ranges.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace panelsim::triggers {

struct WatchedBytes {
  size_t area = 0;
  size_t begin = 0;    // first byte
  size_t end = 0;      // one past the last byte
  size_t trigger = 0;  // the caller's number of the trigger
};

class TriggerIndex {
 public:
  static constexpr size_t kBucketBytes = 64;

  TriggerIndex() = default;
  explicit TriggerIndex(const std::vector<WatchedBytes>& watched);

  // Appends to `found` the trigger of every range overlapping [begin, end) of `area`; a trigger
  // may be appended more than once.
  void find(size_t area, size_t begin, size_t end, std::vector<size_t>& found) const;

 private:
  class RangeTree {
   public:
    void build(std::vector<WatchedBytes> ranges);
    void find(size_t begin, size_t end, std::vector<size_t>& found) const;

   private:
    void build_node(size_t node, size_t low, size_t high);
    void visit(size_t node, size_t low, size_t high, size_t limit, size_t begin, std::vector<size_t>& found) const;
    std::vector<WatchedBytes> by_begin_;
    std::vector<size_t> max_end_;  // node i covers a part of by_begin_; 1 is the root
  };

  struct AreaIndex {
    std::unordered_map<size_t, std::vector<WatchedBytes>> buckets;  // narrow ranges, by bucket
    RangeTree wide;                                                 // the other ranges
    RangeTree all;                                                  // every range, for large writes
  };

  std::vector<AreaIndex> areas_;
};

}  // namespace panelsim::triggers

#endif
