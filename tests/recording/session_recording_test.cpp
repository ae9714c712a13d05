// Sessions recorded by panelsim as a user runs it: `run --for` of the handshake against a Modbus
// slave on loopback, `serve` written to through its API and ended by SIGTERM or killed, the
// bound, and the mistakes of the command line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "panelsim/modbus_slave/modbus_slave.h"
#include "panelsim/recording/project_hash.h"
#include "support/cli_runner.h"

namespace {

using Json = nlohmann::json;
using Slave = panelsim::scenario::ModbusSlave;

std::filesystem::path scratch(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path dir =
      std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / ("recording-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<Json> records_of(const std::filesystem::path& path) {
  std::vector<Json> records;
  for (const std::string& line : lines_of(path)) records.push_back(Json::parse(line));
  return records;
}

// The first event line of kind `e` whose fields include all of `fields`, or null.
Json find_event(const std::vector<Json>& records, const std::string& e, const Json& fields = Json::object()) {
  for (const Json& r : records) {
    if (r.value("e", "") != e) continue;
    bool all = true;
    for (const auto& [key, value] : fields.items()) all = all && r.contains(key) && r[key] == value;
    if (all) return r;
  }
  return nullptr;
}

// The handshake (raises holding 10, polls holding 11) and the ticker, which watches input
// registers 0-1 (polled with values) and input register 40 (which the slave refuses).
std::filesystem::path handshake_project(const std::filesystem::path& dir, int port) {
  std::ofstream(dir / "handshake.toml") << R"([project]
name = "handshake"
plugin_dir = ")" EXAMPLE_PLUGIN_DIR R"("
[modbus.plc]
transport = "tcp"
host = "127.0.0.1"
port = )" << port << R"(
unit = 1
timeout_ms = 500
poll_ms = 100
[[area]]
name = "LW"
elements = 16
[[area]]
name = "PLC"
elements = 2
modbus = { device = "plc", table = "holding", first = 10 }
[[area]]
name = "ST"
elements = 2
modbus = { device = "plc", table = "input", first = 0 }
[[area]]
name = "GONE"
elements = 1
modbus = { device = "plc", table = "input", first = 40 }
[macros.handshake]
id = "88e52ce6279e428a940087939f3c3e53"
triggers = [{ on = "rising", at = "LW:0", bit = 0 }]
[macros.handshake.variables]
"1" = { area = "PLC", first = 0, length = 2 }
"2" = { area = "LW", first = 0, length = 3 }
[macros.ticker]
id = "ce8cdfaf97c94f61a98b04238ac47687"
triggers = [{ on = "change", at = "ST:0-1" }, { on = "change", at = "GONE:0" }]
[macros.ticker.variables]
"1" = { area = "LW", first = 8, length = 1 }
)";
  return dir / "handshake.toml";
}

TEST(SessionRecording, ARunForOfTheHandshakeAgainstADeviceHasEveryKindOfTheFormat) {
  Slave slave(Slave::Transport::kTcp, 1);
  slave.set(Slave::Table::kHolding, 10, {0, 1});  // the acknowledgement is there at the first look
  slave.set(Slave::Table::kInput, 0, {7, 8});
  slave.answer_exception(Slave::Table::kInput, 40, 40, 2);
  slave.start();
  const std::filesystem::path dir = scratch("handshake");
  const std::filesystem::path project = handshake_project(dir, slave.port());
  const std::filesystem::path file = dir / "session.jsonl";
  const auto outcome = panelsim_test::panelsim("run '" + project.string() + "' --for 1s --virtual-time --set LW:5=7,-1 --at 200ms LW:0=1 --record '" +
                                               file.string() + "' --output '" + (dir / "out").string() + "'");
  EXPECT_EQ(outcome.status, 0) << outcome.output;

  const std::vector<Json> records = records_of(file);
  ASSERT_GE(records.size(), 3u);
  const Json& header = records.front();
  EXPECT_EQ(header["recording"], "panelsim");
  EXPECT_EQ(header["version"], 1);
  EXPECT_EQ(header["command"], "run");
  EXPECT_EQ(header["project"], project.string());
  EXPECT_EQ(header["project_sha256"], *panelsim::file_sha256_hex(project.string()));
  EXPECT_EQ(header["clock"], "virtual");
  EXPECT_EQ(header["limit_bytes"], 268435456);
  EXPECT_EQ(header["set"], Json::parse(R"([{"area":"LW","index":5,"values":[7,-1]}])"));  // the start, not a change
  EXPECT_TRUE(std::regex_match(header["started_utc"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));

  // The polls at the start: values of the watched registers, and the refused one's code.
  const Json poll = find_event(records, "read", {{"table", "input"}, {"address", 0}});
  ASSERT_FALSE(poll.is_null());
  EXPECT_EQ(poll["values"], Json({7, 8}));
  EXPECT_FALSE(poll.contains("run"));
  const Json refused = find_event(records, "read", {{"address", 40}});
  ASSERT_FALSE(refused.is_null());
  EXPECT_EQ(refused["code"], 92);
  EXPECT_EQ(refused["count"], 1);
  EXPECT_FALSE(refused.contains("values"));

  const Json at = find_event(records, "write");
  ASSERT_FALSE(at.is_null());
  EXPECT_EQ(at, Json::parse(R"({"t_ms":200,"e":"write","source":"at","area":"LW","index":0,"values":[1]})"));

  const Json start = find_event(records, "run_start", {{"macro", "handshake"}});
  ASSERT_FALSE(start.is_null());
  EXPECT_EQ(start["t_ms"], 200);
  EXPECT_EQ(start["cause"], "rising LW:0.0");
  const Json run = start["run"];
  EXPECT_EQ(run, 1);  // the ticker's change fires only when the polled values change
  const Json raised = find_event(records, "device_write", {{"run", run}, {"values", {1}}});
  ASSERT_FALSE(raised.is_null());
  EXPECT_EQ(raised["device"], "plc");
  EXPECT_EQ(raised["table"], "holding");
  EXPECT_EQ(raised["address"], 10);
  EXPECT_EQ(raised["function"], 6);
  const Json looked = find_event(records, "read", {{"run", run}, {"address", 11}});
  ASSERT_FALSE(looked.is_null());
  EXPECT_EQ(looked["values"], Json({1}));
  EXPECT_EQ(looked["t_ms"], 300);  // after the macro's first 100 ms "Delay"
  EXPECT_FALSE(find_event(records, "device_write", {{"run", run}, {"values", {0}}}).is_null());
  const Json end_of_run = find_event(records, "run_end", {{"run", run}});
  ASSERT_FALSE(end_of_run.is_null());
  EXPECT_EQ(end_of_run["macro"], "handshake");
  EXPECT_EQ(end_of_run["result"], 0);
  EXPECT_EQ(end_of_run["failed"], Json::array());

  const Json& end = records.back();
  EXPECT_EQ(end["e"], "end");
  EXPECT_EQ(end["t_ms"], 1000);
  EXPECT_EQ(end["lines"], records.size() - 2);
  // LW 0 (the start bit) and LW 2 (the result, acknowledged) changed; the device's areas are not listed.
  EXPECT_EQ(end["registers"], Json::parse(R"([{"area":"LW","index":0,"values":[1]},{"area":"LW","index":2,"values":[1]}])"));
  for (const auto& [kind, count] : end["dropped"].items()) EXPECT_EQ(count, 0) << kind;

  double last = 0;
  for (size_t i = 1; i < records.size(); ++i) {
    EXPECT_GE(records[i]["t_ms"].get<double>(), last) << records[i].dump();
    last = records[i]["t_ms"].get<double>();
  }
}

// While the handshake waits in its "Delay", the session polls the device: those reads are the
// session's, not the run's, though the run is in progress.
TEST(SessionRecording, APollWhileARunWaitsIsNoReadOfTheRun) {
  Slave slave(Slave::Transport::kTcp, 1);
  slave.set(Slave::Table::kHolding, 10, {0, 0});  // never acknowledged: the run waits to the end
  slave.set(Slave::Table::kInput, 0, {7, 8});
  slave.answer_exception(Slave::Table::kInput, 40, 40, 2);
  slave.start();
  const std::filesystem::path dir = scratch("waiting");
  const std::filesystem::path file = dir / "waiting.jsonl";
  const auto outcome = panelsim_test::panelsim("run '" + handshake_project(dir, slave.port()).string() +
                                               "' --for 1s --virtual-time --at 0s LW:0=1 --record '" + file.string() +
                                               "' --output '" + (dir / "out").string() + "'");
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  const std::vector<Json> records = records_of(file);
  const Json start = find_event(records, "run_start");
  const Json end = find_event(records, "run_end");
  ASSERT_FALSE(start.is_null());
  ASSERT_FALSE(end.is_null());
  EXPECT_EQ(end["stopped"], "cut off at the end");
  int polls_meanwhile = 0, reads_of_the_run = 0;
  for (const Json& r : records) {
    if (r.value("e", "") != "read") continue;
    if (r["table"] == "input") {
      EXPECT_FALSE(r.contains("run")) << r.dump();
      if (r["t_ms"] > start["t_ms"] && r["t_ms"] < end["t_ms"]) ++polls_meanwhile;
    } else {
      EXPECT_EQ(r["run"], 1) << r.dump();
      ++reads_of_the_run;
    }
  }
  EXPECT_GT(polls_meanwhile, 0);
  EXPECT_EQ(reads_of_the_run, 10);  // every 100 ms, from 100 ms to the end at 1 s
}

// A TCP server on loopback at a port the system picks: answers "PONG\n" to what its one client sends.
class PongServer {
 public:
  PongServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[64];
      if (read(client, buffer, sizeof buffer) > 0) (void)!::write(client, "PONG\n", 5);
      close(client);
    });
  }
  ~PongServer() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(SessionRecording, BytesOfSocketsAndPortsAndCanFramesBothWays) {
  PANELSIM_SKIP_WITHOUT_PANEL_ENVIRONMENT();
  PongServer server;
  const std::filesystem::path dir = scratch("comms");
  std::ofstream(dir / "comms.toml") << R"([project]
name = "comms"
plugin_dir = ")" EXAMPLE_PLUGIN_DIR R"("
[[area]]
name = "LW"
elements = 64
[macros.commlink]
id = "ae3922cb8dd14ad09512fc0e345404a2"
triggers = [{ on = "start" }]
[macros.commlink.variables]
"1" = { area = "LW", first = 0, length = 8 }
"2" = { area = "LW", first = 16, length = 16 }
[ports.1]
kind = "pty"
)";
  const std::filesystem::path file = dir / "comms.jsonl";
  const auto outcome = panelsim_test::panelsim("run '" + (dir / "comms.toml").string() + "' --for 1s --virtual-time --set LW:0=" +
                                               std::to_string(server.port()) + " --can-inject 181#07 --record '" +
                                               file.string() + "' --output '" + (dir / "out").string() + "'");
  EXPECT_EQ(outcome.status, 4) << outcome.output;  // nothing answers on the port: its read times out
  const std::vector<Json> records = records_of(file);
  const std::string socket = "127.0.0.1:" + std::to_string(server.port());
  EXPECT_EQ(find_event(records, "can_in"), Json::parse(R"({"t_ms":0,"e":"can_in","id":385,"extended":false,"data":"07"})"));
  EXPECT_FALSE(find_event(records, "bytes_out", {{"run", 1}, {"socket", socket}, {"data", "50494e470a"}}).is_null());
  EXPECT_FALSE(find_event(records, "bytes_in", {{"socket", socket}, {"data", "504f4e470a"}}).is_null());
  EXPECT_FALSE(find_event(records, "bytes_out", {{"run", 1}, {"port", 1}, {"data", "110300000001869a"}}).is_null());
  EXPECT_FALSE(find_event(records, "can_out", {{"run", 1}, {"id", 0x601}, {"data", "07"}}).is_null());
  EXPECT_FALSE(find_event(records, "can_out", {{"run", 1}, {"id", 0x281}, {"data", "0700"}}).is_null());
  // The frames sent are read from the bus's log at the run's end, before its end line.
  EXPECT_EQ(records[records.size() - 2], Json::parse(R"({"t_ms":500,"e":"run_end","run":1,"macro":"commlink","result":0,"failed":["Inport:kPortTimeout"]})"));
}

