// Areas bound to Modbus devices, read and written on real servers in this process: the scripted
// device of the scenarios (libmodbus; TCP on 127.0.0.1 at a port the system picks, RTU on a
// pseudo-terminal), behind a relay where answers must be changed or connections cut.
#include "panelsim/modbus/modbus_areas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "panelsim/errors/error_codes.h"
#include "panelsim/registers/byte_order.h"
#include "panelsim/modbus_slave/modbus_slave.h"
#include "tcp_relay.h"

namespace panelsim {
namespace {

using Slave = scenario::ModbusSlave;
using SlaveTable = Slave::Table;
using Transport = Slave::Transport;
using modbus_test::TcpRelay;

// The scripted slaves and the device descriptions share this unit, so requests reach the slave
// under the number it listens for. The "Unit" row of the tampered answers spells it out as 3 in
// its expected text, so a new value here needs a new text there.
constexpr int kUnit = 3;

// The name has to stay "plc": area_on binds its areas to that name, and the tests fetch the link
// with it to read its last problem and its request count.
ModbusDevice tcp_device(int port, int timeout_ms = 300) {
  ModbusDevice device;
  device.name = "plc";
  device.host = "127.0.0.1";
  device.port = port;
  device.unit = kUnit;
  device.timeout_ms = timeout_ms;
  return device;
}

// Starts from the TCP description and, for RTU, replaces what the transport needs: the serial path
// and even parity. The tests call it after the slave has started, since the port or the path comes
// from the slave itself.
ModbusDevice device_of(const Slave& slave, Transport transport, int timeout_ms = 300) {
  ModbusDevice device = tcp_device(slave.port(), timeout_ms);
  if (transport == Transport::kRtu) {
    device.transport = ModbusTransport::kRtu;
    device.serial = slave.serial_path();
    device.parity = 'E';
  }
  return device;
}

// Builds an area whose element 0 sits at address `first` of the table. The tests then give byte
// offsets into the area, not addresses: with 2-byte elements from register 10, offset 4 is
// register 12. Coils and discrete inputs take one byte per element.
RegisterArea area_on(ModbusTable table, uint32_t element_size, uint32_t elements, uint16_t first,
                     ByteOrders orders = {}) {
  RegisterArea area;
  area.name = "A";
  area.element_size = element_size;
  area.element_count = elements;
  area.orders = orders;
  // The copy starts as zeros, which several tests use as a value known to differ from the
  // device's. Widening to size_t first keeps the product from wrapping at 32 bits.
  area.bytes.assign(size_t{element_size} * elements, 0);
  area.modbus = AreaModbusBinding{"plc", table, first};
  return area;
}

std::vector<uint16_t> counting(size_t count, uint16_t from = 1) {
  std::vector<uint16_t> values(count);
  // The cast wraps past 65535 back to 0; the 300 values asked for here run from 1 to 300 and stay
  // clear of that.
  for (size_t i = 0; i < count; ++i) values[i] = static_cast<uint16_t>(from + i);
  return values;
}

// ---- every table, over TCP and RTU ----

class EveryTable : public testing::TestWithParam<Transport> {
 protected:
  // The four tables start at different addresses and hold different values, so an area that was
  // sent to the wrong table or a wrong address would not bring back the bytes the tests expect.
  EveryTable() : slave_(GetParam(), kUnit) {
    slave_.set(SlaveTable::kHolding, 10, {0x1234, 0xABCD, 0, 0});
    slave_.set(SlaveTable::kInput, 20, {7, 8});
    slave_.set(SlaveTable::kCoils, 30, {1, 0, 1, 0});
    slave_.set(SlaveTable::kDiscrete, 40, {0, 1, 1});
    slave_.start();
  }
  // Stopping in the destructor also covers a test body that an ASSERT left early, because gtest
  // still destroys the fixture.
  ~EveryTable() override { slave_.stop(); }
  Slave slave_;
};

// The writes alternate between one element and two, because the function code depends on that
// number; the list of writes near the end checks the codes and the addresses in the order they
// were sent.
TEST_P(EveryTable, ReadsAndWritesWithTheFunctionOfEachTable) {
  ModbusAreas devices({device_of(slave_, GetParam())});
  auto holding = area_on(ModbusTable::kHolding, 2, 4, 10);
  ASSERT_EQ(devices.read(holding, 0, 4), kOk);
  // A register lands in the copy low byte first, so 0x1234 becomes 34 12. The last four bytes were
  // not part of the read and keep their zeros.
  EXPECT_EQ(holding.bytes, (std::vector<uint8_t>{0x34, 0x12, 0xCD, 0xAB, 0, 0, 0, 0}));
  const uint8_t one[] = {0x11, 0x22};
  // Offset 4 is element 2, hence register 10 + 2 = 12, and the bytes 11 22 go out as 0x2211.
  ASSERT_EQ(devices.write(holding, 4, one, 2), kOk);
  const uint8_t two[] = {1, 0, 2, 0};
  ASSERT_EQ(devices.write(holding, 0, two, 4), kOk);
  EXPECT_EQ(slave_.values(SlaveTable::kHolding, 10, 4), (std::vector<uint16_t>{1, 2, 0x2211, 0}));
  EXPECT_EQ(holding.bytes, (std::vector<uint8_t>{1, 0, 2, 0, 0x11, 0x22, 0, 0}));  // the copy follows

  auto coils = area_on(ModbusTable::kCoils, 1, 4, 30);
  ASSERT_EQ(devices.read(coils, 0, 4), kOk);
  EXPECT_EQ(coils.bytes, (std::vector<uint8_t>{1, 0, 1, 0}));
  const uint8_t set[] = {5};  // any non-zero byte sets the coil, and the copy keeps 1
  // Offset 3 is coil 33. The 5 must be stored as 1, or the copy would differ from what a later
  // read of the same coil brings.
  ASSERT_EQ(devices.write(coils, 3, set, 1), kOk);
  const uint8_t clear[] = {0, 0};
  ASSERT_EQ(devices.write(coils, 0, clear, 2), kOk);
  EXPECT_EQ(slave_.values(SlaveTable::kCoils, 30, 4), (std::vector<uint16_t>{0, 0, 1, 1}));
  EXPECT_EQ(coils.bytes, (std::vector<uint8_t>{0, 0, 1, 1}));

  auto input = area_on(ModbusTable::kInput, 2, 2, 20);
  ASSERT_EQ(devices.read(input, 0, 4), kOk);
  EXPECT_EQ(input.bytes, (std::vector<uint8_t>{7, 0, 8, 0}));
  auto discrete = area_on(ModbusTable::kDiscrete, 1, 3, 40);
  // Starting at offset 1 reads inputs 41 and 42; byte 0 keeps the zero it was created with.
  ASSERT_EQ(devices.read(discrete, 1, 2), kOk);
  EXPECT_EQ(discrete.bytes, (std::vector<uint8_t>{0, 1, 1}));

  using Write = Slave::Write;
  // One register goes out with function 6 and two with 16; one coil goes with 5 and two with 15.
  // The values are compared as the device received them, so the non-zero byte 5 shows up as 1.
  EXPECT_EQ(slave_.writes(), (std::vector<Write>{{kUnit, 6, SlaveTable::kHolding, 12, {0x2211}},
                                                 {kUnit, 16, SlaveTable::kHolding, 10, {1, 2}},
                                                 {kUnit, 5, SlaveTable::kCoils, 33, {1}},
                                                 {kUnit, 15, SlaveTable::kCoils, 30, {0, 0}}}));

  // The read-only tables refuse a write without sending it.
  const int requests = slave_.requests();
  EXPECT_EQ(devices.write(input, 0, two, 4), kModbusReadOnly);
  EXPECT_EQ(devices.write(discrete, 0, set, 1), kModbusReadOnly);
  // An unchanged count on the slave's side proves that the refusal came before anything was sent.
  EXPECT_EQ(slave_.requests(), requests);
  EXPECT_EQ(input.bytes, (std::vector<uint8_t>{7, 0, 8, 0}));
}

TEST_P(EveryTable, AWriteOfOneByteKeepsTheOtherByteOfItsRegisterAsTheDeviceHoldsIt) {
  ModbusAreas devices({device_of(slave_, GetParam())});
  auto holding = area_on(ModbusTable::kHolding, 2, 2, 10);  // the copy is stale: all zero
  const uint8_t high[] = {0x99};
  // Offset 1 is the high byte of register 10. The device holds 0x1234, so replacing the high byte
  // gives 0x9934; taking the low byte from the stale copy would have written 0x9900.
  ASSERT_EQ(devices.write(holding, 1, high, 1), kOk);
  EXPECT_EQ(slave_.values(SlaveTable::kHolding, 10, 1), (std::vector<uint16_t>{0x9934}));
  // The byte that was not written is brought up to date too, from the register read before the
  // write.
  EXPECT_EQ(holding.bytes[0], 0x34);
}

INSTANTIATE_TEST_SUITE_P(Transports, EveryTable, testing::Values(Transport::kTcp, Transport::kRtu),
                         [](const testing::TestParamInfo<Transport>& tested) {
                           return tested.param == Transport::kTcp ? "Tcp" : "Rtu";
                         });

// ---- byte orders ----

struct OrderCase {
  // Used as the suffix of the test's name, so gtest needs it to be unique within the table and to
  // hold no spaces or punctuation.
  const char* name;
  uint32_t element_size;
  ByteOrderKind word;
  ByteOrderKind dword;  // also the float order
  // The registers of one element, from its lowest address: one for a 2-byte element, two for a
  // 4-byte one.
  std::vector<uint16_t> registers;
  uint32_t value;  // what the macro reads, the area's order undone
};
// Without a PrintTo, gtest would describe a failing parameter as a dump of its bytes.
void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class Orders : public testing::TestWithParam<OrderCase> {};

// Checks a round trip: the registers are read into element 0, the area's order is undone to get
// the value, then the order is applied again and the result is written to element 1, whose
// registers must equal those of element 0.
TEST_P(Orders, TheAreasOrdersReadTheRegistersAndWriteThemBack) {
  const OrderCase& c = GetParam();
  Slave slave(Transport::kTcp, kUnit);
  slave.set(SlaveTable::kHolding, 0, {0, 0, 0, 0});
  // Laid over the four zeros set just before, so that the registers of the second element exist on
  // the device when the test writes them.
  slave.set(SlaveTable::kHolding, 0, c.registers);
  slave.start();
  ModbusAreas devices({tcp_device(slave.port())});
  // Read as integer and as float: both follow their order the same way.
  for (const bool real : {false, true}) {
    ByteOrders orders;
    orders.word = c.word;
    (real ? orders.real : orders.dword) = c.dword;
    auto area = area_on(ModbusTable::kHolding, c.element_size, 2, 0, orders);
    ASSERT_EQ(devices.read(area, 0, c.element_size), kOk);
    uint8_t value[4] = {};
    std::memcpy(value, area.bytes.data(), c.element_size);
    // A 2-byte element follows the word order in both passes; a 4-byte one follows the dword order
    // in the integer pass and the float order in the other.
    const ByteOrderKind undo = c.element_size == 2 ? orders.word : (real ? orders.real : orders.dword);
    // The same call undoes the order here and applies it again before the write, which works
    // because each of these orders is its own inverse: reversing bytes or swapping words twice
    // gives the start again.
    reorder_in_place(value, c.element_size, c.element_size, undo);
    uint32_t native = 0;
    // For a 2-byte element just the first two bytes are filled, and the zeros in the rest leave
    // 0x1234 as it is on a little-endian host.
    std::memcpy(&native, value, c.element_size);
    EXPECT_EQ(native, c.value) << (real ? "float" : "integer");

    // The same value written to the next element reaches the device as the same registers.
    reorder_in_place(value, c.element_size, c.element_size, undo);
    ASSERT_EQ(devices.write(area, c.element_size, value, c.element_size), kOk);
    // Serves as both address and count: a 4-byte element takes 2 registers, so the second one
    // starts at register 2 and is 2 long.
    const int next = static_cast<int>(c.element_size / 2);
    EXPECT_EQ(slave.values(SlaveTable::kHolding, next, next), c.registers);
  }
  slave.stop();
}

using O = ByteOrderKind;
// HighWordFirst, traced: the little word order puts 34 12 78 56 in the element, undoing the word
// swap gives 78 56 34 12, and a little-endian load of that is 0x12345678. With kBig instead, all
// four bytes turn round to 56 78 12 34, which loads as 0x34127856.
INSTANTIATE_TEST_SUITE_P(
    Table, Orders,
    testing::Values(OrderCase{"WordLittle", 2, O::kLittle, O::kLittle, {0x1234}, 0x1234},
                    OrderCase{"WordBig", 2, O::kBig, O::kLittle, {0x1234}, 0x1234},
                    // word_order little: each register 34 12, 78 56 in the element.
                    OrderCase{"LowWordFirst", 4, O::kLittle, O::kLittle, {0x1234, 0x5678}, 0x56781234},
                    OrderCase{"HighWordFirst", 4, O::kLittle, O::kWordSwapped, {0x1234, 0x5678}, 0x12345678},
                    OrderCase{"BytesSwappedInEachWord", 4, O::kLittle, O::kBig, {0x1234, 0x5678}, 0x34127856},
                    // word_order big: each register 12 34, 56 78.
                    OrderCase{"BigBig", 4, O::kBig, O::kBig, {0x1234, 0x5678}, 0x12345678},
                    OrderCase{"BigLittle", 4, O::kBig, O::kLittle, {0x1234, 0x5678}, 0x78563412},
                    OrderCase{"BigWordSwapped", 4, O::kBig, O::kWordSwapped, {0x1234, 0x5678}, 0x34127856}),
    [](const testing::TestParamInfo<OrderCase>& tested) { return std::string(tested.param.name); });

// ---- requests ----

TEST(ModbusRequests, ATransferLongerThanOneRequestTakesTheFewestRequests) {
  Slave slave(Transport::kTcp, kUnit);
  // Register 100 + i holds i + 1, so a part stored at the wrong place in the copy would show in
  // the value of the last register.
  slave.set(SlaveTable::kHolding, 100, counting(300));
  slave.set(SlaveTable::kCoils, 0, std::vector<uint16_t>(4100, 1));
  slave.start();
  ModbusAreas devices({tcp_device(slave.port())});
  ModbusLink& link = *devices.link("plc");

  // 300 registers: 125 + 125 + 50 to read, 123 + 123 + 54 to write.
  auto holding = area_on(ModbusTable::kHolding, 4, 150, 100);
  // The slave's counter runs on through the whole test, so the requests of one transfer are taken
  // as a difference.
  int before = slave.requests();
  ASSERT_EQ(devices.read(holding, 0, holding.bytes.size()), kOk);
  EXPECT_EQ(slave.requests() - before, 3);
  // The link's own count must agree with what the slave received.
  EXPECT_EQ(link.requests_sent(), 3u);
  EXPECT_EQ(holding.bytes[598], 44);  // register 299 = 300 = 0x012C, little-endian
  EXPECT_EQ(holding.bytes[599], 1);
  before = slave.requests();
  // The temporary vector lives until the call has returned, so its data stays valid through all
  // three requests.
  ASSERT_EQ(devices.write(holding, 0, std::vector<uint8_t>(600, 0).data(), 600), kOk);
  EXPECT_EQ(slave.requests() - before, 3);
  std::vector<size_t> lengths;
  // This loop has to come before the coils are written: until then the slave's list holds the
  // three register writes and nothing else.
  for (const auto& write : slave.writes()) {
    EXPECT_EQ(write.function, 16);
    lengths.push_back(write.values.size());
  }
  EXPECT_EQ(lengths, (std::vector<size_t>{123, 123, 54}));
  EXPECT_EQ(slave.values(SlaveTable::kHolding, 100, 300), std::vector<uint16_t>(300, 0));

  // 4100 coils: 2000 + 2000 + 100 to read, 1968 * 2 + 164 to write.
  auto coils = area_on(ModbusTable::kCoils, 1, 4100, 0);
  before = slave.requests();
  ASSERT_EQ(devices.read(coils, 0, 4100), kOk);
  EXPECT_EQ(slave.requests() - before, 3);
  EXPECT_EQ(coils.bytes, std::vector<uint8_t>(4100, 1));
  before = slave.requests();
  ASSERT_EQ(devices.write(coils, 0, std::vector<uint8_t>(4100, 0).data(), 4100), kOk);
  EXPECT_EQ(slave.requests() - before, 3);
  // What remains for the last request: 4100 - 2 * 1968 = 164 coils.
  EXPECT_EQ(slave.writes().back().values.size(), 164u);
  slave.stop();
}

// ---- failures ----

struct ExceptionCase {
  const char* name;
  int exception;
  int32_t code;
};
void PrintTo(const ExceptionCase& c, std::ostream* out) { *out << c.name; }

class Exceptions : public testing::TestWithParam<ExceptionCase> {};

// Read and write go through the same exception, and the connection must still serve a request
// afterwards, since an exception is a complete answer and leaves nothing unread.
TEST_P(Exceptions, EachExceptionHasItsCodeAndLeavesTheCopyAsItWas) {
  Slave slave(Transport::kTcp, kUnit);
  slave.set(SlaveTable::kHolding, 0, {1, 2});
  // Tied to register 1: the transfers of registers 0-1 run into it, while the last read takes
  // register 0 alone and gets its value.
  slave.answer_exception(SlaveTable::kHolding, 1, 1, GetParam().exception);
  slave.start();
  ModbusAreas devices({tcp_device(slave.port())});
  auto area = area_on(ModbusTable::kHolding, 2, 2, 0);
  // These bytes match neither the device's 1 and 2 nor the 9s to be written, so a copy touched by
  // either failed call would show.
  area.bytes = {0xAA, 0xBB, 0xCC, 0xDD};
  EXPECT_EQ(devices.read(area, 0, 4), GetParam().code);
  const uint8_t values[] = {9, 9, 9, 9};
  EXPECT_EQ(devices.write(area, 0, values, 4), GetParam().code);
  EXPECT_EQ(area.bytes, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD}));
  // The connection stays usable.
  EXPECT_EQ(devices.read(area, 0, 2), kOk);
  EXPECT_EQ(area.bytes[0], 1);
  slave.stop();
}

