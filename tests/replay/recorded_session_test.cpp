// A session recorded as a user records one at the machine and replayed at the desk: paircopy and
// the handshake in `panelsim serve --record` on the wall clock, against a Modbus slave on loopback
// that plays the controller, driven through the API and ended by SIGTERM. The recording replays
// green, alike each time; against a changed macro it fails at its first divergence, with its time;
// the scenario file written from it passes and fails the same way in panelsim test.
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "panelsim/modbus_slave/modbus_slave.h"
#include "serve/serve_process.h"
#include "support/cli_runner.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Slave = panelsim::scenario::ModbusSlave;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<Json> records_of(const fs::path& file) {
  std::vector<Json> records;
  std::istringstream lines(read_text(file));
  for (std::string line; std::getline(lines, line);) records.push_back(Json::parse(line, nullptr, false));
  return records;
}

// Whether `record` is an event of kind `e` whose fields include `fields`.
bool is_event(const Json& record, const std::string& e, const Json& fields) {
  if (!record.is_object() || record.value("e", "") != e) return false;
  for (const auto& [key, value] : fields.items()) {
    if (!record.contains(key) || record[key] != value) return false;
  }
  return true;
}

// The 1-based line of the first event of kind `e` whose fields include `fields`; 0 when none.
size_t line_of(const std::vector<Json>& records, const std::string& e, const Json& fields = Json::object()) {
  for (size_t i = 0; i < records.size(); ++i) {
    if (is_event(records[i], e, fields)) return i + 1;
  }
  return 0;
}

// Waits, as the session writes its lines as they happen, until `count` events of kind `e` with
// `fields` are in the file; false after 10 s.
bool wait_for_events(const fs::path& file, const std::string& e, const Json& fields, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::vector<Json> records = records_of(file);
    if (std::count_if(records.begin(), records.end(), [&](const Json& r) { return is_event(r, e, fields); }) >=
        static_cast<std::ptrdiff_t>(count)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Waits until the session's clock has passed the recording's last line by 2 ms: the case's times
// are whole milliseconds, and a change of the device between two actions is replayed between
// them only when they fall in different ones.
void wait_past_the_last_line(const serve_test::ServeProcess& serve, const fs::path& file) {
  const double last = records_of(file).back().value("t_ms", 0.0);
  auto api = serve.client();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto clock = api->Get("/api/clock");
    if (clock && Json::parse(clock->body, nullptr, false).value("time_ms", 0.0) >= last + 2) return;
  }
  ADD_FAILURE() << "the session's clock did not pass " << last + 2 << " ms";
}

// A recorded time in the replay's words: whole milliseconds, as seconds ("1.403").
std::string seconds(double t_ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(std::llround(t_ms)) / 1000.0);
  return text;
}