// test_misbehaver on each change of W 0: 1 crashes, 0 returns 0.
std::filesystem::path crash_project(const std::filesystem::path& dir) {
  std::ofstream(dir / "crash.toml") << R"([project]
name = "crash"
[[area]]
name = "W"
elements = 8
[macros.test_misbehaver]
id = "ff447e0dd9ac47e585a5d0813a97fd03"
triggers = [{ on = "change", at = "W:0" }]
[macros.test_misbehaver.variables]
"mode" = { area = "W", first = 0, length = 1 }
"count" = { area = "W", first = 1, length = 1 }
)";
  return dir / "crash.toml";
}

TEST(SessionRecording, ARunThatCrashedIsStoppedAndTheSessionStillEndsItsRecording) {
  const std::filesystem::path dir = scratch("crash");
  crash_project(dir);
  const std::filesystem::path file = dir / "crash.jsonl";
  const auto outcome = panelsim_test::panelsim("run '" + (dir / "crash.toml").string() + "' --plugin-dir " MACRO_PLUGIN_DIR
                                               " --for 1s --virtual-time --at 100ms W:0=1 --record '" + file.string() +
                                               "' --output '" + (dir / "out").string() + "'");
  EXPECT_EQ(outcome.status, 5) << outcome.output;
  const std::vector<Json> records = records_of(file);
  const Json crashed = find_event(records, "run_end", {{"macro", "test_misbehaver"}});
  ASSERT_FALSE(crashed.is_null()) << outcome.output;
  EXPECT_EQ(crashed["stopped"], "crashed (SIGSEGV)");
  EXPECT_FALSE(crashed.contains("result"));
  EXPECT_EQ(records.back()["e"], "end");
  EXPECT_EQ(records.back()["t_ms"], 100);  // the session stopped at the crash
}

