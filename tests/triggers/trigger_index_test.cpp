// The index of watched register ranges finds exactly the ranges that a write overlaps.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "panelsim/triggers/trigger_index.h"

namespace panelsim::triggers {
namespace {

TEST(TriggerIndex, FindsExactlyTheOverlappingRangesOfTheWrittenArea) {
  std::mt19937 random(7);
  std::vector<WatchedBytes> watched;
  for (size_t i = 0; i < 500; ++i) {
    const size_t begin = random() % 1000;
    // Mostly narrow ranges, some wide ones that start far before a write.
    const size_t length = i % 10 == 0 ? 1 + random() % 600 : 1 + random() % 4;
    watched.push_back({i % 3, begin, begin + length, i});
  }
  const TriggerIndex index(watched);
  for (int probe = 0; probe < 2000; ++probe) {
    const size_t area = random() % 4;
    const size_t begin = random() % 1200;
    // Small writes (the buckets) and large ones (the tree of all ranges).
    const size_t end = begin + 1 + (probe % 4 == 0 ? random() % 700 : random() % 8);
    std::vector<size_t> found;
    index.find(area, begin, end, found);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<size_t> expected;
    for (const WatchedBytes& w : watched) {
      if (w.area == area && w.begin < end && w.end > begin) expected.push_back(w.trigger);
    }
    ASSERT_EQ(found, expected) << "area " << area << " bytes " << begin << "-" << end;
  }
}

TEST(TriggerIndex, TouchingRangesDoNotOverlapAndAnEmptyWriteFindsNothing) {
  const TriggerIndex index({{0, 10, 12, 1}, {0, 12, 14, 2}, {0, 200, 900, 3}});
  std::vector<size_t> found;
  index.find(0, 12, 13, found);
  EXPECT_EQ(found, std::vector<size_t>{2});
  found.clear();
  index.find(0, 10, 10, found);
  index.find(0, 14, 20, found);
  index.find(0, 900, 901, found);
  index.find(5, 0, 100, found);
  EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace panelsim::triggers
