// The API for debugging of `panelsim serve` on the demo: the requests' pages with their subjects,
// the frame history, fault rules added and taken away, and the clock controls of --virtual-time.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "serve_process.h"

namespace serve_test {
namespace {

// Port 0 asks the system for a free port, so servers running at the same time do not collide.
// Whatever a test passes in `more` goes after the common arguments, as `--virtual-time` does for
// the clock test.
std::vector<std::string> demo(std::vector<std::string> more = {}) {
  std::vector<std::string> arguments{DEMO_PROJECT, "--port", "0", "--plugin-dir", MACRO_PLUGIN_DIR};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// Checks with EXPECT, since ASSERT cannot be used in a function that returns a value. Without an
// answer the result is null, and a body that is not JSON gives a discarded value instead of an
// exception, so the caller's own checks still run. Pass `status` to expect a refusal, such as 400
// or 404.
nlohmann::json get(httplib::Client& api, const std::string& path, int status = 200) {
  const auto res = api.Get(path.c_str());
  EXPECT_TRUE(res) << path;
  if (!res) return nullptr;
  EXPECT_EQ(res->status, status) << path << ": " << res->body;
  return nlohmann::json::parse(res->body, nullptr, false);
}

// The counterpart of `get` for a JSON body, with the same results on no answer or on a body that
// cannot be parsed. The request body is part of the failure text, which tells the cases of a loop
// apart.
nlohmann::json post(httplib::Client& api, const std::string& path, const std::string& body, int status = 200) {
  const auto res = post_json(api, path, body);
  EXPECT_TRUE(res) << path << ": no answer";
  if (!res) return nullptr;
  EXPECT_EQ(res->status, status) << path << " " << body << ": " << res->body;
  return nlohmann::json::parse(res->body, nullptr, false);
}

// The last run of `macro` that the state lists.
nlohmann::json last_run(httplib::Client& api, const std::string& macro) {
  nlohmann::json found;
  const nlohmann::json state = get(api, "/api/state");  // kept: the loop runs over a part of it
  for (const auto& run : state["runs"]) {
    // Goes on after a match, so the last one in the list's order wins. When no run matches,
    // `found` stays null, which callers test before they use it.
    if (run["macro"] == macro) found = run;
  }
  return found;
}

// GoogleTest makes a new fixture for each test, so every test has a server process of its own and
// no rules or registers carry over. `server` must stay declared before `api`, which is made from
// it.
class ServeDebuggingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.started()); }
  ServeProcess server{demo()};
  std::unique_ptr<httplib::Client> api = server.client();
};

TEST_F(ServeDebuggingTest, EachRequestNamesItsSubjectMacroAndRunAndThePagesFilterThem) {
  post(*api, "/api/registers", R"({"set": "LW:704=0x1234,7"})");  // paircopy copies the pair
  const nlohmann::json run = last_run(*api, "paircopy");
  ASSERT_FALSE(run.is_null());
  // 1000 is the largest page size that the server accepts (1001 is refused below), so one page
  // holds as many of the requests as it can.
  const auto page = get(*api, "/api/requests/page?macro=paircopy&size=1000");
  // Without this, an empty page would pass the checks in the loop without testing anything.
  ASSERT_GT(page["matched"].get<int>(), 0);
  // Set once some GetMem has a subject that starts with `variable "`: `rfind` with position 0
  // matches at the start of the text or not at all.
  bool read_the_pair = false;
  for (const auto& request : page["requests"]) {
    EXPECT_EQ(request["macro"], "paircopy");
    EXPECT_EQ(request["run"], run["run"]) << request.dump();
    // paircopy reads its input pair as variable "1", two bytes an element (examples/demo/demo.toml).
    read_the_pair = read_the_pair || (request["command"] == "GetMem" &&
                                      request["subject"].get<std::string>().rfind("variable \"", 0) == 0);
  }
  EXPECT_TRUE(read_the_pair) << page.dump();
  // Newest first, and a filter by command within it.
  const auto sets = get(*api, "/api/requests/page?macro=paircopy&command=SetMem&size=2");
  ASSERT_EQ(sets["requests"].size(), 2u);
  EXPECT_GT(sets["requests"][0]["seq"], sets["requests"][1]["seq"]);
  EXPECT_EQ(sets["requests"][0]["command"], "SetMem");
  // No fault rule is set in this test, so the filter for failed requests must leave none of
  // paircopy's.
  EXPECT_EQ(get(*api, "/api/requests/page?macro=paircopy&failed=true")["matched"], 0);
  // The same request in the stream's and the log's form.
  const auto last = get(*api, "/api/requests?last=1")[0];
  EXPECT_EQ(get(*api, "/api/requests/page?size=1")["requests"][0], last);

  // A query that must be refused with 400, and the parameter that the answer must name in "field".
  struct Bad {
    std::string query, field;
  };
  for (const Bad& bad : std::vector<Bad>{{"page=0", "page"}, {"size=0", "size"}, {"size=1001", "size"},
                                         {"failed=yes", "failed"}, {"page=x", "page"}}) {
    const auto error = get(*api, "/api/requests/page?" + bad.query, 400);
    EXPECT_EQ(error["field"], bad.field) << bad.query;
  }
}

