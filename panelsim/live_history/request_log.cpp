#include "panelsim/live_history/request_log.h"

namespace panelsim::serve {

bool RequestFilter::matches(const LoggedRequest& request) const {
  return (macro.empty() || request.macro == macro) && (command.empty() || request.command == command) &&
         (!failed_only || request.failed);
}

void RequestLog::add(LoggedRequest request) {
  if (kept_.size() == kKept) kept_.pop_front();
  kept_.push_back(std::move(request));
}

nlohmann::json RequestLog::json(const LoggedRequest& r) {
  return {{"seq", r.seq},
          {"time_ms", r.time_ms},
          {"run", r.run == 0 ? nlohmann::json(nullptr) : nlohmann::json(r.run)},
          {"macro", r.macro},
          {"command", r.command},
          {"subject", r.subject},
          {"answer", r.answer},
          {"code", r.code},
          {"code_name", r.code_name},
          {"failed", r.failed},
          {"injected", r.injected}};
}

nlohmann::json RequestLog::last(size_t count) const {
  nlohmann::json out = nlohmann::json::array();
  const size_t from = kept_.size() > count ? kept_.size() - count : 0;
  for (size_t i = from; i < kept_.size(); ++i) out.push_back(json(kept_[i]));
  return out;
}

nlohmann::json RequestLog::page(const RequestFilter& filter, uint32_t page, size_t size) const {
  // Pages count from the newest; a page past the last is empty, with the true count of pages.
  // 64 bits: a page number far past the end must not wrap round to an early page (32-bit size_t).
  const uint64_t skip = (uint64_t{page} - 1) * size;
  uint64_t matched = 0;
  nlohmann::json requests = nlohmann::json::array();
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    if (!filter.matches(*it)) continue;
    if (matched >= skip && matched - skip < size) requests.push_back(json(*it));
    ++matched;
  }
  return {{"requests", requests},
          {"page", page},
          {"pages", (matched + size - 1) / size},
          {"size", size},
          {"matched", matched},
          {"kept", kept_.size()}};
}

}  // namespace panelsim::serve
