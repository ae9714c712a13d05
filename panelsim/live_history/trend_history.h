#ifndef PANELSIM_LIVE_HISTORY_TREND_HISTORY_H
#define PANELSIM_LIVE_HISTORY_TREND_HISTORY_H

// The recent history of the watched registers, for the page's trends: each element that a client
// watched (GET /api/registers) is sampled from then on at each change of its value, and its
// samples of the last 10 minutes are kept, so that a page opened later draws what came before.
// Bounded: at most kElements elements (the one watched longest ago gives way to a new one) and
// kSamples samples each (the oldest go first).

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

namespace panelsim::serve {

class TrendHistory {
 public:
  static constexpr int64_t kWindowMs = 10 * 60 * 1000;
  static constexpr size_t kElements = 256;
  static constexpr size_t kSamples = 4096;

  struct Sample {  // 16 bytes: at most 16 MiB in all
    int64_t time_ms = 0;
    uint32_t value = 0;
    float real = 0;  // a 4-byte element read as a float (NaN when it is no finite number)
  };

  // Element `index` of area `area` is watched, holding `current`: sampled from now on (a first
  // sample when it was not yet). `wide`: a 4-byte element, whose samples carry the float.
  void watch(size_t area, uint32_t index, const Sample& current, bool wide);
  bool recording(size_t area, uint32_t index) const { return elements_.count({area, index}) != 0; }
  // A new value of an element (ignored when it is not recorded, or did not change).
  void record(size_t area, uint32_t index, const Sample& sample);
  // {"recorded_since_ms": N or null, "samples": [[time_ms, value(, float)]...]}: the samples of
  // the last kWindowMs before `now_ms`, oldest first, and the one before them (the value at the
  // window's start).
  nlohmann::json samples_json(size_t area, uint32_t index, int64_t now_ms) const;

 private:
  struct Element {
    int64_t since_ms = 0;
    bool wide = false;
    uint64_t watched = 0;  // the order of its last watch, for which gives way
    std::deque<Sample> samples;
  };
  void forget_old(Element& element, int64_t now_ms) const;

  std::map<std::pair<size_t, uint32_t>, Element> elements_;
  uint64_t watches_ = 0;
};

}  // namespace panelsim::serve

#endif