std::string run_demo(const std::filesystem::path& dir, const std::string& options) {
  return "run " DEMO_PROJECT " --for 20s --virtual-time --plugin-dir " MACRO_PLUGIN_DIR " --no-frames --output '" +
         (dir / "out").string() + "' " + options;
}

TEST(SessionRecording, TheLimitDropsEventsAndKeepsTheEndLine) {
  const std::filesystem::path dir = scratch("limit");
  const std::filesystem::path file = dir / "small.jsonl";
  const auto outcome = panelsim_test::panelsim(run_demo(dir, "--record '" + file.string() + "' --record-limit 2K"));
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_LE(std::filesystem::file_size(file), 2048u);
  const std::vector<Json> records = records_of(file);
  ASSERT_GE(records.size(), 2u);
  const Json& end = records.back();
  ASSERT_EQ(end["e"], "end");
  EXPECT_EQ(end["lines"], records.size() - 2);
  EXPECT_GT(end["dropped"]["run_start"].get<int>(), 0) << end.dump();
  EXPECT_EQ(end["dropped"]["run_start"], end["dropped"]["run_end"]);
}

TEST(SessionRecording, MistakesAreRefusedBeforeAnythingRuns) {
  const std::filesystem::path dir = scratch("mistakes");
  const struct {
    std::string options;
    int status;
    std::string said;
  } cases[] = {
      {"paircopy --record " + (dir / "r.jsonl").string(), 2,
       "panelsim: --record records a session of the project's triggers: use it with --for DURATION and no MACRO, or with serve"},
      {"--for 1s --record " + (dir / "no/folder/r.jsonl").string(), 2,
       "panelsim: --record " + (dir / "no/folder/r.jsonl").string() + ": cannot make the file: No such file or directory"},
      {"--for 1s --record " + (dir / "r.jsonl").string() + " --record-limit 100", 2,
       "panelsim: --record-limit 100: the smallest limit is 1024 bytes (a header and an end line)"},
      {"--for 1s --record-limit 1M", 2, "--record-limit requires --record"},
  };
  for (const auto& c : cases) {
    const auto outcome = panelsim_test::panelsim("run " DEMO_PROJECT " --plugin-dir " MACRO_PLUGIN_DIR " " + c.options);
    EXPECT_EQ(outcome.status, c.status) << c.options << "\n" << outcome.output;
    EXPECT_NE(outcome.output.find(c.said), std::string::npos) << c.options << "\n" << outcome.output;
    EXPECT_EQ(outcome.output.find("macro runs:"), std::string::npos) << "it ran: " << c.options;
  }
  // serve says it before its URL, and serves nothing.
  const std::string missing = (dir / "no/folder/s.jsonl").string();
  const auto served = panelsim_test::panelsim("serve " DEMO_PROJECT " --port 0 --plugin-dir " MACRO_PLUGIN_DIR
                                              " --record " + missing);
  EXPECT_EQ(served.status, 2) << served.output;
  EXPECT_NE(served.output.find("panelsim: --record " + missing + ": cannot make the file: No such file or directory"),
            std::string::npos)
      << served.output;
  EXPECT_EQ(served.output.find("http://"), std::string::npos) << served.output;
}

