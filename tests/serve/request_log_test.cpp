// The request log of serve: the last 10,000 requests, read back a page at a time through the
// filters, newest first.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "panelsim/live_history/request_log.h"

namespace {

using panelsim::serve::LoggedRequest;
using panelsim::serve::RequestFilter;
using panelsim::serve::RequestLog;

LoggedRequest logged(uint64_t seq, std::string macro, std::string command, bool failed = false) {
  LoggedRequest request;
  request.seq = seq;
  request.time_ms = static_cast<int64_t>(seq * 10);
  request.run = seq;
  request.macro = std::move(macro);
  request.command = std::move(command);
  request.failed = failed;
  return request;
}

std::vector<uint64_t> seqs(const nlohmann::json& page) {
  std::vector<uint64_t> out;
  for (const auto& request : page["requests"]) out.push_back(request["seq"].get<uint64_t>());
  return out;
}

TEST(RequestLog, KeepsTheLast10000) {
  RequestLog log;
  for (uint64_t seq = 1; seq <= RequestLog::kKept + 3; ++seq) log.add(logged(seq, "m", "GetMem"));
  EXPECT_EQ(log.size(), RequestLog::kKept);
  EXPECT_EQ(log.last(1)[0]["seq"], RequestLog::kKept + 3);
  EXPECT_EQ(log.last(RequestLog::kKept + 50)[0]["seq"], 4);  // the first three went
  const auto last_page = log.page({}, 10, 1000);
  EXPECT_EQ(last_page["matched"], RequestLog::kKept);
  EXPECT_EQ(last_page["pages"], 10);
  EXPECT_EQ(seqs(last_page).back(), 4u);
}

TEST(RequestLog, PagesThroughTheFilterNewestFirst) {
  RequestLog log;
  const struct {
    const char* macro;
    const char* command;
    bool failed;
  } sent[] = {{"a", "GetMem", false}, {"b", "GetMem", true}, {"a", "SetMem", true}, {"a", "GetMem", false},
              {"b", "SetMem", false}, {"a", "GetMem", true}, {"a", "SetMem", false}};
  uint64_t seq = 0;
  for (const auto& s : sent) log.add(logged(++seq, s.macro, s.command, s.failed));
  const struct {
    RequestFilter filter;
    uint32_t page;
    size_t size;
    std::vector<uint64_t> shown;
    uint64_t matched, pages;
  } cases[] = {
      {{}, 1, 3, {7, 6, 5}, 7, 3},
      {{}, 3, 3, {1}, 7, 3},
      {{}, 4, 3, {}, 7, 3},  // past the last page: empty, with the true count
      {{"a", "", false}, 1, 10, {7, 6, 4, 3, 1}, 5, 1},
      {{"a", "GetMem", false}, 2, 2, {1}, 3, 2},
      {{"", "SetMem", false}, 1, 10, {7, 5, 3}, 3, 1},
      {{"", "", true}, 1, 10, {6, 3, 2}, 3, 1},
      {{"b", "", true}, 1, 10, {2}, 1, 1},
      {{"c", "", false}, 1, 10, {}, 0, 0},
      // Far past the end: (page - 1) * size is 2^32, which a 32-bit count would wrap round to 0.
      {{}, 16777217u, 256, {}, 7, 1},
  };
  for (const auto& c : cases) {
    const auto page = log.page(c.filter, c.page, c.size);
    const std::string what = c.filter.macro + "/" + c.filter.command + (c.filter.failed_only ? "/failed" : "") +
                             " page " + std::to_string(c.page);
    EXPECT_EQ(seqs(page), c.shown) << what;
    EXPECT_EQ(page["matched"], c.matched) << what;
    EXPECT_EQ(page["pages"], c.pages) << what;
    EXPECT_EQ(page["kept"], 7) << what;
  }
}

}  // namespace
