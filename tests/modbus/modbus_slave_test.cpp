// The scripted Modbus device through a real libmodbus client, over TCP and over RTU on its
// pseudo-terminal.
#include "panelsim/modbus_slave/modbus_slave.h"

#include <gtest/gtest.h>
#include <modbus.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace panelsim::scenario {
namespace {

using Table = ModbusSlave::Table;
using Transport = ModbusSlave::Transport;
using Write = ModbusSlave::Write;

constexpr int kUnit = 7;
constexpr uint32_t kSilenceUs = 150000;  // how long the client waits for an answer that never comes

struct ClientDeleter {
  void operator()(modbus_t* context) const {
    modbus_close(context);
    modbus_free(context);
  }
};
using Client = std::unique_ptr<modbus_t, ClientDeleter>;

Client connect_client(const ModbusSlave& slave, Transport transport, int unit = kUnit) {
  modbus_t* context = transport == Transport::kTcp ? modbus_new_tcp("127.0.0.1", slave.port())
                                                   : modbus_new_rtu(slave.serial_path().c_str(), 19200, 'E', 8, 1);
  EXPECT_NE(context, nullptr);
  modbus_set_slave(context, unit);
  modbus_set_response_timeout(context, 0, kSilenceUs);
  EXPECT_EQ(modbus_connect(context), 0) << modbus_strerror(errno);
  return Client(context);
}

std::string transport_name(const testing::TestParamInfo<Transport>& info) {
  return info.param == Transport::kTcp ? "Tcp" : "Rtu";
}

class ModbusSlaveTest : public testing::TestWithParam<Transport> {
 protected:
  ModbusSlaveTest() : slave_(GetParam(), kUnit) {
    slave_.set(Table::kHolding, 0, {1, 2, 3});
    slave_.set(Table::kHolding, 100, {0xBEEF, 0});
    slave_.set(Table::kInput, 10, {40, 41});
    slave_.set(Table::kCoils, 0, {1, 0, 1, 1, 0, 0, 0, 0, 1});
    slave_.set(Table::kDiscrete, 5, {0, 1});
    slave_.answer_exception(Table::kHolding, 101, 101, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
    slave_.stay_silent(Table::kInput, 11, 11);
  }
  ~ModbusSlaveTest() override { slave_.stop(); }

  Client start() {
    slave_.start();
    return connect_client(slave_, GetParam());
  }

  ModbusSlave slave_;
};

TEST_P(ModbusSlaveTest, AnswersEveryTableFromItsMap) {
  const Client client = start();
  uint16_t words[3] = {};
  ASSERT_EQ(modbus_read_registers(client.get(), 100, 1, words), 1) << modbus_strerror(errno);
  EXPECT_EQ(words[0], 0xBEEF);
  ASSERT_EQ(modbus_read_input_registers(client.get(), 10, 1, words), 1) << modbus_strerror(errno);
  EXPECT_EQ(words[0], 40);
  uint8_t bits[9] = {};
  ASSERT_EQ(modbus_read_bits(client.get(), 0, 9, bits), 9) << modbus_strerror(errno);
  EXPECT_EQ(std::vector<uint8_t>(bits, bits + 9), (std::vector<uint8_t>{1, 0, 1, 1, 0, 0, 0, 0, 1}));
  ASSERT_EQ(modbus_read_input_bits(client.get(), 5, 2, bits), 2) << modbus_strerror(errno);
  EXPECT_EQ(bits[0], 0);
  EXPECT_EQ(bits[1], 1);
  EXPECT_EQ(slave_.requests(), 4);
  EXPECT_EQ(slave_.answers(), 4);
  EXPECT_TRUE(slave_.writes().empty());
}

TEST_P(ModbusSlaveTest, RecordsTheWritesInOrderAndKeepsTheirValues) {
  const Client client = start();
  const uint16_t pair[2] = {5, 6};
  const uint8_t coils[3] = {0, 1, 1};
  const uint16_t written[1] = {9};
  uint16_t read_back[1] = {};
  ASSERT_EQ(modbus_write_registers(client.get(), 0, 2, pair), 2) << modbus_strerror(errno);
  ASSERT_EQ(modbus_write_bit(client.get(), 8, 0), 1) << modbus_strerror(errno);
  ASSERT_EQ(modbus_write_register(client.get(), 100, 0x1234), 1) << modbus_strerror(errno);
  ASSERT_EQ(modbus_write_bits(client.get(), 0, 3, coils), 3) << modbus_strerror(errno);
  ASSERT_EQ(modbus_write_and_read_registers(client.get(), 2, 1, written, 2, 1, read_back), 1)
      << modbus_strerror(errno);
  EXPECT_EQ(read_back[0], 9);
  EXPECT_EQ(slave_.writes(), (std::vector<Write>{{kUnit, 16, Table::kHolding, 0, {5, 6}},
                                                 {kUnit, 5, Table::kCoils, 8, {0}},
                                                 {kUnit, 6, Table::kHolding, 100, {0x1234}},
                                                 {kUnit, 15, Table::kCoils, 0, {0, 1, 1}},
                                                 {kUnit, 23, Table::kHolding, 2, {9}}}));
  EXPECT_EQ(slave_.values(Table::kHolding, 0, 3), (std::vector<uint16_t>{5, 6, 9}));
  EXPECT_EQ(slave_.values(Table::kHolding, 100, 1), (std::vector<uint16_t>{0x1234}));
  EXPECT_EQ(slave_.values(Table::kCoils, 0, 4), (std::vector<uint16_t>{0, 1, 1, 1}));
  EXPECT_EQ(slave_.values(Table::kCoils, 8, 1), (std::vector<uint16_t>{0}));
}

// What the client sees for an address the map lacks, one with an exception and one kept silent;
// a request that only touches such an address is answered that way as a whole.
TEST_P(ModbusSlaveTest, AnswersExceptionsAndStaysSilentPerAddress) {
  const Client client = start();
  struct Request {
    const char* what;
    Table table;
    int address;
    int count;
    int error;  // errno of the client
  };
  const Request requests[] = {
      {"an address the map lacks", Table::kHolding, 3, 1, EMBXILADD},
      {"a span that runs past the map", Table::kHolding, 2, 2, EMBXILADD},
      {"an address with an exception", Table::kHolding, 101, 1, EMBXSFAIL},
      {"a span over an exception", Table::kHolding, 100, 2, EMBXSFAIL},
      {"a silent address", Table::kInput, 11, 1, ETIMEDOUT},
      {"a span over a silent address", Table::kInput, 10, 2, ETIMEDOUT},
      {"a coil the map lacks", Table::kCoils, 9, 1, EMBXILADD},
      {"an address of another table", Table::kDiscrete, 0, 1, EMBXILADD},
  };
  for (const Request& request : requests) {
    SCOPED_TRACE(request.what);
    uint16_t words[4] = {};
    uint8_t bits[4] = {};
    errno = 0;
    int got = 0;
    switch (request.table) {
      case Table::kHolding: got = modbus_read_registers(client.get(), request.address, request.count, words); break;
      case Table::kInput: got = modbus_read_input_registers(client.get(), request.address, request.count, words); break;
      case Table::kCoils: got = modbus_read_bits(client.get(), request.address, request.count, bits); break;
      case Table::kDiscrete: got = modbus_read_input_bits(client.get(), request.address, request.count, bits); break;
    }
    EXPECT_EQ(got, -1);
    EXPECT_EQ(errno, request.error) << modbus_strerror(errno);
    // After a silent request the late answer of nothing must not shift the next one's.
    if (request.error == ETIMEDOUT) modbus_flush(client.get());
  }
  const int requests_sent = static_cast<int>(std::size(requests));
  EXPECT_EQ(slave_.requests(), requests_sent);
  EXPECT_EQ(slave_.answers(), requests_sent - 2);
}

TEST_P(ModbusSlaveTest, RecordsAWriteThatItRefusesAndKeepsTheMapAsItWas) {
  const Client client = start();
  errno = 0;
  EXPECT_EQ(modbus_write_register(client.get(), 101, 77), -1);
  EXPECT_EQ(errno, EMBXSFAIL);
  EXPECT_EQ(modbus_write_register(client.get(), 50, 78), -1);
  EXPECT_EQ(errno, EMBXILADD);
  EXPECT_EQ(slave_.writes(), (std::vector<Write>{{kUnit, 6, Table::kHolding, 101, {77}},
                                                 {kUnit, 6, Table::kHolding, 50, {78}}}));
  EXPECT_EQ(slave_.values(Table::kHolding, 101, 1), (std::vector<uint16_t>{0}));
  EXPECT_FALSE(slave_.holds(Table::kHolding, 50));
}

// A client that reconnects (a master that drops its line after a timeout) is served again.
TEST_P(ModbusSlaveTest, ServesAClientThatConnectsAgain) {
  slave_.start();
  uint16_t word = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Client client = connect_client(slave_, GetParam());
    ASSERT_EQ(modbus_read_registers(client.get(), 2, 1, &word), 1) << attempt << ": " << modbus_strerror(errno);
    EXPECT_EQ(word, 3);
  }
}

// Stopping waits neither for the client nor for the rest of a frame it began.
TEST_P(ModbusSlaveTest, StopsPromptlyWhileAClientHoldsItsLine) {
  const Client client = start();
  const uint8_t first_bytes[] = {0x00, 0x01};  // the start of a frame, whichever transport
  ASSERT_GT(::write(modbus_get_socket(client.get()), first_bytes, sizeof first_bytes), 0);
  const auto begin = std::chrono::steady_clock::now();
  slave_.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1000));
  uint16_t word = 0;
  modbus_flush(client.get());
  EXPECT_EQ(modbus_read_registers(client.get(), 0, 1, &word), -1);
}