TEST(SessionRecording, AFullDiskIsSaidOnceAndFailsASessionThatPassed) {
  const std::filesystem::path dir = scratch("full");
  const auto outcome = panelsim_test::panelsim(run_demo(dir, "--record /dev/full"));
  EXPECT_EQ(outcome.status, 1) << outcome.output;
  const std::string said = "cannot write the recording /dev/full: No space left on device";
  const size_t first = outcome.output.find(said);
  ASSERT_NE(first, std::string::npos) << outcome.output;
  // Once as it happened, once in the summary; never "passed".
  EXPECT_EQ(outcome.output.find(said, outcome.output.find(said, first + 1) + 1), std::string::npos) << outcome.output;
  EXPECT_EQ(outcome.output.find("exit status 0"), std::string::npos);
}

// `panelsim serve` with its URL read; SIGTERM or SIGKILL ends it.
class RecordedServe {
 public:
  explicit RecordedServe(const std::filesystem::path& file, const std::string& project = DEMO_PROJECT) {
    started_ = panelsim_test::start_panelsim(
        {"serve", project, "--port", "0", "--plugin-dir", MACRO_PLUGIN_DIR, "--record", file.string()}, false);
    std::string line;
    char c = 0;
    while (read(started_.output, &c, 1) == 1 && c != '\n') line += c;
    url_ = line;
    std::smatch m;
    if (std::regex_search(line, m, std::regex(R"(:(\d+)/\?token=([0-9a-f]+))"))) {
      port_ = std::stoi(m[1]);
      token_ = m[2];
    }
  }
  ~RecordedServe() {
    if (started_.pid > 0) end(SIGKILL);
  }
  // POST /api/registers {"set": SET}; the status of the answer.
  int write(const std::string& set, bool from_page = false) const {
    const std::string body = R"({"set": ")" + set + R"("})";
    std::string request = "POST /api/registers HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nX-Panel-Token: " + token_ + "\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n";
    if (from_page) request += "Origin: http://127.0.0.1:" + std::to_string(port_) + "\r\n";
    request += "\r\n" + body;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    (void)!::write(fd, request.data(), request.size());
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    close(fd);
    return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : -1;
  }
  // Sends `signal`, reads stdout to its end and waits; the exit status (-1: killed).
  int end(int signal) {
    kill(started_.pid, signal);
    char buffer[4096];
    while (read(started_.output, buffer, sizeof buffer) > 0) {
    }
    close(started_.output);
    int status = 0;
    waitpid(started_.pid, &status, 0);
    started_.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& url() const { return url_; }

 private:
  panelsim_test::StartedPanelsim started_;
  int port_ = 0;
  std::string token_, url_;
};

TEST(SessionRecording, AServeSessionEndedBySigtermHasItsWritesItsRunsAndTheEndLineButNoToken) {
  const std::filesystem::path dir = scratch("serve");
  const std::filesystem::path file = dir / "serve.jsonl";
  RecordedServe serve(file);
  ASSERT_GT(serve.port(), 0) << serve.url();
  EXPECT_EQ(serve.write("LW:704=1,2"), 200);
  EXPECT_EQ(serve.write("LW:704=3", /*from_page=*/true), 200);
  EXPECT_EQ(serve.end(SIGTERM), 0);

  const std::vector<Json> records = records_of(file);
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records.front()["command"], "serve");
  EXPECT_EQ(records.front()["clock"], "wall");
  const Json api = find_event(records, "write", {{"source", "api"}});
  ASSERT_FALSE(api.is_null());
  EXPECT_EQ(api["values"], Json({1, 2}));
  EXPECT_EQ(find_event(records, "write", {{"source", "page"}})["values"], Json({3}));
  // Each write fires paircopy, whose run follows its write.
  size_t write_line = 0, run_line = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (write_line == 0 && records[i].value("e", "") == "write") write_line = i;
    if (run_line == 0 && records[i].value("macro", "") == "paircopy" && records[i]["e"] == "run_start") run_line = i;
  }
  ASSERT_GT(run_line, write_line);
  EXPECT_EQ(records[run_line]["cause"], "change LW:704-705");
  EXPECT_EQ(records.back()["e"], "end");

  std::ifstream in(file);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(serve.token().size(), 32u);
  EXPECT_EQ(bytes.find(serve.token()), std::string::npos);
  EXPECT_EQ(bytes.find("token"), std::string::npos);
}

