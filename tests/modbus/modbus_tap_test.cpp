// What a Modbus link tells its tap: each request as it was sent, split parts one by one, with the
// values read or sent, or the code of the request that failed.
#include "panelsim/modbus/modbus_link.h"

#include <gtest/gtest.h>

#include <vector>

#include "panelsim/errors/error_codes.h"
#include "panelsim/modbus_slave/modbus_slave.h"

namespace panelsim {
namespace {

using Slave = scenario::ModbusSlave;

// Runs a ModbusLink against a scripted slave on the loopback address and compares what its tap was
// told with a fixed list. Ear copies each transfer into a Heard that owns its values, so the
// comparison can wait until the requests are done. The list follows the order of sending, and a
// call that the link splits fills several entries.
struct Heard {
  ModbusTable table;
  uint16_t address;
  size_t count;
  bool write;
  int function;
  std::vector<uint16_t> values;  // empty when none came with it
  int32_t code;
  bool operator==(const Heard& o) const {
    return table == o.table && address == o.address && count == o.count && write == o.write &&
           function == o.function && values == o.values && code == o.code;
  }
};

class Ear : public ModbusTap {
 public:
  void on_transfer(const ModbusTransfer& t) override {
    std::vector<uint16_t> values;
    // A failed read brings neither pointer but still its count, so the null test has to come
    // before the count is used; the entry then has a count of 2 and no values.
    for (size_t i = 0; (t.registers != nullptr || t.bits != nullptr) && i < t.count; ++i) {
      values.push_back(t.registers != nullptr ? t.registers[i] : t.bits[i]);
    }
    EXPECT_EQ(t.device, "plc");
    heard.push_back({t.table, t.address, t.count, t.write, t.function, values, t.code});
  }
  std::vector<Heard> heard;
};

// With from = 1 the value at address n is n + 1, so a part read from the wrong address shows up in
// its values.
std::vector<uint16_t> counting(size_t count, uint16_t from) {
  std::vector<uint16_t> values(count);
  for (size_t i = 0; i < count; ++i) values[i] = static_cast<uint16_t>(from + i);
  return values;
}

TEST(ModbusTap, EachRequestIsHeardAsSentWithItsValuesOrItsCode) {
  Slave slave(Slave::Transport::kTcp, 1);
  slave.set(Slave::Table::kHolding, 0, counting(200, 1));
  slave.set(Slave::Table::kCoils, 0, {1, 0, 1});
  // Only address 150 is refused, yet the read of 149..150 and the write of 150..151 fail as a
  // whole.
  slave.answer_exception(Slave::Table::kHolding, 150, 150, 2);
  slave.start();
  ModbusDevice device;
  device.name = "plc";
  device.host = "127.0.0.1";
  device.port = slave.port();
  device.timeout_ms = 300;
  ModbusLink link(device);
  Ear ear;
  // The link is handed a plain pointer, so the ear has to live as long as it is set; it is taken
  // off again below.
  link.set_tap(&ear);

  std::vector<uint16_t> registers(130);
  // One Modbus read may ask for at most 125 registers, so the tap hears 0..124 and 125..129 as
  // separate requests.
  ASSERT_EQ(link.read_registers(ModbusTable::kHolding, 0, 130, registers.data()), kOk);  // 125, then 5
  std::vector<uint8_t> bits(3);
  ASSERT_EQ(link.read_bits(ModbusTable::kCoils, 0, 3, bits.data()), kOk);
  EXPECT_EQ(link.read_registers(ModbusTable::kHolding, 149, 2, registers.data()), kModbusIllegalAddress);
  const uint16_t one = 7;
  ASSERT_EQ(link.write_registers(5, 1, &one), kOk);
  const std::vector<uint16_t> two = {8, 9};
  ASSERT_EQ(link.write_registers(6, 2, two.data()), kOk);
  const uint8_t coil = 1;
  ASSERT_EQ(link.write_bits(2, 1, &coil), kOk);
  const std::vector<uint16_t> refused = {1, 2};
  EXPECT_EQ(link.write_registers(150, 2, refused.data()), kModbusIllegalAddress);

  const std::vector<Heard> expected = {
      {ModbusTable::kHolding, 0, 125, false, 3, counting(125, 1), kOk},
      {ModbusTable::kHolding, 125, 5, false, 3, counting(5, 126), kOk},
      {ModbusTable::kCoils, 0, 3, false, 1, {1, 0, 1}, kOk},
      {ModbusTable::kHolding, 149, 2, false, 3, {}, kModbusIllegalAddress},  // nothing read: no values
      {ModbusTable::kHolding, 5, 1, true, 6, {7}, kOk},
      {ModbusTable::kHolding, 6, 2, true, 16, {8, 9}, kOk},
      {ModbusTable::kCoils, 2, 1, true, 5, {1}, kOk},
      {ModbusTable::kHolding, 150, 2, true, 16, {1, 2}, kModbusIllegalAddress},  // what was sent
  };
  // Stops on a different size, because the loop below indexes both lists by the length of the
  // expected one.
  ASSERT_EQ(ear.heard.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(ear.heard[i] == expected[i]) << "request " << i;

  link.set_tap(nullptr);
  // The read still succeeds without a tap, and the unchanged size shows that the ear was not
  // called.
  ASSERT_EQ(link.read_bits(ModbusTable::kCoils, 0, 1, bits.data()), kOk);
  EXPECT_EQ(ear.heard.size(), expected.size());
}

}  // namespace
}  // namespace panelsim