// Exceptions 7, 8 and 9 share one code; the others have a code of their own.
INSTANTIATE_TEST_SUITE_P(
    Table, Exceptions,
    testing::Values(ExceptionCase{"IllegalFunction", 1, kModbusIllegalFunction},
                    ExceptionCase{"IllegalAddress", 2, kModbusIllegalAddress},
                    ExceptionCase{"IllegalValue", 3, kModbusIllegalValue},
                    ExceptionCase{"DeviceFailure", 4, kModbusDeviceFailure},
                    ExceptionCase{"Acknowledge", 5, kModbusAcknowledge},
                    ExceptionCase{"Busy", 6, kModbusDeviceBusy},
                    ExceptionCase{"NegativeAcknowledge", 7, kModbusOtherException},
                    ExceptionCase{"MemoryParity", 8, kModbusOtherException},
                    ExceptionCase{"Undefined", 9, kModbusOtherException},
                    ExceptionCase{"GatewayPath", 10, kModbusGatewayPath},
                    ExceptionCase{"GatewayTarget", 11, kModbusGatewayTarget}),
    [](const testing::TestParamInfo<ExceptionCase>& tested) { return std::string(tested.param.name); });

TEST(ModbusFailures, ADeviceThatStopsAnsweringTimesOutAndTheNextRequestGetsThrough) {
  Slave slave(Transport::kTcp, kUnit);
  slave.set(SlaveTable::kHolding, 0, {1, 2});
  // The silence covers register 1, so the read of both registers times out and the later read of
  // register 0 is answered.
  slave.stay_silent(SlaveTable::kHolding, 1, 1);
  slave.start();
  ModbusAreas devices({tcp_device(slave.port(), 100)});
  auto area = area_on(ModbusTable::kHolding, 2, 2, 0);
  area.bytes = {0xAA, 0xBB, 0xCC, 0xDD};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(devices.read(area, 0, 4), kModbusTimeout);
  // Far looser than the 100 ms timeout: it catches a read that hangs without failing on a busy
  // machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(area.bytes, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD}));
  // The test does nothing to reconnect; the link must recover by itself from the unanswered
  // request.
  ASSERT_EQ(devices.read(area, 0, 2), kOk);
  EXPECT_EQ(area.bytes[0], 1);
  slave.stop();
}