TEST_F(ServeDebuggingTest, AFrameDrawnOverIsKeptWithItsRunAndServedAsPng) {
  // Opened before the run is posted, so that the stream is already listening when the run's frame
  // is kept.
  EventStream events(server);
  const auto run = post(*api, "/api/macros/chainplot1/run", "{}");
  const Event kept = events.next("frame");
  ASSERT_EQ(kept.kind, "frame");
  // chainplot1 starts pathview, which draws first, in chainplot1's run; then chainplot1 its chain.
  nlohmann::json chainplot1;
  const nlohmann::json frames = get(*api, "/api/frames");
  for (const auto& entry : frames["macros"]) {
    // Takes the last frame listed for chainplot1, which must belong to the run just posted.
    if (entry["macro"] == "chainplot1") chainplot1 = entry["frames"].back();
  }
  ASSERT_FALSE(chainplot1.is_null());
  EXPECT_EQ(chainplot1["run"], run["run"]);
  const auto png = api->Get(("/api/frames/" + std::to_string(chainplot1["id"].get<uint64_t>()) + ".png").c_str());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->status, 200);
  EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
  // A PNG file starts with the byte 0x89 and then the letters "PNG", hence the three characters
  // from position 1.
  EXPECT_EQ(png->body.substr(1, 3), "PNG");
  const auto gone = get(*api, "/api/frames/99999.png", 404);
  EXPECT_NE(gone["error"].get<std::string>().find("not kept"), std::string::npos) << gone.dump();
  // The bound is given in bytes: 64 << 20 is 67108864, or 64 MiB.
  EXPECT_EQ(get(*api, "/api/frames")["bound_bytes"], 64 << 20);
}

TEST_F(ServeDebuggingTest, AFaultRuleFailsTheNextRunsRequestsUntilItIsTakenAway) {
  EventStream events(server);
  const auto added = post(*api, "/api/faults", R"({"rule": "GetMem:4"})");
  ASSERT_EQ(added["rules"].size(), 1u);
  EXPECT_EQ(added["rules"][0]["rule"], "GetMem:4");
  // The event carries the same document as the answer to the POST, so a page that listens needs no
  // further request to show the rules.
  EXPECT_EQ(events.next("faults").data, added);
  // Kept for the DELETE below, which addresses a rule by its id and not by its text.
  const uint64_t id = added["rules"][0]["id"];

  const auto run = post(*api, "/api/macros/paircopy/run", "{}");
  ASSERT_EQ(run["injected"].size(), 1u) << run.dump();
  EXPECT_EQ(run["injected"][0]["rule"], "GetMem:4");
  const auto failed = get(*api, "/api/requests/page?macro=paircopy&failed=true");
  ASSERT_GT(failed["matched"].get<int>(), 0);
  for (const auto& request : failed["requests"]) {
    EXPECT_EQ(request["command"], "GetMem");
    EXPECT_EQ(request["code"], 4);
    EXPECT_EQ(request["injected"], true);
  }
  // The rule's own count equals the count in the run's answer as long as this run is the sole one
  // that the rule has failed.
  EXPECT_EQ(get(*api, "/api/faults")["rules"][0]["failed"], run["injected"][0]["failed"]);
  // The summary lists the rule, as `run --fail` does.
  EXPECT_NE(get(*api, "/api/summary")["text"].get<std::string>().find("injected faults"), std::string::npos);

  // A second rule, then the first taken away: the second stays.
  post(*api, "/api/faults", R"({"rule": "SetMem:9@2"})");
  const auto removed = api->Delete(("/api/faults/" + std::to_string(id)).c_str());
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->status, 200) << removed->body;
  const auto left = nlohmann::json::parse(removed->body)["rules"];
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["rule"], "SetMem:9@2");
  // The id just removed, zero, and a number too large for 64 bits: each is answered with 404 and
  // repeated as it was written, so the large one must not wrap round to another id.
  for (const std::string& gone : {std::to_string(id), std::string("0"), std::string("99999999999999999999")}) {
    const auto res = api->Delete(("/api/faults/" + gone).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << gone;
    EXPECT_EQ(nlohmann::json::parse(res->body)["error"], "there is no fault rule " + gone);
  }
  // Compared with an empty array because null would not be equal to it: the answer must still hold
  // "rules" when none is left.
  EXPECT_EQ(post(*api, "/api/faults/reset", "{}")["rules"], nlohmann::json::array());
  EXPECT_EQ(post(*api, "/api/macros/paircopy/run", "{}")["injected"], nlohmann::json::array());

  // A rule without a code, a command in the wrong case, a number in place of the text, and no rule
  // at all: each is refused with "rule" as the field.
  for (const char* bad : {R"({"rule": "GetMem"})", R"({"rule": "getmem:4"})", R"({"rule": 4})", "{}"}) {
    EXPECT_EQ(post(*api, "/api/faults", bad, 400)["field"], "rule") << bad;
  }
}

