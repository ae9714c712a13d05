/*
 * Keeps the parsed rules and their ids in step with a FaultInjection that the caller passes in:
 * position i here is rule i there. Every change is therefore made to both, and counts are fetched
 * by position but reported by id. Ids are handed out from a counter that nothing here sets back,
 * so an id keeps naming the same rule while positions shift.
 */
#include "panelsim/serve/fault_rules.h"

#include <stdexcept>


namespace panelsim::serve {

const FaultRules::Entry& FaultRules::add(const std::string& text, FaultInjection& faults) {
  Entry entry;
  try {
    // Parsed before an id is taken or either list grows, so a refused text changes nothing.
    entry.rule = FaultInjection::parse(text);
  } catch (const std::invalid_argument& error) {
    throw ApiError(400, error.what(), "rule");
  }
  entry.id = next_id_++;
  faults.add(entry.rule);
  entries_.push_back(entry);
  return entries_.back();
}

void FaultRules::remove(uint64_t id, FaultInjection& faults) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].id != id) continue;
    // Both lists lose position i: with ids 1, 2, 3, removing 2 leaves 3 at position 1.
    faults.remove(i);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
  throw unknown(std::to_string(id));
}

ApiError FaultRules::unknown(const std::string& id) { return ApiError(404, "there is no fault rule " + id, "id"); }

void FaultRules::reset(FaultInjection& faults) {
  // Taken from the back, so no remaining position shifts.
  while (!entries_.empty()) {
    faults.remove(entries_.size() - 1);
    entries_.pop_back();
  }
}

std::vector<FaultRule> FaultRules::rules() const {
  std::vector<FaultRule> rules;
  for (const Entry& entry : entries_) rules.push_back(entry.rule);
  return rules;
}

nlohmann::json FaultRules::json(const FaultInjection& faults) const {
  nlohmann::json rules = nlohmann::json::array();
  for (size_t i = 0; i < entries_.size(); ++i) {
    rules.push_back({{"id", entries_[i].id},
                     {"rule", FaultInjection::text(entries_[i].rule)},
                     {"failed", faults.fired(i)}});
  }
  return {{"rules", rules}};
}

std::map<uint64_t, uint64_t> FaultRules::fired(const FaultInjection& faults) const {
  std::map<uint64_t, uint64_t> counts;
  for (size_t i = 0; i < entries_.size(); ++i) counts[entries_[i].id] = faults.fired(i);
  return counts;
}

nlohmann::json FaultRules::fired_since(const std::map<uint64_t, uint64_t>& before, const FaultInjection& faults) const {
  nlohmann::json fired = nlohmann::json::array();
  for (size_t i = 0; i < entries_.size(); ++i) {
    const auto it = before.find(entries_[i].id);
    // A rule missing from `before` counts from 0; one that went from 2 to 5 reports 3.
    const uint64_t now = faults.fired(i), then = it == before.end() ? 0 : it->second;
    if (now > then) {
      fired.push_back({{"id", entries_[i].id}, {"rule", FaultInjection::text(entries_[i].rule)}, {"failed", now - then}});
    }
  }
  return fired;
}

}  // namespace panelsim::serve
