// A macro that waits inside its run under `panelsim serve` on the wall clock: the summary shows the
// run in progress and the request it waits in, and a write from the API lands while it waits.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "serve_process.h"

namespace serve_test {
namespace {

using Clock = std::chrono::steady_clock;

// The waiter project: its macro every second, polling LW 3 every 100 ms, 20 times at most.
std::filesystem::path waiter_project() {
  std::ifstream in(WAITER_PROJECT);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string init = "values = [1500, 1]";
  text.replace(text.find(init), init.size(), "values = [100, 20]");
  const std::filesystem::path dir = std::filesystem::path(SERVE_TEST_SCRATCH) / "waiting_run";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "waiter.toml") << text.substr(0, text.find("[panel]")) << "plugin_dir = \"" MACRO_PLUGIN_DIR "\"\n"
                                     << text.substr(text.find("[panel]"));
  return dir / "waiter.toml";
}

nlohmann::json get(httplib::Client& api, const std::string& path) {
  const auto res = api.Get(path.c_str());
  if (!res || res->status != 200) return nullptr;
  return nlohmann::json::parse(res->body);
}

TEST(ServeWaitingRun, TheRunInProgressIsShownAndAWriteLandsWhileItWaits) {
  ServeProcess server({waiter_project().string(), "--port", "0"});
  ASSERT_TRUE(server.started());
  auto api = server.client();
  nlohmann::json running;
  for (const auto give_up = Clock::now() + std::chrono::seconds(5); Clock::now() < give_up;) {
    running = get(*api, "/api/summary")["running"];
    if (!running.is_null()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(running.is_null()) << "no run in progress within 5 s";
  EXPECT_EQ(running["macro"], "test_scenario_waiter");
  EXPECT_EQ(running["cause"], "every 1000 ms");
  EXPECT_GE(running["since_ms"].get<int64_t>(), 1000);
  EXPECT_EQ(running["waiting_in"], "Delay (100 ms)");

  const auto written_at = Clock::now();
  ASSERT_EQ(post_json(*api, "/api/registers", R"({"set": "LW:3=1"})")->status, 200);
  nlohmann::json result;
  for (const auto give_up = written_at + std::chrono::seconds(3); Clock::now() < give_up;) {
    result = get(*api, "/api/registers?area=LW&index=4&count=1")["values"][0]["value"];
    if (result == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(result, 1) << "the macro did not see the write while it polled";
  EXPECT_LT(Clock::now() - written_at, std::chrono::milliseconds(1000)) << "seen at a poll, not at the end of the run";
}

}  // namespace
}  // namespace serve_test
