// Triggers on an area that lives on a Modbus device: the scheduler polls the device at its
// poll_ms on the virtual clock, and a change that a poll sees fires as a write would. The device
// is the scenarios' scripted one, changed by the test between polls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panelsim/errors/error_codes.h"
#include "panelsim/modbus/modbus_areas.h"
#include "panelsim/modbus_slave/modbus_slave.h"
#include "panelsim/triggers/scheduler.h"

namespace panelsim::triggers {
namespace {

using Slave = scenario::ModbusSlave;

class Runs : public MacroRunner {
 public:
  std::vector<std::string> order;
  MacroRun run(const std::string& macro, int16_t) override {
    order.push_back(macro);
    return {};
  }
};

class Poller : public AreaPoller {
 public:
  Poller(ModbusAreas& devices, RegisterBank& bank) : devices_(devices), bank_(bank) {}
  int32_t poll(size_t area) override {
    RegisterArea& polled = bank_.areas()[area];
    return devices_.read(polled, 0, polled.bytes.size());
  }

 private:
  ModbusAreas& devices_;
  RegisterBank& bank_;
};

struct Fixture {
  Slave slave{Slave::Transport::kTcp, 1};
  ModbusDevice device;
  RegisterBank bank;
  std::unique_ptr<ModbusAreas> devices;
  Runs runs;
  VirtualClock clock;

  explicit Fixture(int poll_ms) {
    slave.set(Slave::Table::kHolding, 0, {0, 0, 0, 0});
    slave.start();
    device.name = "plc";
    device.host = "127.0.0.1";
    device.port = slave.port();
    device.timeout_ms = 200;
    device.poll_ms = poll_ms;
    devices = std::make_unique<ModbusAreas>(std::vector<ModbusDevice>{device});
    RegisterArea area;
    area.name = "HR";
    area.element_count = 4;
    area.bytes.assign(8, 0);
    area.modbus = AreaModbusBinding{"plc", ModbusTable::kHolding, 0};
    bank.areas().push_back(std::move(area));
  }
  ~Fixture() { slave.stop(); }
};

Trigger change_of(const std::string& macro, uint32_t first, uint32_t count) {
  Trigger t;
  t.macro = macro;
  t.kind = TriggerKind::kChange;
  t.first = first;
  t.count = count;
  t.text = "change HR";
  return t;
}

TEST(DeviceTriggers, AChangeOnTheDeviceFiresAtTheNextPoll) {
  Fixture f(100);
  f.slave.set(Slave::Table::kHolding, 1, {7});  // before the start: the start's value, no change
  Poller poller(*f.devices, f.bank);
  Scheduler scheduler(f.bank, {change_of("watcher", 1, 1), change_of("other", 3, 1)}, f.runs, f.clock);
  scheduler.poll_devices(poller, {{f.device, {0}}});
  scheduler.start();
  EXPECT_EQ(f.bank.areas()[0].bytes[2], 7);  // read at the start
  EXPECT_TRUE(f.runs.order.empty());

  f.slave.set(Slave::Table::kHolding, 1, {8});
  scheduler.advance_to(99);
  EXPECT_TRUE(f.runs.order.empty());  // the poll is not due yet
  scheduler.advance_to(100);
  EXPECT_EQ(f.runs.order, (std::vector<std::string>{"watcher"}));
  scheduler.advance_to(500);  // no change: polls fire nothing
  EXPECT_EQ(f.runs.order.size(), 1u);
  EXPECT_EQ(scheduler.polls(), 6u);  // the start's and one every 100 ms
  EXPECT_EQ(scheduler.failed_polls(), 0u);
}

// A device that stops answering is polled again after the back-off of the live view (from its
// timeout_ms of 200 ms, doubled each time), not at every period, and at its period again once it
// answers.
TEST(DeviceTriggers, AFailedPollChangesNothingAndTheDeviceIsTriedLessOften) {
  Fixture f(50);
  Poller poller(*f.devices, f.bank);
  Scheduler scheduler(f.bank, {change_of("watcher", 0, 4)}, f.runs, f.clock);
  scheduler.poll_devices(poller, {{f.device, {0}}});
  scheduler.start();
  const int port = f.slave.port();
  f.slave.stop();
  scheduler.advance_to(1500);  // fails at 50, 250, 650 and 1450, not at every 50 ms
  EXPECT_TRUE(f.runs.order.empty());
  EXPECT_EQ(scheduler.failed_polls(), 4u);
  EXPECT_EQ(scheduler.last_poll_failure(), kModbusNoConnection);

  f.slave.set(Slave::Table::kHolding, 0, {9});
  f.slave.start(port);
  scheduler.advance_to(3060);  // the next try, 1600 ms after the last, answers
  EXPECT_EQ(f.runs.order, (std::vector<std::string>{"watcher"}));
  EXPECT_EQ(scheduler.polls(), 6u);
  scheduler.advance_to(3260);  // then every 50 ms again
  EXPECT_EQ(scheduler.polls(), 10u);
  EXPECT_EQ(scheduler.failed_polls(), 4u);
}

}  // namespace
}  // namespace panelsim::triggers
