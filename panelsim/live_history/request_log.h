#ifndef PANELSIM_LIVE_HISTORY_REQUEST_LOG_H
#define PANELSIM_LIVE_HISTORY_REQUEST_LOG_H

// The requests that the macros sent, the last kKept of them, for the page's list: each with what
// it named as the trace decodes it, its macro and run. Read back whole (the newest N) or a page
// at a time through a filter by macro, command and failure.

#include <cstdint>
#include <deque>
#include <string>

#include <nlohmann/json.hpp>

namespace panelsim::serve {

struct LoggedRequest {
  uint64_t seq = 0;
  int64_t time_ms = 0;
  uint64_t run = 0;        // the run that sent it (RUN's "run"); 0: outside any run
  std::string macro;       // the macro whose code sent it (a CallMacro target names itself)
  std::string command;
  std::string subject;     // request_subject(): "variable \"LW\" index 700, 2 bytes"; may be empty
  int answer = 0;
  int32_t code = 0;
  std::string code_name;   // empty when code is 0
  bool failed = false;
  bool injected = false;   // failed by a fault rule, not served
};

// Empty fields match everything.
struct RequestFilter {
  std::string macro;
  std::string command;
  bool failed_only = false;

  bool matches(const LoggedRequest& request) const;
};

class RequestLog {
 public:
  static constexpr size_t kKept = 10000;

  void add(LoggedRequest request);
  size_t size() const { return kept_.size(); }
  // The newest `count`, oldest first: [REQUEST...].
  nlohmann::json last(size_t count) const;
  // Page `page` (1: the newest) of `size` requests that `filter` matches, newest first:
  // {"requests": [REQUEST...], "page", "pages", "size", "matched", "kept"}.
  nlohmann::json page(const RequestFilter& filter, uint32_t page, size_t size) const;

  static nlohmann::json json(const LoggedRequest& request);

 private:
  std::deque<LoggedRequest> kept_;
};

}  // namespace panelsim::serve

#endif
