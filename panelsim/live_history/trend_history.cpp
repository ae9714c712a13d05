/*
 * Keeps a queue of value changes for each watched element. watch() makes the entry and has to come
 * before record(), which ignores an element without one. Old samples are dropped when a new one
 * arrives, so samples_json() applies the window once more at the time it is asked, without
 * altering what is kept.
 */
#include "panelsim/live_history/trend_history.h"

#include <algorithm>
#include <cmath>

namespace panelsim::serve {

void TrendHistory::watch(size_t area, uint32_t index, const Sample& current, bool wide) {
  const auto key = std::make_pair(area, index);
  auto it = elements_.find(key);
  if (it == elements_.end()) {
    if (elements_.size() == kElements) {
      // The element with the lowest watch number goes, with its samples; watched again, it starts
      // a new recording.
      elements_.erase(std::min_element(elements_.begin(), elements_.end(), [](const auto& a, const auto& b) {
        return a.second.watched < b.second.watched;
      }));
    }
    it = elements_.emplace(key, Element{current.time_ms, wide, 0, {current}}).first;
  }
  // A repeated watch renews only this number: the samples, their start and the width stay as first
  // given.
  it->second.watched = ++watches_;
}

void TrendHistory::record(size_t area, uint32_t index, const Sample& sample) {
  const auto it = elements_.find({area, index});
  if (it == elements_.end()) return;
  Element& element = it->second;
  // Compares the raw value, not the float: a NaN differs from itself and would add a sample at
  // each call.
  if (!element.samples.empty() && element.samples.back().value == sample.value) return;
  if (element.samples.size() == kSamples) element.samples.pop_front();
  element.samples.push_back(sample);
  forget_old(element, sample.time_ms);
}

void TrendHistory::forget_old(Element& element, int64_t now_ms) const {
  // The newest sample older than the window stays: it is the value at the window's start.
  while (element.samples.size() >= 2 && element.samples[1].time_ms <= now_ms - kWindowMs) element.samples.pop_front();
}

nlohmann::json TrendHistory::samples_json(size_t area, uint32_t index, int64_t now_ms) const {
  nlohmann::json samples = nlohmann::json::array();
  const auto it = elements_.find({area, index});
  if (it == elements_.end()) return {{"recorded_since_ms", nullptr}, {"samples", samples}};
  const std::deque<Sample>& kept = it->second.samples;
  for (size_t i = 0; i < kept.size(); ++i) {
    // With the window starting at 1000 and samples at 400, 900 and 1200, 400 is skipped because
    // 900 also lies before the start, and 900 stays.
    const bool before_window = i + 1 < kept.size() && kept[i + 1].time_ms <= now_ms - kWindowMs;
    if (before_window) continue;
    const Sample& s = kept[i];
    nlohmann::json point{s.time_ms, s.value};
    // JSON has no NaN or infinity, so such a float goes out as null beside its raw value.
    if (it->second.wide) point.push_back(std::isfinite(s.real) ? nlohmann::json(s.real) : nlohmann::json(nullptr));
    samples.push_back(std::move(point));
  }
  return {{"recorded_since_ms", it->second.since_ms}, {"samples", samples}};
}

}  // namespace panelsim::serve