TEST(ModbusFailures, NoServerIsNoConnectionWithinTheTimeout) {
  const int free_port = Slave::port_of_a_device_that_is_gone();
  ModbusAreas devices({tcp_device(free_port, 200)});
  auto area = area_on(ModbusTable::kHolding, 2, 1, 0);
  EXPECT_EQ(devices.read(area, 0, 2), kModbusNoConnection);
  EXPECT_EQ(devices.link("plc")->described(), "plc (127.0.0.1:" + std::to_string(free_port) + ")");
  // The system's own text for a refused connection, which tells this case from a host that does
  // not answer in time.
  EXPECT_EQ(devices.link("plc")->last_problem(), "Connection refused");
  // The connection failed before a request could go out, so none is counted.
  EXPECT_EQ(devices.link("plc")->requests_sent(), 0u);
}

// A device that sends its answer a byte at a time: a request ends at its deadline, timeout_ms
// after it started, however the bytes come; an answer that is whole by then is taken.
struct TrickleCase {
  const char* name;
  Transport transport;
  int interval_ms;  // between the answer's bytes: 13 of them over tcp, 9 over rtu
  int32_t code;
};
void PrintTo(const TrickleCase& c, std::ostream* out) { *out << c.name; }

class Trickling : public testing::TestWithParam<TrickleCase> {};