fs::path scratch(const std::string& name) {
  const fs::path dir = fs::path(REPLAY_TEST_SCRATCH) / ("recorded " + name + " " + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The example's project, as a user points it at the controller on site: the same file but the port.
fs::path pointed_at(const std::string& example, int port, const fs::path& dir) {
  const std::string text = std::regex_replace(read_text(example), std::regex("\nport = 1502\n"),
                                              "\nport = " + std::to_string(port) + "\n");
  EXPECT_NE(text, read_text(example)) << example << " no longer names port 1502";
  const fs::path copy = dir / fs::path(example).filename();
  std::ofstream(copy, std::ios::binary) << text;
  return copy;
}

// `panelsim serve PROJECT --record FILE` on the wall clock, run as `drive` does, ended by SIGTERM.
void record(const fs::path& project, const fs::path& file,
            const std::function<void(const serve_test::ServeProcess&)>& drive) {
  serve_test::ServeProcess serve({project.string(), "--port", "0", "--plugin-dir", MACRO_PLUGIN_DIR, "--record", file.string()});
  ASSERT_TRUE(serve.started());
  drive(serve);
  EXPECT_EQ(serve.terminate(), 0) << serve.rest_of_output();
  const std::vector<Json> records = records_of(file);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().value("clock", ""), "wall");
  EXPECT_EQ(records.back().value("e", ""), "end") << "SIGTERM ends the recording with its end line";
}

// paircopy run twice by hand: the operator writes a pair to copy on the controller through the
// API, then the controller changes it to one with a zero, which paircopy leaves alone (its mutant
// paircopy_condition copies it).
void record_paircopy(const fs::path& dir, const fs::path& file, Slave& slave) {
  slave.set(Slave::Table::kHolding, 0, std::vector<uint16_t>(16, 0));
  slave.start();
  const fs::path project = pointed_at(PAIRCOPY_ONLINE_PROJECT, slave.port(), dir);
  record(project, file, [&](const serve_test::ServeProcess& serve) {
    auto api = serve.client();
    const auto written = serve_test::post_json(*api, "/api/registers", R"({"set": "HR:4=4660,48879"})");
    ASSERT_TRUE(written) << "no answer";
    EXPECT_EQ(written->status, 200) << written->body;
    const auto first = serve_test::post_json(*api, "/api/macros/paircopy/run", "{}");
    ASSERT_TRUE(first) << "no answer";
    EXPECT_EQ(first->status, 200) << first->body;
    wait_past_the_last_line(serve, file);
    slave.set(Slave::Table::kHolding, 4, {0x5678, 0});
    const auto second = serve_test::post_json(*api, "/api/macros/paircopy/run", "{}");
    ASSERT_TRUE(second) << "no answer";
    EXPECT_EQ(second->status, 200) << second->body;
  });
  EXPECT_EQ(slave.values(Slave::Table::kHolding, 0, 4), (std::vector<uint16_t>{0x1234, 0xBEEF, 0x1234, 0xBEEF}));
}

// The handshake started by a write of the start bit from the API; the controller acknowledges once
// the macro has looked twice and found none, as a PLC that takes its time.
void record_handshake(const fs::path& dir, const fs::path& file, Slave& slave) {
  slave.set(Slave::Table::kHolding, 10, {0, 0});
  slave.start();
  const fs::path project = pointed_at(HANDSHAKE_PROJECT, slave.port(), dir);
  record(project, file, [&](const serve_test::ServeProcess& serve) {
    auto api = serve.client();
    const auto written = serve_test::post_json(*api, "/api/registers", R"({"set": "LW:0=1"})");
    ASSERT_TRUE(written) << "no answer";
    EXPECT_EQ(written->status, 200) << written->body;
    ASSERT_TRUE(wait_for_events(file, "read", {{"address", 11}, {"values", {0}}}, 2));
    slave.set(Slave::Table::kHolding, 11, {1});
    ASSERT_TRUE(wait_for_events(file, "run_end", {{"macro", "handshake"}}, 1));
  });
  EXPECT_EQ(slave.values(Slave::Table::kHolding, 10, 1), std::vector<uint16_t>{0}) << "the request is lowered";
}

// panelsim's output without what the sanitizers and the panel build's panel-env print of their
// own (as in replay_cli_test.cpp): neither is the replay's.
panelsim_test::Outcome panelsim(const std::string& arguments) {
  panelsim_test::Outcome outcome = panelsim_test::panelsim(arguments);
  std::string kept;
  std::istringstream lines(outcome.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("==", 0) == 0 && line.find("WARNING: ASan") != std::string::npos) continue;
    if (line.rfind("panel-env: ", 0) == 0) continue;
    kept += line + "\n";
  }
  outcome.output = kept;
  return outcome;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

struct Session {
  const char* name;
  std::function<void(const fs::path&, const fs::path&, Slave&)> record;
  const char* mutant_plugins;
  // The replay's first divergence against the mutant, after "replay: FILE: ", from the recording.
  std::function<std::string(const std::vector<Json>&)> first_divergence;
  // What panelsim test says of the scenario file against the mutant.
  std::function<std::string(const std::vector<Json>&)> scenario_mismatch;
};

TEST(RecordedSession, ReplaysGreenAndFailsAChangedMacroAtItsFirstDivergenceAsItsScenarioFileDoes) {
  const Session sessions[] = {
      {"paircopy", record_paircopy, PAIRCOPY_CONDITION_PLUGINS,
       [](const std::vector<Json>& r) {
         // The second run, by hand, at its recorded start: the mutant copies the pair with a zero.
         const size_t start = line_of(r, "run_start", {{"run", 2}});
         return "at " + seconds(r.at(start - 1)["t_ms"].get<double>()) +
                " s paircopy wrote holding 0 = [22136] to plc; the recording has no more writes to plc (it has 5)";
       },
       [](const std::vector<Json>&) {
         return std::string("writes to plc: expected 5 writes, got 9 writes, the first one more being holding 0 = "
                            "[22136 (0x5678)] (function 6)");
       }},
      {"handshake", record_handshake, HANDSHAKE_POLLS_ONCE_PLUGINS,
       [](const std::vector<Json>& r) {
         // The write of the start bit fires the run; the mutant gives up after its first 100 ms.
         const double written = r.at(line_of(r, "write", {{"source", "api"}}) - 1)["t_ms"].get<double>();
         const size_t start = line_of(r, "run_start", {{"macro", "handshake"}});
         const Json& end = r.at(line_of(r, "run_end", {{"macro", "handshake"}}) - 1);
         const std::string gave_up = seconds(std::llround(written) + 100);
         return "at " + gave_up + " s handshake (rising LW:0.0) ended at " + gave_up + " s; the recording has it end at " +
                seconds(end["t_ms"].get<double>()) + " s (run " + r.at(start - 1)["run"].dump() + ", line " +
                std::to_string(start) + ")";
       },
       [](const std::vector<Json>& r) {
         const Json& start = r.at(line_of(r, "run_start", {{"macro", "handshake"}}) - 1);
         return "runs of handshake: expected started " + seconds(start["t_ms"].get<double>()) + " s (rising LW:0.0)";
       }},
  };
  for (const Session& session : sessions) {
    SCOPED_TRACE(session.name);
    const fs::path dir = scratch(session.name);
    const fs::path file = dir / "site.jsonl";
    Slave slave(Slave::Transport::kTcp, 1);
    session.record(dir, file, slave);
    if (::testing::Test::HasFatalFailure()) return;
    const std::vector<Json> records = records_of(file);
    const std::string quoted = "'" + file.string() + "'";
    const std::string shipped = " --plugin-dir '" MACRO_PLUGIN_DIR "'";
    const std::string mutant = std::string(" --plugin-dir '") + session.mutant_plugins + "'";

    const panelsim_test::Outcome green = panelsim("replay " + quoted + shipped);
    EXPECT_EQ(green.status, 0) << green.output << read_text(file);
    EXPECT_TRUE(std::regex_match(green.output, std::regex("replay: " + std::regex_replace(file.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                                                          R"(: \d+ runs?, .* as recorded\n)")))
        << green.output;
    EXPECT_EQ(panelsim("replay " + quoted + shipped).output, green.output) << "the same recording replays alike";

    const panelsim_test::Outcome changed = panelsim("replay " + quoted + mutant);
    EXPECT_EQ(changed.status, 1) << changed.output;
    EXPECT_EQ(first_line(changed.output), "replay: " + file.string() + ": " + session.first_divergence(records))
        << changed.output << read_text(file);
    EXPECT_EQ(panelsim("replay " + quoted + mutant).output, changed.output) << "the same recording replays alike";

    const std::string scenario = (dir / "site.scenarios.toml").string();
    const panelsim_test::Outcome written = panelsim("replay " + quoted + " --to-scenario '" + scenario + "'");
    ASSERT_EQ(written.status, 0) << written.output;
    const std::string test = "test '" + scenario + "' --output '" + (dir / "cases").string() + "'";
    const panelsim_test::Outcome passed = panelsim(test + shipped);
    EXPECT_EQ(passed.status, 0) << passed.output << read_text(scenario);
    EXPECT_NE(passed.output.find("1 passed, 0 failed"), std::string::npos) << passed.output;
    const panelsim_test::Outcome failed = panelsim(test + mutant);
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_NE(failed.output.find(session.scenario_mismatch(records)), std::string::npos)
        << failed.output << read_text(scenario);
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
  }
}

}  // namespace
