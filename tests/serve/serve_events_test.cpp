// The event stream of `panelsim serve`, runs that fail and the session going on after them, and
// the end at SIGTERM.

#include <fstream>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "serve_process.h"
#include "support/cli_runner.h"

namespace serve_test {
namespace {

TEST(ServeEvents, TheStateComesFirstThenWhatAWriteChangedAndTheRunItFired) {
  ServeProcess server({DEMO_PROJECT, "--port", "0", "--plugin-dir", MACRO_PLUGIN_DIR});
  ASSERT_TRUE(server.started());
  EventStream events(server);
  const Event first = events.next_any();
  ASSERT_EQ(first.kind, "state");
  EXPECT_EQ(first.data["project"]["name"], "demo");

  auto api = server.client();
  const auto res = post_json(*api, "/api/registers", R"({"set": "LW:800=1"})");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;

  const Event changed = events.next("registers");
  ASSERT_EQ(changed.kind, "registers");
  bool start_bit = false;
  for (const auto& change : changed.data["changes"]) {
    if (change["area"] == "LW" && change["index"] == 800) start_bit = change["values"][0]["value"] == 1;
  }
  EXPECT_TRUE(start_bit) << changed.data.dump();
  Event run = events.next("run");
  while (!run.kind.empty() && run.data["macro"] != "chainplot1") run = events.next("run");
  ASSERT_EQ(run.kind, "run");
  EXPECT_EQ(run.data["cause"], "rising LW:800.0");
  EXPECT_EQ(run.data["outcome"], "returned");
  EXPECT_EQ(run.data["failed"], false);
  EXPECT_GE(run.data["end_ms"], run.data["start_ms"]);
}

// A frame from another node is stored for the macros' receiver and shown as injected.
TEST(ServeEvents, AnInjectedCanFrameIsStoredAndShown) {
  PANELSIM_SKIP_WITHOUT_PANEL_ENVIRONMENT();
  ServeProcess server({DEMO_PROJECT, "--port", "0", "--plugin-dir", MACRO_PLUGIN_DIR});
  ASSERT_TRUE(server.started());
  EventStream events(server);
  auto api = server.client();
  const auto res = post_json(*api, "/api/can", R"({"frame": "123#deadbeef"})");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(nlohmann::json::parse(res->body), (nlohmann::json{{"injected", "123#DEADBEEF"}}));
  const Event can = events.next("can");
  ASSERT_EQ(can.kind, "can");
  EXPECT_EQ(can.data["direction"], "injected");
  EXPECT_EQ(can.data["frame"], "123#DEADBEEF");
  const auto state = nlohmann::json::parse(api->Get("/api/state")->body);
  ASSERT_EQ(state["can"].size(), 1u);
  EXPECT_EQ(state["can"][0]["frame"], "123#DEADBEEF");
}

std::filesystem::path misbehaving_project() {
  const std::filesystem::path dir = std::filesystem::path(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") / "serve-misbehave";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // "mode" says how test_misbehaver ends (1: a null pointer, 6: spins for ever, 0: returns);
  // "count" counts its runs; bit 0 of W:2 starts it.
  std::ofstream(dir / "project.toml") << R"(
[project]
name = "misbehave"
plugin_dir = ")" MACRO_PLUGIN_DIR R"("
[run]
timeout = 0.3
[[area]]
name = "W"
elements = 16
[macros.test_misbehaver]
id = "ff447e0dd9ac47e585a5d0813a97fd03"
triggers = [{ on = "rising", at = "W:2", bit = 0 }]
[macros.test_misbehaver.variables]
"mode" = { area = "W", first = 0, length = 1 }
"count" = { area = "W", first = 1, length = 1 }
)";
  return dir / "project.toml";
}

// A run that crashes or times out is shown, failed, with its report; the session goes on, with
// the registers as they were, and the next firing runs.
TEST(ServeEvents, AFailedRunIsShownAndTheNextOneStillRuns) {
  struct Case {
    int mode;
    const char* outcome;
    const char* report_part;
  };
  const Case cases[] = {{1, "crashed", "SIGSEGV"}, {6, "timed out", "time limit"}};
  const std::filesystem::path project = misbehaving_project();
  for (const Case& c : cases) {
    ServeProcess server({project.string(), "--port", "0"});
    ASSERT_TRUE(server.started());
    EventStream events(server);
    auto api = server.client();
    ASSERT_EQ(post_json(*api, "/api/registers", nlohmann::json{{"set", "W:0=" + std::to_string(c.mode)}}.dump())->status, 200);
    ASSERT_EQ(post_json(*api, "/api/registers", R"({"set": "W:2=1"})")->status, 200);
    const Event failed = events.next("run");
    ASSERT_EQ(failed.kind, "run") << c.outcome;
    EXPECT_EQ(failed.data["outcome"], c.outcome);
    EXPECT_EQ(failed.data["failed"], true);
    EXPECT_NE(failed.data["report"].get<std::string>().find(c.report_part), std::string::npos)
        << failed.data["report"].get<std::string>();

    ASSERT_EQ(post_json(*api, "/api/registers", R"({"set": "W:0=0,1,0"})")->status, 200);  // mode 0, bit down
    ASSERT_EQ(post_json(*api, "/api/registers", R"({"set": "W:2=1"})")->status, 200);
    const Event next = events.next("run");
    ASSERT_EQ(next.kind, "run") << c.outcome;
    EXPECT_EQ(next.data["outcome"], "returned") << next.data.dump();
    // The count went on from the value the failed session left: 1 (reset above) + this run.
    const auto count = nlohmann::json::parse(api->Get("/api/registers?area=W&index=1")->body);
    EXPECT_EQ(count["values"][0]["value"], 2) << c.outcome;
    const auto summary = nlohmann::json::parse(api->Get("/api/summary")->body);
    EXPECT_EQ(summary["runs"], 2);
    EXPECT_EQ(summary["failed_runs"], 1);
    EXPECT_NE(server.terminate(), 0) << c.outcome << ": the failed run must show in the exit status";
  }
}

// SIGTERM ends it within a second, with the summary of `panelsim run --for` and its status,
// also while a browser keeps its connection open and an event stream is open.
TEST(ServeProcessEnd, SigtermEndsItWithinASecondWithTheSummary) {
  ServeProcess server({DEMO_PROJECT, "--port", "0", "--plugin-dir", MACRO_PLUGIN_DIR});
  ASSERT_TRUE(server.started());
  auto browser = server.client(false);
  browser->set_keep_alive(true);
  const auto page = browser->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EventStream events(server);
  std::chrono::milliseconds took{};
  const int status = server.terminate(&took);
  EXPECT_LT(took.count(), 1000);
  const std::string& out = server.rest_of_output();
  EXPECT_NE(out.find("panelsim: ran the project's triggers for"), std::string::npos) << out;
  // SIGTERM is how a session of serve ends, not a stop: the status says how its runs went.
  EXPECT_NE(out.find("; ended by SIGTERM"), std::string::npos) << out;
  EXPECT_NE(out.find("panelsim: exit status 0"), std::string::npos) << out;
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace serve_test