// Guards against a timeout that starts again with each byte: gaps of 80 ms stay below 150 ms, so
// such a read would run on to the end of the answer and succeed.
TEST_P(Trickling, ARequestEndsAtItsDeadline) {
  constexpr int kTimeoutMs = 150;
  const TrickleCase& c = GetParam();
  Slave slave(c.transport, kUnit);
  slave.set(SlaveTable::kHolding, 0, {1, 2});
  slave.trickle(std::chrono::milliseconds(c.interval_ms));
  slave.start();
  ModbusAreas devices({device_of(slave, c.transport, kTimeoutMs)});
  auto area = area_on(ModbusTable::kHolding, 2, 2, 0);
  // Twice: the second on a new connection (tcp) or a flushed line (rtu).
  for (int request = 1; request <= 2; ++request) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(devices.read(area, 0, 4), c.code) << "request " << request;
    // The deadline plus 100 ms of slack, 250 ms in all, is still far below the 640 ms or more that
    // a slow answer needs to arrive whole.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTimeoutMs + 100))
        << "request " << request;
  }
  if (c.code == kModbusTimeout) {
    // The bytes that did arrive in time must not reach the copy, which keeps its zeros.
    EXPECT_EQ(area.bytes, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(devices.link("plc")->last_problem(), "Connection timed out");
  } else {
    EXPECT_EQ(area.bytes, (std::vector<uint8_t>{1, 0, 2, 0}));
  }
  slave.stop();
}

