#ifndef PANELSIM_DISPATCH_REQUEST_FAILURES_H
#define PANELSIM_DISPATCH_REQUEST_FAILURES_H

// The record of the requests that failed in a session, grouped by command and code, each group
// with its count and its first request. It decides the verdict on requests: a failure that was
// neither injected (--fail) nor allowed (--allow-failure) fails the session.

#include <cstdint>
#include <string>
#include <vector>

#include "panelsim/commands/command_code.h"
#include "panelsim/dispatch/dispatcher.h"

namespace panelsim {

enum class FailureKind {
  kUnexpected,  // neither injected nor allowed: the session's requests failed
  kInjected,    // made by fault injection
  kAllowed,     // a failure that the user said the macro expects
};

// Every failure of one command with one code and one kind.
struct FailureGroup {
  FailureKind kind = FailureKind::kUnexpected;
  int command = -1;          // index of command_catalog.h; -1: a name that is no command
  std::string command_text;  // the name as sent (at most 64 bytes), for a name that is no command
  int32_t code = 0;
  uint64_t count = 0;
  // The first request of the group:
  std::string macro;         // the sender, after the macros that started it: "chainplot1 > pathview"
  int run = 0;               // the top-level run, from 1
  uint64_t request = 0;      // its number in that run, from 1
  std::string subject;       // what it named (request_subject.h), may be empty
};

class RequestFailures : public FailureObserver {
 public:
  // Failures of this command with this code count as expected.
  void allow(const CommandCode& failure) { allowed_.push_back(failure); }
  const std::vector<CommandCode>& allowed() const { return allowed_; }
  bool is_allowed(int command, int32_t code) const;

  // A top-level run starts; the first is run 1.
  void start_run() { ++run_; }
  void on_failed_request(const FailedRequest& request) override;

  // In the order of their first request.
  const std::vector<FailureGroup>& groups() const { return groups_; }
  // Failed requests of one kind.
  uint64_t count(FailureKind kind) const;
  // Whether a request failed that was neither injected nor allowed: the session's verdict.
  bool any_unexpected() const { return count(FailureKind::kUnexpected) > 0; }

 private:
  std::vector<CommandCode> allowed_;
  std::vector<FailureGroup> groups_;
  int run_ = 0;
};

}  // namespace panelsim

#endif