// A session made anew after a crash starts with the rules the page added.
TEST(ServeFaults, TheRulesOutliveASessionMadeAnew) {
  const std::filesystem::path dir = std::filesystem::path(SERVE_TEST_SCRATCH) / "faults-remade";
  std::filesystem::create_directories(dir);
  // test_misbehaver writes its count ("SetMem"), then crashes in mode 1 or returns in mode 0.
  std::ofstream(dir / "project.toml") << R"(
[project]
name = "remade"
plugin_dir = ")" MACRO_PLUGIN_DIR R"("
[[area]]
name = "W"
elements = 4
[macros.test_misbehaver]
id = "ff447e0dd9ac47e585a5d0813a97fd03"
triggers = [{ on = "change", at = "W:0" }]
[macros.test_misbehaver.variables]
"mode" = { area = "W", first = 0, length = 1 }
"count" = { area = "W", first = 1, length = 1 }
)";
  ServeProcess server({(dir / "project.toml").string(), "--port", "0"});
  ASSERT_TRUE(server.started());
  EventStream events(server);
  auto api = server.client();
  post(*api, "/api/faults", R"({"rule": "SetMem:9"})");
  // This one write both selects mode 1 and fires the macro, since the trigger watches W:0 for a
  // change.
  post(*api, "/api/registers", R"({"set": "W:0=1"})");
  const Event crashed = events.next("run");
  ASSERT_EQ(crashed.kind, "run");
  ASSERT_EQ(crashed.data.value("outcome", ""), "crashed") << crashed.data.dump();
  const auto injected = nlohmann::json::parse(R"([{"id": 1, "rule": "SetMem:9", "failed": 1}])");
  // `value` with a null default makes a missing key a plain mismatch, where `[]` on a constant
  // object must not be used for a key that is absent.
  EXPECT_EQ(crashed.data.value("injected", nlohmann::json()), injected);

  // Going from 1 to 0 is a change again, so it fires the second run, now in mode 0.
  post(*api, "/api/registers", R"({"set": "W:0=0"})");
  const Event next = events.next("run");
  ASSERT_EQ(next.kind, "run");
  ASSERT_EQ(next.data.value("outcome", ""), "returned") << next.data.dump();
  // The same id and the same count as before: the rule failed the one SetMem of this run, and the
  // failure in the crashed run is not added to make 2.
  EXPECT_EQ(next.data.value("injected", nlohmann::json()), injected);
  // Counted since the session was made anew.
  EXPECT_EQ(get(*api, "/api/faults"), nlohmann::json::parse(R"({"rules": [{"id": 1, "rule": "SetMem:9", "failed": 1}]})"));
}

TEST_F(ServeDebuggingTest, TheClockFollowsTheWallWithoutVirtualTime) {
  EXPECT_EQ(get(*api, "/api/clock")["virtual"], false);
  const auto refused = post(*api, "/api/clock", R"({"paused": true})", 409);
  EXPECT_NE(refused["error"].get<std::string>().find("--virtual-time"), std::string::npos) << refused.dump();
}