// At 80 ms a byte, the 12 gaps of the TCP answer take 960 ms and the 8 gaps of the RTU answer 640
// ms, both past the deadline of 150 ms. At 3 ms they take 36 and 24 ms.
INSTANTIATE_TEST_SUITE_P(
    Table, Trickling,
    testing::Values(TrickleCase{"TcpTooSlow", Transport::kTcp, 80, kModbusTimeout},
                    TrickleCase{"RtuTooSlow", Transport::kRtu, 80, kModbusTimeout},
                    TrickleCase{"TcpWholeInTime", Transport::kTcp, 3, kOk},
                    TrickleCase{"RtuWholeInTime", Transport::kRtu, 3, kOk}),
    [](const testing::TestParamInfo<TrickleCase>& tested) { return std::string(tested.param.name); });

TEST(ModbusFailures, AServerRestartedMidSessionIsReachedAgainByTheNextRequest) {
  auto first = std::make_unique<Slave>(Transport::kTcp, kUnit);
  first->set(SlaveTable::kHolding, 0, {1});
  first->start();
  // The device description points at the relay, so its port stays the same while the server behind
  // it is replaced.
  TcpRelay relay(first->port());
  ModbusAreas devices({tcp_device(relay.port())});
  auto area = area_on(ModbusTable::kHolding, 2, 1, 0);
  ASSERT_EQ(devices.read(area, 0, 2), kOk);
  EXPECT_EQ(area.bytes[0], 1);

  first->stop();
  Slave second(Transport::kTcp, kUnit);
  second.set(SlaveTable::kHolding, 0, {2});
  second.start();
  // Cuts the connection the link still holds open, so the next read starts on a dead one.
  relay.cut_and_point_at(second.port());
  // The caller sees kOk at the first try: the link has to notice the loss and reconnect within
  // this one call.
  ASSERT_EQ(devices.read(area, 0, 2), kOk);
  EXPECT_EQ(area.bytes[0], 2);
  const uint8_t three[] = {3, 0};
  ASSERT_EQ(devices.write(area, 0, three, 2), kOk);
  EXPECT_EQ(second.values(SlaveTable::kHolding, 0, 1), (std::vector<uint16_t>{3}));
  second.stop();
}

