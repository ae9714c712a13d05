#ifndef PANELSIM_SERVE_FAULT_RULES_H
#define PANELSIM_SERVE_FAULT_RULES_H

// The fault rules of a served session (the `--fail` rules), added and taken away by the page and
// the API while it runs. Each has an id of its own; they are kept in step with the session's
// FaultInjection, in the same order, and outlive a session made anew (which starts with them).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "panelsim/commands/fault_injection.h"
#include "panelsim/web/api_error.h"

namespace panelsim::serve {

class FaultRules {
 public:
  struct Entry {
    uint64_t id = 0;
    FaultRule rule;
  };

  // `text` as --fail takes it; throws ApiError 400 naming the mistake.
  const Entry& add(const std::string& text, FaultInjection& faults);
  // Throws unknown() for an id that is not (or no longer) a rule.
  void remove(uint64_t id, FaultInjection& faults);
  // The 404 for an id, as the client wrote it, that names no rule.
  static ApiError unknown(const std::string& id);
  // No rules; a rule added after counts its N afresh.
  void reset(FaultInjection& faults);
  std::vector<FaultRule> rules() const;

  // FAULTS: {"rules": [{"id", "rule": "GetMem:4@2", "failed": N}]}, in the order added; `failed`
  // counts since the session was last made anew.
  nlohmann::json json(const FaultInjection& faults) const;
  // How many requests each rule has made fail so far, by id.
  std::map<uint64_t, uint64_t> fired(const FaultInjection& faults) const;
  // The rules that made requests fail since `before`: [{"id", "rule", "failed": N}].
  nlohmann::json fired_since(const std::map<uint64_t, uint64_t>& before, const FaultInjection& faults) const;

 private:
  std::vector<Entry> entries_;  // entries_[i] is faults' rule i
  uint64_t next_id_ = 1;
};

}  // namespace panelsim::serve

#endif