TEST(ServeClock, PausedItStandsAndAStepServesWhatFallsInItAtItsOwnTime) {
  ServeProcess server(demo({"--virtual-time"}));
  ASSERT_TRUE(server.started());
  auto api = server.client();
  auto clock = post(*api, "/api/clock", R"({"paused": true})");
  EXPECT_EQ(clock["paused"], true);
  // The base for the times below: with the clock paused, each expected time is this value plus the
  // steps made since.
  const int64_t paused_at = clock["time_ms"];
  // A first step serves what was due at the pause; then a step of 1000 ms holds one pathview run.
  clock = post(*api, "/api/clock", R"({"step_ms": 1000})");
  EXPECT_EQ(clock["time_ms"], paused_at + 1000);
  // Macros are read by position here; the check of the name further down confirms that entry 3 is
  // pathview.
  const uint64_t runs_before = get(*api, "/api/state")["macros"][3]["runs"];
  clock = post(*api, "/api/clock", R"({"step_ms": 1000})");
  EXPECT_EQ(clock["time_ms"], paused_at + 2000);
  const auto state = get(*api, "/api/state");
  ASSERT_EQ(state["macros"][3]["name"], "pathview");
  EXPECT_EQ(state["macros"][3]["runs"], runs_before + 1);
  const auto pathview = last_run(*api, "pathview");
  // A step takes in its end but not its start. If the pause is at 10000, this step covers 11001 to
  // 12000, so a macro that fires every 1000 ms runs in it exactly once.
  EXPECT_GT(pathview["start_ms"], paused_at + 1000);
  EXPECT_LE(pathview["start_ms"], paused_at + 2000);
  // Each firing that falls in a longer step runs at its own time, none skipped.
  EXPECT_EQ(post(*api, "/api/clock", R"({"step_ms": 3000})")["time_ms"], paused_at + 5000);
  std::vector<int64_t> starts;
  const auto after = get(*api, "/api/state");
  for (const auto& run : after["runs"]) {
    if (run["macro"] == "pathview") starts.push_back(run["start_ms"]);
  }
  // Needed before `end() - 4`, which would point before the start of a shorter list.
  ASSERT_GE(starts.size(), 4u);
  // The run of the previous step and the three of this one. With the pause at 10000 and a first
  // run at 11300, the step from 12000 to 15000 must add 12300, 13300 and 14300.
  EXPECT_EQ(std::vector<int64_t>(starts.end() - 4, starts.end()),
            (std::vector<int64_t>{pathview["start_ms"].get<int64_t>(), pathview["start_ms"].get<int64_t>() + 1000,
                                  pathview["start_ms"].get<int64_t>() + 2000, pathview["start_ms"].get<int64_t>() + 3000}));
  EXPECT_EQ(after["macros"][3]["skipped"], 0);
  // Standing: a run by hand starts at the paused time, however long the requests took.
  EXPECT_EQ(post(*api, "/api/macros/chainplot1/run", "{}")["start_ms"], paused_at + 5000);
  EXPECT_EQ(get(*api, "/api/clock")["time_ms"], paused_at + 5000);

  // 100 is accepted as a speed and 101 is refused below, which pins the upper limit from both
  // sides.
  clock = post(*api, "/api/clock", R"({"paused": false, "speed": 100})");
  EXPECT_EQ(clock["paused"], false);
  EXPECT_EQ(clock["speed"], 100.0);

  struct Bad {
    std::string body, field;
  };
  // Besides wrong types and values out of range, the last case sends an unknown key: it is refused
  // under its own name, so a misspelt "paused" does not pass unnoticed.
  for (const Bad& bad : std::vector<Bad>{{R"({"paused": "yes"})", "paused"},
                                         {R"({"speed": 0})", "speed"},
                                         {R"({"speed": 101})", "speed"},
                                         {R"({"speed": "fast"})", "speed"},
                                         {R"({"step_ms": 0})", "step_ms"},
                                         {R"({"step_ms": -5})", "step_ms"},
                                         {R"({"step_ms": 60001})", "step_ms"},
                                         {R"({"step_ms": 1.5})", "step_ms"},
                                         {R"({"pause": true})", "pause"}}) {
    EXPECT_EQ(post(*api, "/api/clock", bad.body, 400)["field"], bad.field) << bad.body;
  }
}

}  // namespace
}  // namespace serve_test
