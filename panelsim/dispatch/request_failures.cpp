/*
 * Sorts each failed request into a kind and folds it into the group with the same kind, command,
 * code and sent name, or opens a new group. Totals are summed from the groups on demand, so no
 * second counter has to be kept in step.
 */
#include "panelsim/dispatch/request_failures.h"

#include <cstring>

#include "panelsim/dispatch/request_subject.h"

namespace panelsim {
namespace {

constexpr size_t kLongestCommandText = 64;

std::string sent_name(const char* text) {
  // Reads at most 64 bytes, so longer names that agree that far share a group.
  return text == nullptr ? "(null)" : std::string(text, strnlen(text, kLongestCommandText));
}

}  // namespace

bool RequestFailures::is_allowed(int command, int32_t code) const {
  for (const CommandCode& allowed : allowed_) {
    if (allowed.command == command && allowed.code == code) return true;
  }
  return false;
}

void RequestFailures::on_failed_request(const FailedRequest& request) {
  // Injection is tested first: an injected failure stays kInjected even if its code is allowed.
  const FailureKind kind = request.injected                            ? FailureKind::kInjected
                           : is_allowed(request.command, request.code) ? FailureKind::kAllowed
                                                                       : FailureKind::kUnexpected;
  // Empty for a real command, which its index identifies; names that are no command share -1 and
  // differ only by text.
  const std::string text = request.command < 0 ? sent_name(request.command_text) : std::string();
  for (FailureGroup& group : groups_) {
    if (group.kind == kind && group.command == request.command && group.code == request.code &&
        group.command_text == text) {
      ++group.count;
      return;
    }
  }
  FailureGroup group;
  group.kind = kind;
  group.command = request.command;
  group.command_text = text;
  group.code = request.code;
  group.count = 1;
  for (const MacroFrame& frame : request.stack) {
    group.macro += (group.macro.empty() ? "" : " > ") + std::string(frame.name);
  }
  group.run = run_;
  group.request = request.number;
  group.subject = request_subject(request.command, request.params);
  groups_.push_back(std::move(group));
}

uint64_t RequestFailures::count(FailureKind kind) const {
  uint64_t total = 0;
  for (const FailureGroup& group : groups_) {
    if (group.kind == kind) total += group.count;
  }
  return total;
}

}  // namespace panelsim