// A case's process takes the next case only with the descriptors it had: a slave leaves none.
TEST_P(ModbusSlaveTest, LeavesNoDescriptorOpenOnceStopped) {
  const auto open_descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  const auto before = open_descriptors();
  {
    ModbusSlave slave(GetParam(), kUnit);
    slave.set(Table::kHolding, 0, {1});
    slave.start();
    const Client client = connect_client(slave, GetParam());
    uint16_t word = 0;
    ASSERT_EQ(modbus_read_registers(client.get(), 0, 1, &word), 1) << modbus_strerror(errno);
    slave.stop();
  }
  EXPECT_EQ(open_descriptors(), before);
}

// A stopped device refuses its clients, and its port stays its own: another program's listener
// (a test running beside it, given a free port by the system) cannot take it before the restart.
TEST(ModbusSlaveRestart, AStoppedSlaveRefusesClientsAndKeepsItsPortForTheRestart) {
  ModbusSlave slave(Transport::kTcp, kUnit);
  slave.set(Table::kHolding, 0, {5});
  slave.start();
  const int port = slave.port();
  slave.stop();

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const int client_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_NE(::connect(client_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(errno, ECONNREFUSED);
  ::close(client_socket);
  const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;  // as a listener of another test would ask
  ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  EXPECT_NE(::bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(errno, EADDRINUSE);
  ::close(other);

  slave.start(port);
  const Client client = connect_client(slave, Transport::kTcp);
  uint16_t word = 0;
  ASSERT_EQ(modbus_read_registers(client.get(), 0, 1, &word), 1) << modbus_strerror(errno);
  EXPECT_EQ(word, 5);
}

INSTANTIATE_TEST_SUITE_P(BothTransports, ModbusSlaveTest, testing::Values(Transport::kTcp, Transport::kRtu),
                         transport_name);

// Units: on TCP the device answers its own and 255 and ignores others; on RTU it applies a
// broadcast (unit 0) and answers it not at all.
TEST(ModbusSlaveUnits, AnswersItsOwnUnitOnly) {
  struct Row {
    Transport transport;
    int unit;
    bool answered;
  };
  const Row rows[] = {{Transport::kTcp, kUnit, true}, {Transport::kTcp, 255, true}, {Transport::kTcp, 3, false},
                      {Transport::kRtu, kUnit, true}, {Transport::kRtu, 3, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.transport == Transport::kTcp ? "tcp" : "rtu") + " unit " + std::to_string(row.unit));
    ModbusSlave slave(row.transport, kUnit);
    slave.set(Table::kHolding, 0, {42});
    slave.start();
    const Client client = connect_client(slave, row.transport, row.unit);
    uint16_t word = 0;
    errno = 0;
    EXPECT_EQ(modbus_read_registers(client.get(), 0, 1, &word), row.answered ? 1 : -1) << modbus_strerror(errno);
    EXPECT_EQ(slave.answers(), row.answered ? 1 : 0);
  }
}

TEST(ModbusSlaveUnits, AppliesAnRtuBroadcastWithoutAnswering) {
  ModbusSlave slave(Transport::kRtu, kUnit);
  slave.set(Table::kHolding, 0, {42});
  slave.start();
  const Client client = connect_client(slave, Transport::kRtu, 0);
  // libmodbus's client waits for an answer to a broadcast too, and so times out.
  errno = 0;
  EXPECT_EQ(modbus_write_register(client.get(), 0, 43), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  // The write lands when the slave has read it: the next request to the unit itself shows it.
  modbus_set_slave(client.get(), kUnit);
  uint16_t word = 0;
  ASSERT_EQ(modbus_read_registers(client.get(), 0, 1, &word), 1) << modbus_strerror(errno);
  EXPECT_EQ(word, 43);
  EXPECT_EQ(slave.requests(), 2);
  EXPECT_EQ(slave.answers(), 1);
}

TEST(ModbusSlaveMap, RefusesWhatLiesPastTheLastAddress) {
  ModbusSlave slave(Transport::kTcp, 1);
  EXPECT_NO_THROW(slave.set(Table::kHolding, 65535, {1}));
  EXPECT_THROW(slave.set(Table::kHolding, 65535, {1, 2}), std::out_of_range);
  EXPECT_THROW(slave.stay_silent(Table::kCoils, 10, 65536), std::out_of_range);
  EXPECT_THROW(slave.answer_exception(Table::kInput, 5, 4, 2), std::out_of_range);
  EXPECT_THROW(slave.answer_exception(Table::kInput, 5, 5, 0), std::out_of_range);
}

}  // namespace
}  // namespace panelsim::scenario