struct TamperCase {
  const char* name;
  size_t byte;   // of the answer: 0-1 transaction, 2-3 protocol, 4-5 length, 6 unit, 7 function, 8 byte count
  // Applied with XOR, so a row that wants a certain byte gives the good value XOR the wanted one.
  uint8_t flip;  // the bits changed
  int32_t code;
  const char* problem;  // what the device's line of the summary says
};
void PrintTo(const TamperCase& c, std::ostream* out) { *out << c.name; }

class TamperedAnswers : public testing::TestWithParam<TamperCase> {};

TEST_P(TamperedAnswers, AreRefusedWithTheirCodeAndTheCopyStays) {
  Slave slave(Transport::kTcp, kUnit);
  slave.set(SlaveTable::kHolding, 0, {1, 2});
  slave.start();
  TcpRelay relay(slave.port());
  const TamperCase& c = GetParam();
  // The size check leaves answers too short to have the byte as they are. The case is captured by
  // value, so the relay's callback holds its own copy.
  relay.tamper([c](std::vector<uint8_t>& answer) {
    if (answer.size() > c.byte) answer[c.byte] ^= c.flip;
  });
  ModbusAreas devices({tcp_device(relay.port(), 150)});
  auto area = area_on(ModbusTable::kHolding, 2, 2, 0);
  area.bytes = {0xAA, 0xBB, 0xCC, 0xDD};
  EXPECT_EQ(devices.read(area, 0, 4), GetParam().code);
  EXPECT_EQ(area.bytes, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD}));
  EXPECT_EQ(devices.link("plc")->last_problem(), c.problem);
  // Lets the answers through unchanged again, so the next read shows whether the link recovered
  // from the bad one.
  relay.tamper(nullptr);
  EXPECT_EQ(devices.read(area, 0, 4), kOk);  // on a new connection, in step again
  EXPECT_EQ(area.bytes[0], 1);
  slave.stop();
}

