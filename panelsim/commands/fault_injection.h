#ifndef PANELSIM_FAULT_INJECTION_H
#define PANELSIM_FAULT_INJECTION_H

// Injected failures, so that users can test their macros' error paths: "COMMAND:CODE" makes
// every request of COMMAND fail with CODE, "COMMAND:CODE@N" only the Nth one (counted from 1
// over the whole simulator session, repeats included). A failed request is not served: the
// runtime stores CODE in the error word and answers what the command answers on a real failure
// (its failure answer in macro_runtime/command_list.h: 0, or -1 for the I/O and text commands).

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

  void add(const FaultRule& rule) {
    rules_.push_back(rule);
    fired_.push_back(0);
    active_ = true;
  }
  bool active() const { return active_; }
  const std::vector<FaultRule>& rules() const { return rules_; }
  // How many requests rule `i` (in the order added) has made fail.
  uint64_t fired(size_t i) const { return fired_[i]; }

  // Counts the request and returns true, with the code, when a rule makes it fail.
  bool should_fail(int command, int32_t* code) {
    if (command < 0) return false;
    const uint64_t seen = ++seen_[command];
    for (size_t i = 0; i < rules_.size(); ++i) {
      const FaultRule& rule = rules_[i];
      if (rule.command == command && (rule.nth == 0 || rule.nth == seen)) {
        *code = rule.code;
        ++fired_[i];
        return true;
      }
    }
    return false;
  }

 private:
  std::vector<FaultRule> rules_;
  std::vector<uint64_t> fired_;
  uint64_t seen_[kCommandCount] = {};
  bool active_ = false;
};

}  // namespace panelsim

#endif