// Whether a line holding `text` reaches `file` within 5 s (the session writes as it goes).
bool wait_for_line(const std::filesystem::path& file, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& line : lines_of(file)) {
      if (line.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class ServeHandshake : public ::testing::Test {
 protected:
  void start(uint16_t acknowledgement) {
    slave_.set(Slave::Table::kHolding, 10, {0, acknowledgement});
    slave_.set(Slave::Table::kInput, 0, {7, 8});
    slave_.answer_exception(Slave::Table::kInput, 40, 40, 2);
    slave_.start();
    const std::filesystem::path dir = scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
    file_ = dir / "serve.jsonl";
    serve_ = std::make_unique<RecordedServe>(file_, handshake_project(dir, slave_.port()).string());
    ASSERT_GT(serve_->port(), 0) << serve_->url();
    // The write is answered at once; the run it fires waits in its "Delay" on the wall clock.
    ASSERT_EQ(serve_->write("LW:0=1"), 200);
  }
  // The kinds of the outside writes and of the run's lines, in order.
  static std::vector<std::string> kinds_of(const std::vector<Json>& records) {
    std::vector<std::string> kinds;
    for (const Json& r : records) {
      const std::string e = r.value("e", "");
      if (e == "write" || r.contains("run")) kinds.push_back(e);
    }
    return kinds;
  }

  Slave slave_{Slave::Transport::kTcp, 1};
  std::filesystem::path file_;
  std::unique_ptr<RecordedServe> serve_;
};

// On the wall clock in serve: the write from the API, the handshake's run that it fires, and the
// run's reads and writes on the device, in the order they happened.
TEST_F(ServeHandshake, TheRunAndWhatItDidOnTheDeviceFollowTheWrite) {
  start(1);  // acknowledged at the first look
  ASSERT_TRUE(wait_for_line(file_, R"("e":"run_end")"));
  EXPECT_EQ(serve_->end(SIGTERM), 0);
  const std::vector<Json> records = records_of(file_);
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records.front()["clock"], "wall");
  EXPECT_EQ(kinds_of(records),
            (std::vector<std::string>{"write", "run_start", "device_write", "read", "device_write", "run_end"}));
  const Json looked = find_event(records, "read", {{"run", 1}});
  ASSERT_FALSE(looked.is_null());
  EXPECT_EQ(looked["address"], 11);
  EXPECT_EQ(looked["values"], Json({1}));
  EXPECT_GE(looked["t_ms"].get<double>(), find_event(records, "run_start")["t_ms"].get<double>() + 100);  // after its "Delay"
  EXPECT_EQ(find_event(records, "run_end")["result"], 0);
  EXPECT_EQ(records.back()["e"], "end");
  EXPECT_EQ(slave_.writes().size(), 2u);
}

// SIGTERM while the run waits: its end, cut off, comes before the end line (it came after it,
// from the session's teardown, and was missing from the summary).
TEST_F(ServeHandshake, ARunStillWaitingAtSigtermEndsBeforeTheEndLine) {
  start(0);  // never acknowledged: the run waits 2 s
  ASSERT_TRUE(wait_for_line(file_, R"("e":"read","run":1)"));
  EXPECT_EQ(serve_->end(SIGTERM), 0);
  const std::vector<Json> records = records_of(file_);
  ASSERT_GE(records.size(), 3u);
  const std::vector<std::string> kinds = kinds_of(records);
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.back(), "run_end");
  // The signal finds the run waiting in its "Delay" (cut off at the end) or, rarely, inside one of
  // its reads (stopped there): either way the session's end, which fails no run.
  const std::string stopped = find_event(records, "run_end")["stopped"];
  EXPECT_TRUE(stopped == "cut off at the end" || stopped == "interrupted (SIGTERM)") << stopped;
  EXPECT_EQ(records.back()["e"], "end");
}