// The 7 bytes are unit, function, byte count and 4 of data. 7 ^ 200 turns that length into 200,
// kUnit ^ 4 turns unit 3 into 4, and 0x40 turns function 3 into 67. The byte count 4 ^ 6 is 2,
// which leaves 1 + 1 + 1 + 2 = 5 bytes read. The transaction row relies on the first request
// having id 0.
INSTANTIATE_TEST_SUITE_P(
    Table, TamperedAnswers,
    // The answer to a read of 2 registers of unit 3: its header says 7 bytes follow it.
    testing::Values(
        TamperCase{"Transaction", 1, 0x40, kModbusBadAnswer, "an answer of another transaction (id 64, not 0)"},
        TamperCase{"ProtocolId", 3, 0x07, kModbusBadAnswer, "protocol id 7 in the answer's header, not 0"},
        TamperCase{"LengthTooLong", 5, 7 ^ 200, kModbusBadAnswer,
                   "the answer's header gives its length as 200 bytes; it has 7"},
        TamperCase{"LengthTooShort", 5, 7 ^ 2, kModbusBadAnswer,
                   "the answer's header gives its length as 2 bytes; it has 7"},
        TamperCase{"LengthZero", 5, 7, kModbusBadAnswer, "the answer's header gives its length as 0 bytes; it has 7"},
        TamperCase{"Unit", 6, kUnit ^ 4, kModbusWrongAnswerer, "an answer from unit 4, not 3"},
        TamperCase{"Function", 7, 0x40, kModbusBadAnswer, "an answer to function 67, not 3"},
        // 4 bytes said to be 2: libmodbus reads 2, and the header's length counts the other 2.
        TamperCase{"ByteCount", 8, 0x06, kModbusBadAnswer,
                   "the answer's header gives its length as 7 bytes; it has 5"}),
    [](const testing::TestParamInfo<TamperCase>& tested) { return std::string(tested.param.name); });

