#ifndef PANELSIM_TRIGGERS_TRIGGER_INDEX_H
#define PANELSIM_TRIGGERS_TRIGGER_INDEX_H

// The triggers that watch registers, by area and byte range: a write of a range finds the
// triggers whose bytes it overlaps in time that grows with the logarithm of the triggers of that
// area and with the number found, never with the triggers elsewhere (bench/trigger_bench).
// Per area the ranges are sorted by their first byte, over a tree of the largest end below each
// node, so that no range that ends before the write is visited.

#include <cstddef>
#include <cstdint>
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
  TriggerIndex() = default;
  explicit TriggerIndex(std::vector<WatchedBytes> watched);

  // Appends to `found` the trigger of every range overlapping [begin, end) of `area`.
  void find(size_t area, size_t begin, size_t end, std::vector<size_t>& found) const;

 private:
  struct AreaIndex {
    std::vector<WatchedBytes> by_begin;
    std::vector<size_t> max_end;  // a tree over by_begin: node i covers a range, 1 is the root
  };
  void build(AreaIndex& index, size_t node, size_t low, size_t high);
  void visit(const AreaIndex& index, size_t node, size_t low, size_t high, size_t limit, size_t begin,
             std::vector<size_t>& found) const;

  std::vector<AreaIndex> areas_;
};

}  // namespace panelsim::triggers

#endif
