// `panelsim serve` against a controller: a scripted Modbus slave on 127.0.0.1, at a port the
// system picks, stands in for the device that the project names.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "panelsim/modbus/device_back_off.h"
#include "panelsim/modbus_slave/modbus_slave.h"
#include "panelsim/serve/device_watch.h"
#include "serve_process.h"

namespace serve_test {
namespace {

using panelsim::scenario::ModbusSlave;
using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 50;
constexpr int kTimeoutMs = 200;

// A project whose areas are holding registers 0-15 (HR) and input registers 0-3 (IR) of the
// slave, polled every 50 ms.
std::filesystem::path device_project(const ModbusSlave& slave, const std::string& name, const std::string& triggers) {
  const std::filesystem::path dir = std::filesystem::path(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") /
                                    ("serve-device-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "project.toml") << R"(
[project]
name = "online"
plugin_dir = ")" MACRO_PLUGIN_DIR R"("
[modbus.plc]
transport = "tcp"
host = "127.0.0.1"
port = )" << slave.port() << R"(
timeout_ms = )" << kTimeoutMs << R"(
poll_ms = )" << kPollMs << R"(
[[area]]
name = "HR"
elements = 16
modbus = { device = "plc", table = "holding", first = 0 }
[[area]]
name = "IR"
elements = 4
modbus = { device = "plc", table = "input", first = 0 }
[macros.paircopy]
plugin = "paircopy.so"
id = "d3f8b0a6c1e5497e9a6b0c3f9d2e8751"
)" << triggers << R"(
[macros.paircopy.variables]
"1" = { area = "HR", first = 0, length = 4 }
"2" = { area = "HR", first = 4, length = 2 }
)";
  return dir / "project.toml";
}

class ServeDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    slave_.set(ModbusSlave::Table::kHolding, 0, std::vector<uint16_t>(16, 0));
    slave_.set(ModbusSlave::Table::kInput, 0, {7, 8, 9, 10});
    configure(slave_);
    slave_.start();
    server_ = std::make_unique<ServeProcess>(std::vector<std::string>{
        device_project(slave_, ::testing::UnitTest::GetInstance()->current_test_info()->name(), triggers()).string(),
        "--port", "0", "--plugin-dir", MACRO_PLUGIN_DIR});
    ASSERT_TRUE(server_->started());
    events_ = std::make_unique<EventStream>(*server_);
    api_ = server_->client();
  }

  virtual void configure(ModbusSlave&) {}
  // Keys of paircopy's table.
  virtual std::string triggers() const { return ""; }

  // Watches `count` elements of HR from `index`, as the page's watch does.
  void watch(int index, int count) {
    const auto res = api_->Get("/api/registers?area=HR&index=" + std::to_string(index) + "&count=" + std::to_string(count));
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
  }

  // The value of HR `index` in a registers event, or -1 when the event does not hold it.
  static int64_t value_in(const Event& event, int index) {
    for (const auto& change : event.data["changes"]) {
      if (change["area"] != "HR") continue;
      for (const auto& value : change["values"]) {
        if (value["index"] == index) return value["value"].get<int64_t>();
      }
    }
    return -1;
  }

  // The next registers event in which HR `index` holds `value` (a change of the device's state
  // republishes its watched values with their quality, unchanged).
  Event change_of(int index, int64_t value) {
    Event event = events_->next("registers");
    while (!event.kind.empty() && value_in(event, index) != value) event = events_->next("registers");
    return event;
  }

  ModbusSlave slave_{ModbusSlave::Transport::kTcp, 1};
  std::unique_ptr<ServeProcess> server_;
  std::unique_ptr<EventStream> events_;
  std::unique_ptr<httplib::Client> api_;
};

TEST_F(ServeDevice, AWatchedRangeFollowsTheDeviceAndAnUnwatchedOneIsNotRead) {
  watch(4, 2);
  const Event answering = events_->next("device");
  ASSERT_EQ(answering.kind, "device");
  EXPECT_EQ(answering.data["device"], "plc");
  EXPECT_EQ(answering.data["answering"], true);

  const auto changed_at = Clock::now();
  slave_.set(ModbusSlave::Table::kHolding, 10, {99});  // not watched
  slave_.set(ModbusSlave::Table::kHolding, 5, {0x1234});
  const Event event = change_of(5, 0x1234);
  ASSERT_EQ(event.kind, "registers");
  EXPECT_LT(Clock::now() - changed_at, std::chrono::milliseconds(10 * kPollMs));
  EXPECT_EQ(value_in(event, 5), 0x1234);
  EXPECT_EQ(value_in(event, 10), -1) << event.data.dump();
  const auto state = nlohmann::json::parse(api_->Get("/api/state")->body);
  EXPECT_EQ(state["devices"][0]["answering"], true) << state["devices"].dump();
  EXPECT_EQ(state["areas"][0]["device"], "plc");
}

TEST_F(ServeDevice, AWriteGoesToTheDeviceAndARefusalSendsNothing) {
  const auto res = post_json(*api_, "/api/registers", R"({"set": "HR:4=0x1234,7"})");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  ASSERT_EQ(slave_.writes().size(), 1u);
  EXPECT_EQ(slave_.writes()[0], (ModbusSlave::Write{1, 16, ModbusSlave::Table::kHolding, 4, {0x1234, 7}}));
  EXPECT_EQ(slave_.values(ModbusSlave::Table::kHolding, 4, 2), (std::vector<uint16_t>{0x1234, 7}));
  EXPECT_EQ(change_of(4, 0x1234).kind, "registers");

  struct Refused {
    const char* set;
    int status;
    const char* says;
  };
  for (const Refused& refused : {
           Refused{"HR:15=1,2", 400, "past"},               // --set's check of the area's end
           Refused{"HR:0=1.5", 400, "float"},               // --set's check of the value
           Refused{"IR:0=1", 400, "code 84 kModbusReadOnly"},
       }) {
    const auto answer = post_json(*api_, "/api/registers", nlohmann::json{{"set", refused.set}}.dump());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, refused.status) << refused.set << ": " << answer->body;
    const auto error = nlohmann::json::parse(answer->body);
    EXPECT_NE(error["error"].get<std::string>().find(refused.says), std::string::npos) << refused.set << ": " << answer->body;
    EXPECT_EQ(error["field"], "set");
  }
  EXPECT_EQ(slave_.writes().size(), 1u);