// serve makes its session anew after a crash: the recording goes on, hearing the new session,
// and counts the runs over both.
TEST(SessionRecording, AServeSessionMadeAnewAfterACrashIsRecordedOn) {
  const std::filesystem::path dir = scratch("remade");
  const std::filesystem::path file = dir / "remade.jsonl";
  RecordedServe serve(file, crash_project(dir).string());
  ASSERT_GT(serve.port(), 0) << serve.url();
  EXPECT_EQ(serve.write("W:0=1"), 200);  // crashes
  EXPECT_EQ(serve.write("W:0=0"), 200);  // in the session made anew: returns 0
  ASSERT_TRUE(wait_for_line(file, R"("run":2)"));
  EXPECT_EQ(serve.end(SIGTERM), 5);
  const std::vector<Json> records = records_of(file);
  EXPECT_EQ(find_event(records, "run_end", {{"run", 1}})["stopped"], "crashed (SIGSEGV)");
  EXPECT_EQ(find_event(records, "run_end", {{"run", 2}})["result"], 0);
  EXPECT_EQ(find_event(records, "write", {{"values", {0}}})["source"], "api");
  EXPECT_EQ(records.back()["e"], "end");
}

TEST(SessionRecording, AKilledServeSessionKeepsWholeLines) {
  const std::filesystem::path dir = scratch("killed");
  const std::filesystem::path file = dir / "killed.jsonl";
  RecordedServe serve(file);
  ASSERT_GT(serve.port(), 0) << serve.url();
  EXPECT_EQ(serve.write("LW:704=5,6"), 200);  // answered after its run: the lines are in the file
  serve.end(SIGKILL);
  const std::vector<std::string> lines = lines_of(file);
  ASSERT_GE(lines.size(), 3u);
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_TRUE(Json::accept(lines[i])) << lines[i];
  EXPECT_FALSE(find_event(records_of(file), "run_end", {{"macro", "paircopy"}}).is_null());
  EXPECT_TRUE(find_event(records_of(file), "end").is_null());
}

}  // namespace