// A write split over several requests whose third part the device does not answer: the first
// two parts stay on the device, the copy takes them too, and the device's line says so.
TEST(ModbusFailures, ASplitWriteThatFailsPartWayKeepsWhatReachedTheDeviceInTheCopy) {
  Slave slave(Transport::kTcp, kUnit);
  slave.set(SlaveTable::kHolding, 100, std::vector<uint16_t>(300, 7));
  slave.set(SlaveTable::kCoils, 0, std::vector<uint16_t>(4100, 0));
  slave.stay_silent(SlaveTable::kHolding, 350, 350);  // in the third request: 346-399
  slave.stay_silent(SlaveTable::kCoils, 4000, 4000);  // in the third request: 3936-4099
  slave.start();
  ModbusAreas devices({tcp_device(slave.port(), 100)});

  auto holding = area_on(ModbusTable::kHolding, 2, 300, 100);
  // Sets the low byte of each register, so the copy starts equal to the device and every zero
  // found later must come from the write.
  for (size_t i = 0; i < holding.bytes.size(); i += 2) holding.bytes[i] = 7;  // the device's values
  bool partly = false;
  EXPECT_EQ(devices.write(holding, 0, std::vector<uint8_t>(600, 0).data(), 600, &partly), kModbusTimeout);
  EXPECT_TRUE(partly);
  // Two requests of 123 registers got through, so the first 246 are 0 and the other 54 still hold
  // 7.
  EXPECT_EQ(slave.values(SlaveTable::kHolding, 100, 300), [] {
    std::vector<uint16_t> held(300, 7);
    std::fill(held.begin(), held.begin() + 246, 0);
    return held;
  }());
  // The same 246 registers in the copy are 492 bytes.
  EXPECT_EQ(std::vector<uint8_t>(holding.bytes.begin(), holding.bytes.begin() + 492), std::vector<uint8_t>(492, 0));
  EXPECT_EQ(holding.bytes[492], 7);  // register 346: not written
  // The ranges are given as addresses on the device, not as offsets into the area: 100 + 246 - 1 =
  // 345.
  EXPECT_EQ(devices.link("plc")->last_problem(),
            "Connection timed out; holding registers 100-345 of this write (100-399) had reached the device");

  auto coils = area_on(ModbusTable::kCoils, 1, 4100, 0);
  EXPECT_EQ(devices.write(coils, 0, std::vector<uint8_t>(4100, 1).data(), 4100, &partly), kModbusTimeout);
  EXPECT_TRUE(partly);
  // Two coils across the border: 2 * 1968 = 3936 were written, so coil 3935 is the last one set
  // and 3936 is untouched.
  EXPECT_EQ(slave.values(SlaveTable::kCoils, 3935, 2), (std::vector<uint16_t>{1, 0}));
  EXPECT_EQ(coils.bytes[3935], 1);
  EXPECT_EQ(coils.bytes[3936], 0);
  EXPECT_EQ(devices.link("plc")->last_problem(),
            "Connection timed out; coils 0-3935 of this write (0-4099) had reached the device");

  // A write whose first request fails reached nothing.
  auto silent = area_on(ModbusTable::kHolding, 2, 1, 350);
  // `partly` comes in as true from the writes above, so the check below also shows that a write
  // clears it when nothing reached the device.
  EXPECT_EQ(devices.write(silent, 0, std::vector<uint8_t>(2, 0).data(), 2, &partly), kModbusTimeout);
  EXPECT_FALSE(partly);
  slave.stop();
}

// ---- polling ----

TEST(ModbusPoll, NamesTheElementsThatChangedSinceTheCopy) {
  Slave slave(Transport::kTcp, kUnit);
  // Taken in pairs, the registers make element 0 from {0, 5}, element 1 from {0, 0} and element 2
  // from {7, 0}. Against the zeroed copy, elements 0 and 2 differ, though just one register of
  // each does.
  slave.set(SlaveTable::kHolding, 0, {0, 5, 0, 0, 7, 0});
  slave.start();
  ModbusAreas devices({tcp_device(slave.port())});
  auto area = area_on(ModbusTable::kHolding, 4, 3, 0);  // elements of two registers
  std::vector<uint32_t> changed;
  ASSERT_EQ(devices.poll(area, &changed), kOk);
  EXPECT_EQ(changed, (std::vector<uint32_t>{0, 2}));
  // Emptied so that anything in the list afterwards was put there by the second poll.
  changed.clear();
  // The first poll stored what it read in the copy, so the same values are no change now.
  ASSERT_EQ(devices.poll(area, &changed), kOk);
  EXPECT_TRUE(changed.empty());
  slave.stop();
}

}  // namespace
}  // namespace panelsim
