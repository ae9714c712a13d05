// The summary's "registers changed" on areas of a Modbus device: the value before is what the
// device held when the session first read it, and a change is what the session saw change,
// whatever the panel's copy held before the first read.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "panelsim/cli/summary.h"
#include "panelsim/errors/error_codes.h"
#include "panelsim/modbus/modbus_areas.h"
#include "panelsim/modbus_slave/modbus_slave.h"
#include "tcp_relay.h"

namespace panelsim {
namespace {

using Slave = scenario::ModbusSlave;
using modbus_test::TcpRelay;

ModbusDevice plc(int port) {
  ModbusDevice device;
  device.name = "plc";
  device.host = "127.0.0.1";
  device.port = port;
  device.timeout_ms = 300;
  return device;
}

// Holding registers 0-5 as area HR, read by the summary as 16-bit values.
RegisterBank holding_area() {
  RegisterArea area;
  area.name = "HR";
  area.element_count = 6;
  area.bytes.assign(12, 0);
  area.modbus = AreaModbusBinding{"plc", ModbusTable::kHolding, 0};
  RegisterBank bank;
  bank.areas().push_back(std::move(area));
  return bank;
}

const uint8_t k3333[] = {0x33, 0x33};
const uint8_t k1234[] = {0x34, 0x12};

void expect_changes(const RegisterBank& bank, const std::vector<RegisterChange>& expected) {
  const std::vector<RegisterChange> changes = register_changes(bank);
  ASSERT_EQ(changes.size(), expected.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(changes[i].index, expected[i].index) << i;
    EXPECT_EQ(changes[i].before_known, expected[i].before_known) << "HR[" << changes[i].index << "]";
    if (expected[i].before_known) {
      EXPECT_EQ(changes[i].before, expected[i].before) << "HR[" << changes[i].index << "]";
    }
    EXPECT_EQ(changes[i].after, expected[i].after) << "HR[" << changes[i].index << "]";
  }
}

// The device restarted mid-session with other values: the first value stays the one first read.
TEST(DeviceSummary, TheValueBeforeIsWhatTheSessionFirstReadFromTheDevice) {
  auto first = std::make_unique<Slave>(Slave::Transport::kTcp, 1);
  first->set(Slave::Table::kHolding, 0, {0, 0, 0, 0, 0, 0});
  first->start();
  TcpRelay relay(first->port());
  RegisterBank bank = holding_area();
  RegisterArea& hr = bank.areas()[0];
  ModbusAreas devices({plc(relay.port())});
  ASSERT_EQ(devices.read(hr, 8, 2), kOk);  // HR[4] = 0

  first->stop();
  Slave second(Slave::Transport::kTcp, 1);
  second.set(Slave::Table::kHolding, 0, {0, 0, 0, 0, 0x1111, 0});
  second.start();
  relay.cut_and_point_at(second.port());
  ASSERT_EQ(devices.read(hr, 8, 2), kOk);  // 4369 now
  ASSERT_EQ(devices.write(hr, 8, k3333, 2), kOk);
  expect_changes(bank, {{"HR", 4, 0, 0x3333}});
  second.stop();
}

// Changed on the device and back by the session: it ends as it began, no change.
TEST(DeviceSummary, AValueThatEndsAsTheSessionFirstReadItIsNoChange) {
  Slave slave(Slave::Transport::kTcp, 1);
  slave.set(Slave::Table::kHolding, 0, {0, 0, 0, 0, 0x1234, 0});
  slave.start();
  RegisterBank bank = holding_area();
  RegisterArea& hr = bank.areas()[0];
  ModbusAreas devices({plc(slave.port())});
  ASSERT_EQ(devices.read(hr, 0, 12), kOk);
  slave.set(Slave::Table::kHolding, 4, {0x1111});
  ASSERT_EQ(devices.read(hr, 8, 2), kOk);
  ASSERT_EQ(devices.write(hr, 8, k1234, 2), kOk);
  expect_changes(bank, {});

  slave.set(Slave::Table::kHolding, 5, {7});  // a change that a read saw is a change
  ASSERT_EQ(devices.read(hr, 0, 12), kOk);
  expect_changes(bank, {{"HR", 5, 0, 7}});
  slave.stop();
}

// One read that brings the first values of some elements and a change of another, on one page:
// the first values are no change.
TEST(DeviceSummary, FirstValuesReadWithAChangeAreNoChange) {
  Slave slave(Slave::Transport::kTcp, 1);
  slave.set(Slave::Table::kHolding, 0, {1, 2, 3, 4, 5, 6});
  slave.start();
  RegisterBank bank = holding_area();
  RegisterArea& hr = bank.areas()[0];
  ModbusAreas devices({plc(slave.port())});
  ASSERT_EQ(devices.read(hr, 10, 2), kOk);  // HR[5] = 6
  slave.set(Slave::Table::kHolding, 5, {60});
  ASSERT_EQ(devices.read(hr, 0, 12), kOk);  // HR[0-4] for the first time, HR[5] changed
  expect_changes(bank, {{"HR", 5, 6, 60}});
  slave.stop();
}

// Written before any read: what the device held is not known. A write of one byte reads its
// register first, which tells.
TEST(DeviceSummary, AnElementWrittenBeforeItWasReadHasNoValueBefore) {
  Slave slave(Slave::Transport::kTcp, 1);
  slave.set(Slave::Table::kHolding, 0, {0x1234, 0x5678, 0, 0, 0, 0});
  slave.start();
  RegisterBank bank = holding_area();
  RegisterArea& hr = bank.areas()[0];
  ModbusAreas devices({plc(slave.port())});
  ASSERT_EQ(devices.write(hr, 0, k1234, 2), kOk);  // the value it held, but the session did not know
  ASSERT_EQ(devices.write(hr, 3, k3333, 1), kOk);  // the high byte of HR[1]
  ASSERT_EQ(devices.read(hr, 0, 12), kOk);
  RegisterChange unknown{"HR", 0, 0, 0x1234};
  unknown.before_known = false;
  expect_changes(bank, {unknown, {"HR", 1, 0x5678, 0x3378}});
  slave.stop();
}

}  // namespace
}  // namespace panelsim
