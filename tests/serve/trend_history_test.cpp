// The bounds of the trends' history: the window keeps the value at its start, each element keeps
// its newest samples, and a new watch pushes out the element watched longest ago.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "panelsim/live_history/trend_history.h"

namespace panelsim::serve {
namespace {

using Sample = TrendHistory::Sample;

TEST(TrendHistory, TheWindowKeepsTheValueAtItsStartAndWhatFollows) {
  TrendHistory history;
  history.watch(0, 5, Sample{0, 1, 0}, false);
  history.record(0, 5, Sample{1000, 2, 0});
  history.record(0, 5, Sample{2000, 2, 0});  // no change: no sample
  history.record(0, 5, Sample{TrendHistory::kWindowMs + 1500, 3, 0});
  const nlohmann::json kept = history.samples_json(0, 5, TrendHistory::kWindowMs + 1500);
  // 0 ms fell out of the window; 1000 ms did too, but it is the value at the window's start.
  EXPECT_EQ(kept["samples"], nlohmann::json::parse("[[1000, 2], [601500, 3]]")) << kept.dump();
  EXPECT_EQ(kept["recorded_since_ms"], 0);
}

TEST(TrendHistory, AnElementKeepsItsNewestSamples) {
  TrendHistory history;
  history.watch(1, 0, Sample{0, 0, 0}, true);
  for (uint32_t i = 1; i <= TrendHistory::kSamples + 10; ++i) history.record(1, 0, Sample{int64_t{i}, i, 0.5F});
  const nlohmann::json kept = history.samples_json(1, 0, TrendHistory::kSamples + 10);
  ASSERT_EQ(kept["samples"].size(), TrendHistory::kSamples);
  EXPECT_EQ(kept["samples"][0], nlohmann::json::parse("[11, 11, 0.5]"));  // a 4-byte element's float beside
  EXPECT_EQ(kept["samples"].back()[1], TrendHistory::kSamples + 10);
}

TEST(TrendHistory, ANewWatchPushesOutTheElementWatchedLongestAgo) {
  TrendHistory history;
  for (uint32_t i = 0; i < TrendHistory::kElements; ++i) history.watch(0, i, Sample{0, i, 0}, false);
  history.watch(0, 0, Sample{1, 0, 0}, false);  // watched again: now the newest
  history.watch(0, 9999, Sample{2, 7, 0}, false);
  EXPECT_TRUE(history.recording(0, 0));
  EXPECT_FALSE(history.recording(0, 1));
  EXPECT_TRUE(history.recording(0, 9999));
  EXPECT_TRUE(history.samples_json(0, 1, 2)["recorded_since_ms"].is_null());
  history.record(0, 1, Sample{3, 5, 0});  // not recorded: ignored
  EXPECT_FALSE(history.recording(0, 1));
}

}  // namespace
}  // namespace panelsim::serve
