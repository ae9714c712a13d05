// The one rule for writes of register values from outside the macros (--set, --at, a scenario
// step, the live view): a device area's values go to its device, the panel's own area's into its
// copy, and values that do not all fit are stored and sent nowhere. Against the scenarios' scripted
// device on 127.0.0.1 at a port the system picks.
#include "panelsim/session/register_write.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panelsim/cli/summary.h"
#include "panelsim/registers/register_values.h"
#include "panelsim/modbus_slave/modbus_slave.h"

namespace panelsim {
namespace {

using Slave = scenario::ModbusSlave;

// "HR", holding registers 0-7 of the device "plc" at `port`, and the panel's own "W".
struct Panel {
  explicit Panel(int port) : devices({device_at(port)}) {
    for (const bool on_device : {true, false}) {
      RegisterArea area;
      area.name = on_device ? "HR" : "W";
      area.element_size = 2;
      area.element_count = 8;
      area.bytes.assign(16, 0);
      if (on_device) area.modbus = AreaModbusBinding{"plc", ModbusTable::kHolding, 0};
      bank.areas().push_back(std::move(area));
    }
  }
  static ModbusDevice device_at(int port) {
    ModbusDevice device;
    device.name = "plc";
    device.host = "127.0.0.1";
    device.port = port;
    device.unit = 1;
    device.timeout_ms = 300;
    return device;
  }
  RegisterWrite write(const std::string& text, WriteTime when = WriteTime::kDuringTheSession) {
    RegisterSet set;
    const std::string problem = parse_register_set(text, &set);
    EXPECT_EQ(problem, "") << text;
    return write_registers(bank, devices, set, when);
  }
  uint32_t element(const std::string& area, uint32_t index) { return load_register_element(*bank.find(area), index); }

  RegisterBank bank;
  ModbusAreas devices;
};

TEST(RegisterWrite, EachWriteGoesWhereItsAreaLivesAndChangesAreWhatTheSessionWrote) {
  Slave slave(Slave::Transport::kTcp, 1);
  slave.start();
  for (const WriteTime when : {WriteTime::kBeforeTheStart, WriteTime::kDuringTheSession}) {
    const bool before_start = when == WriteTime::kBeforeTheStart;
    SCOPED_TRACE(before_start ? "before the start" : "during the session");
    slave.set(Slave::Table::kHolding, 0, std::vector<uint16_t>(8, 0));
    Panel panel(slave.port());
    const RegisterWrite to_device = panel.write("HR:2=7,8", when);
    EXPECT_EQ(to_device.problem, "");
    EXPECT_TRUE(to_device.stored);
    EXPECT_EQ(slave.values(Slave::Table::kHolding, 2, 2), (std::vector<uint16_t>{7, 8}));
    EXPECT_EQ(panel.element("HR", 3), 8u);  // the copy holds what the device took

    EXPECT_EQ(panel.write("W:1=5", when).problem, "");
    EXPECT_EQ(panel.element("W", 1), 5u);
    EXPECT_EQ(slave.values(Slave::Table::kHolding, 1, 1), (std::vector<uint16_t>{0}));  // W is the panel's own

    // What the device took was written by the session; a value given before the start of the
    // panel's own area is where it starts.
    std::vector<std::string> changed;
    for (const RegisterChange& change : register_changes(panel.bank)) {
      changed.push_back(change.area + "[" + std::to_string(change.index) + "]");
    }
    const std::vector<std::string> expected =
        before_start ? std::vector<std::string>{"HR[2]", "HR[3]"} : std::vector<std::string>{"HR[2]", "HR[3]", "W[1]"};
    EXPECT_EQ(changed, expected);
  }
  slave.stop();
}

TEST(RegisterWrite, ValuesThatDoNotAllFitAreStoredAndSentNowhere) {
  Slave slave(Slave::Transport::kTcp, 1);
  slave.start();
  Panel panel(slave.port());
  for (const char* text : {"HR:6=1,2,3", "HR:0=1,70000", "W:6=1,2,3", "W:0=1,1.5", "W:4294967295=1"}) {
    SCOPED_TRACE(text);
    const RegisterWrite written = panel.write(text);
    EXPECT_NE(written.problem, "");
    EXPECT_FALSE(written.stored);
    EXPECT_EQ(written.device_code, kOk);  // nothing was sent
  }
  EXPECT_EQ(panel.write("X:0=1").problem, "the project has no area \"X\"");
  EXPECT_TRUE(slave.writes().empty());
  for (const char* area : {"HR", "W"}) {
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(panel.element(area, i), 0u) << area << "[" << i << "]";
  }
  EXPECT_TRUE(register_changes(panel.bank).empty());
  slave.stop();
}

TEST(RegisterWrite, ADeviceThatDoesNotAnswerFailsTheWriteAndNothingIsStored) {
  const int port = Slave::port_of_a_device_that_is_gone();
  Panel panel(port);
  const RegisterWrite written = panel.write("HR:0=1");
  EXPECT_FALSE(written.stored);
  EXPECT_EQ(written.device_code, kModbusNoConnection);
  EXPECT_EQ(written.problem, "area 'HR' lives on Modbus device plc (127.0.0.1:" + std::to_string(port) +
                                 "): the write failed with " + error_code_text(kModbusNoConnection) + " (Connection refused); "
                                 "nothing was stored");
  EXPECT_EQ(panel.element("HR", 0), 0u);
}

}  // namespace
}  // namespace panelsim
