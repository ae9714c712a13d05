#ifndef PANELSIM_FAULT_INJECTION_H
#define PANELSIM_FAULT_INJECTION_H

// Injected failures, so that users can test their macros' error paths: "COMMAND:CODE" makes
// every request of COMMAND fail with CODE, "COMMAND:CODE@N" only the Nth one (counted from 1
// from when the rule was added, repeats included). A failed request is not served: the
// runtime stores CODE in the error word and answers what the command answers on a real failure
// (its failure answer in macro_runtime/command_list.h: 0, or -1 for the I/O and text commands).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "panelsim/commands/command_catalog.h"

namespace panelsim {

struct FaultRule {
  int command = -1;      // index of command_catalog.h
  int32_t code = 0;
  uint64_t nth = 0;      // 0: every request
};

class FaultInjection {
 public:
  // Parses one rule; throws std::invalid_argument with a message that names the mistake.
  static FaultRule parse(const std::string& text);
  // "GetMem:4@2", the form parse() reads.
  static std::string text(const FaultRule& rule);

  // A rule's N counts the requests of its command from when it was added: for --fail, the
  // session's start; for a rule added while the session runs (serve's page), from then.
  void add(const FaultRule& rule) {
    rules_.push_back(rule);
    fired_.push_back(0);
    seen_.push_back(0);
    active_ = true;
  }
  // Takes rule `i` (in the order added) away; what it made fail stays failed.
  void remove(size_t i) {
    rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(i));
    fired_.erase(fired_.begin() + static_cast<std::ptrdiff_t>(i));
    seen_.erase(seen_.begin() + static_cast<std::ptrdiff_t>(i));
    active_ = !rules_.empty();
  }
  bool active() const { return active_; }
  const std::vector<FaultRule>& rules() const { return rules_; }
  // How many requests rule `i` (in the order added) has made fail.
  uint64_t fired(size_t i) const { return fired_[i]; }

  // Counts the request and returns true, with the code, when a rule makes it fail (the first
  // rule in the order added, when several would).
  bool should_fail(int command, int32_t* code) {
    if (command < 0) return false;
    bool fails = false;
    for (size_t i = 0; i < rules_.size(); ++i) {
      const FaultRule& rule = rules_[i];
      if (rule.command != command) continue;
      const uint64_t seen = ++seen_[i];  // every rule of the command counts the request
      if (!fails && (rule.nth == 0 || rule.nth == seen)) {
        *code = rule.code;
        ++fired_[i];
        fails = true;
      }
    }
    return fails;
  }

 private:
  std::vector<FaultRule> rules_;
  std::vector<uint64_t> fired_;
  std::vector<uint64_t> seen_;  // each rule's requests of its command since it was added
  bool active_ = false;
};

}  // namespace panelsim

#endif