  slave_.stop();
  const auto failed = post_json(*api_, "/api/registers", R"({"set": "HR:4=5"})");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 502) << failed->body;
  EXPECT_NE(failed->body.find("code 80 kModbusNoConnection"), std::string::npos) << failed->body;
  const auto kept = nlohmann::json::parse(api_->Get("/api/registers?area=HR&index=4")->body);
  EXPECT_EQ(kept["values"][0]["value"], 0x1234) << "a failed write must not change the panel's copy";
}

TEST_F(ServeDevice, AStoppedDeviceIsOneNoticeTheSessionAnswersOnAndItsReturnIsShown) {
  watch(0, 4);
  ASSERT_EQ(events_->next("device").data["answering"], true);
  const int port = slave_.port();
  slave_.stop();

  const Event gone = events_->next("device");
  ASSERT_EQ(gone.kind, "device");
  EXPECT_EQ(gone.data["answering"], false);
  EXPECT_EQ(gone.data["code_name"], "kModbusNoConnection");
  EXPECT_NE(gone.data["text"].get<std::string>().find("code 80 kModbusNoConnection"), std::string::npos);

  // Many poll periods later the API still answers at once, and no second notice came.
  const auto until = Clock::now() + std::chrono::milliseconds(20 * kPollMs);
  while (Clock::now() < until) {
    const auto asked = Clock::now();
    const auto res = api_->Get("/api/summary");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(kTimeoutMs + 100));
  }

  slave_.set(ModbusSlave::Table::kHolding, 2, {42});
  slave_.start(port);
  // The next notice is the return: a second notice of the failure would come first.
  const Event back = events_->next("device");
  ASSERT_EQ(back.kind, "device");
  EXPECT_EQ(back.data["answering"], true) << "a second notice of the same failure: " << back.data.dump();
  EXPECT_NE(back.data["text"].get<std::string>().find("answering again"), std::string::npos) << back.data.dump();
  EXPECT_EQ(change_of(2, 42).kind, "registers");
}

// Each value says where it comes from and whether it is fresh: a device's watched values go stale
// when it stops answering (in the event that tells of it, and in the API), and fresh again when it
// answers; a range just watched is not fresh until it was read.
TEST_F(ServeDevice, AValueIsStaleWhileItsDeviceDoesNotAnswerAndFreshAgainAfter) {
  const auto quality_of = [this](int index) {
    const auto res = api_->Get("/api/registers?area=HR&index=" + std::to_string(index));
    return nlohmann::json::parse(res->body)["values"][0]["quality"];
  };
  const auto quality_in = [](const Event& event, int index) {
    for (const auto& change : event.data["changes"]) {
      for (const auto& value : change["values"]) {
        if (change["area"] == "HR" && value["index"] == index) return value["quality"];
      }
    }
    return nlohmann::json();
  };
  watch(0, 2);
  ASSERT_EQ(events_->next("device").data["answering"], true);
  const nlohmann::json fresh = quality_of(1);
  EXPECT_EQ(fresh["source"], "device");
  EXPECT_EQ(fresh["fresh"], true);
  EXPECT_TRUE(fresh["read_ms"].is_number()) << fresh.dump();

  const int port = slave_.port();
  slave_.stop();
  const Event failed = events_->next("device");
  ASSERT_EQ(failed.data["answering"], false);
  const nlohmann::json stale = quality_in(events_->next("registers"), 0);
  EXPECT_EQ(stale["fresh"], false) << stale.dump();
  EXPECT_EQ(stale["code"], 80);
  EXPECT_EQ(stale["code_name"], "kModbusNoConnection");
  EXPECT_NE(stale["why"].get<std::string>().find("not answering"), std::string::npos) << stale.dump();
  EXPECT_GE(stale["stale_since_ms"].get<int64_t>(), fresh["read_ms"].get<int64_t>());
  EXPECT_EQ(quality_of(1)["fresh"], false);

  slave_.start(port);
  ASSERT_EQ(events_->next("device").data["answering"], true);
  EXPECT_EQ(quality_in(events_->next("registers"), 0)["fresh"], true);
  // HR 8 is watched by this first read, which answers the panel's copy: not the device's value
  // until the next poll has read it, which tells so though the value did not change.
  const nlohmann::json first = quality_of(8);
  EXPECT_EQ(first["fresh"], false) << first.dump();
  EXPECT_EQ(first["why"], "not read yet");
  Event read = events_->next("registers");
  while (!read.kind.empty() && quality_in(read, 8).is_null()) read = events_->next("registers");
  EXPECT_EQ(quality_in(read, 8)["fresh"], true) << read.data.dump();
}

// paircopy runs on a change of the pair in HR 4-5, which the triggers poll from the device.
class ServeTriggeredDevice : public ServeDevice {
  std::string triggers() const override {
    return R"(triggers = [{ on = "change", at = "HR:4-5" }])";
  }
};

TEST_F(ServeTriggeredDevice, AWriteToTheDeviceFiresTheTriggersOnItBeforeTheAnswer) {
  const auto res = post_json(*api_, "/api/registers", R"({"set": "HR:4=0x1234,0x5678"})");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  // paircopy ran before the answer, and its copies went to the device.
  EXPECT_EQ(slave_.values(ModbusSlave::Table::kHolding, 0, 6),
            (std::vector<uint16_t>{0x1234, 0x5678, 0x1234, 0x5678, 0x1234, 0x5678}));
  const Event run = events_->next("run");
  ASSERT_EQ(run.kind, "run");
  EXPECT_EQ(run.data["cause"], "change HR:4-5");
  EXPECT_EQ(run.data["failed"], false) << run.data.dump();
}

// A device that takes requests and never answers: each try waits its whole timeout.
class ServeSilentDevice : public ServeDevice {
  void configure(ModbusSlave& slave) override { slave.stay_silent(ModbusSlave::Table::kHolding, 8, 15); }
};

TEST_F(ServeSilentDevice, IsTriedLessOftenAsItStaysSilentAndTheSessionAnswersOn) {
  watch(8, 4);
  const Event silent = events_->next("device");
  ASSERT_EQ(silent.kind, "device");
  EXPECT_EQ(silent.data["answering"], false);
  EXPECT_EQ(silent.data["code_name"], "kModbusTimeout");
  const int tried_before = slave_.requests();

  const auto from = Clock::now();
  const auto until = from + std::chrono::milliseconds(2000);
  Clock::duration slowest{};
  while (Clock::now() < until) {
    const auto asked = Clock::now();
    const auto res = api_->Get("/api/summary");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    slowest = std::max(slowest, Clock::now() - asked);
  }
  // At every poll period (50 ms after each 200 ms wait) it would be 8 tries; the back-off of 200,
  // 400, 800 ms ... makes at most 4, and a slower machine fewer.
  const int tried = slave_.requests() - tried_before;
  EXPECT_LE(tried, 4);
  EXPECT_GE(tried, 1);
  // An API request waits at most for the one try in progress.
  EXPECT_LT(slowest, std::chrono::milliseconds(kTimeoutMs + 150));
}

// How long a device that keeps failing waits for its next try: from its timeout, doubled each
// time, up to ten times the timeout; never shorter than its poll period.
TEST(DeviceWatch, ABackOffGrowsFromTheTimeoutToTenTimesIt) {
  struct Case {
    int64_t timeout_ms, poll_ms;
    uint32_t failures;
    int64_t wait_ms;
  };
  for (const Case& c : {Case{200, 50, 1, 200}, Case{200, 50, 2, 400}, Case{200, 50, 4, 1600}, Case{200, 50, 5, 2000},
                        Case{200, 50, 40, 2000}, Case{100, 5000, 3, 5000}}) {
    panelsim::ModbusDevice device;
    device.timeout_ms = static_cast<int>(c.timeout_ms);
    device.poll_ms = static_cast<int>(c.poll_ms);
    EXPECT_EQ(panelsim::device_back_off(device, c.failures).count(), c.wait_ms)
        << "timeout " << c.timeout_ms << ", poll " << c.poll_ms << ", failures " << c.failures;
  }
}

}  // namespace
}  // namespace serve_test
