// A word that carries an integer means what it means on the panel, where it is 32 bits wide: its
// low half, signed. On a 64-bit build _Delay(0xFFFFFFFF) passes 4294967295; the services must
// read -1, as the panel does. On a 32-bit build the same rows hold because the words are already
// the panel's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

#include "support/service_harness.h"
#include "loopback_peer.h"
#include "macro_runtime/macro_api.h"
#include "panelsim/errors/error_codes.h"
#include "panelsim/services/delay.h"
#include "panelsim/io/ports.h"
#include "panelsim/io/sockets.h"

namespace {

using test_support::elapsed_ms;
using test_support::ServiceHarness;
using test_support::word;
using Clock = std::chrono::steady_clock;

constexpr int64_t kHigh = int64_t{1} << 32;  // a bit that only a 64-bit word can hold
constexpr int64_t kAllOnes = 0xFFFFFFFF;     // -1 on the panel

// Delays in virtual time (so a wrong reading cannot sleep for weeks), socket and port timeouts of
// 100 ms, socket 1 connected to a loopback peer, port 1 a pseudo-terminal.
class IntegerWordsTest : public ::testing::Test {
 public:
  IntegerWordsTest()
      : harness("[sockets]\ntimeout_ms = 100\n[ports.1]\nkind = \"pty\"\ntimeout_ms = 100\n",
                {{}, /*virtual_time=*/true, {}}),
        delay(harness.add<panelsim::DelayService>()),
        sockets(harness.add<panelsim::SocketService>()),
        ports(harness.add<panelsim::PortService>()) {
    terminal = ::open(ports.attach_path(1).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    socket = _OpenSocket(word("127.0.0.1"), peer.port(), 0, harness.host());
    remote = peer.accept_one();
  }
  ~IntegerWordsTest() override {
    if (terminal >= 0) ::close(terminal);
    if (remote >= 0) ::close(remote);
  }

  ServiceHarness harness;
  panelsim::DelayService& delay;
  panelsim::SocketService& sockets;
  panelsim::PortService& ports;
  io_test::LoopbackListener peer;
  int terminal = -1;
  int socket = -1;
  int remote = -1;
};

// One request with the word under test; returns what the row compares.
using Request = int (*)(IntegerWordsTest&, MacroWord);

struct Case {
  const char* what;
  int64_t value;  // as the macro wrote it; a 32-bit build keeps its low half, as the panel does
  Request request;
  int answer;
  int32_t error;  // g_Errno after the request (0: untouched)
};

int delayed_ms(IntegerWordsTest& t, MacroWord ms) {
  const int64_t before = t.delay.elapsed_ms();
  _Delay(ms, t.harness.host());
  return static_cast<int>(t.delay.elapsed_ms() - before);
}
int receive_with_timeout(IntegerWordsTest& t, MacroWord ms) {
  char buffer[4];
  return _RecvSocket(t.socket, word(buffer), sizeof buffer, ms, t.harness.host());
}
int read_port_with_timeout(IntegerWordsTest& t, MacroWord ms) {
  char buffer[4];
  return _Inport(1, word(buffer), sizeof buffer, ms, t.harness.host());
}
int send_count(IntegerWordsTest& t, MacroWord count) {
  return _SendSocket(t.socket, word("PING"), count, t.harness.host());
}
int receive_capacity(IntegerWordsTest& t, MacroWord capacity) {
  io_test::write_all(t.remote, "OK");
  char buffer[8];
  return _RecvSocket(t.socket, word(buffer), capacity, 1000, t.harness.host());
}
int write_port_count(IntegerWordsTest& t, MacroWord count) {
  return _Outport(1, word("abc"), count, t.harness.host());
}
int read_port_capacity(IntegerWordsTest& t, MacroWord capacity) {
  char buffer[4];
  return _Inport(1, word(buffer), capacity, 0, t.harness.host());
}
int send_on_socket(IntegerWordsTest& t, MacroWord handle) {
  return _SendSocket(handle, word("x"), 1, t.harness.host());
}
int write_to_port(IntegerWordsTest& t, MacroWord port) {
  return _Outport(port, word("x"), 1, t.harness.host());
}
int open_with_mode(IntegerWordsTest& t, MacroWord mode) {
  return _OpenSocket(0, 0, mode, t.harness.host());
}

TEST_F(IntegerWordsTest, EveryIntegerWordIsReadAsThePanelsInt32) {
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(socket, 1);
  ASSERT_GE(remote, 0);
  const Case cases[] = {
      {"delay 0xFFFFFFFF is -1 ms: refused", kAllOnes, delayed_ms, 0, panelsim::kDelayBadValue},
      {"delay 0x80000000 is INT32_MIN ms: refused", 0x80000000, delayed_ms, 0,
       panelsim::kDelayBadValue},
      {"delay 2^32 + 20 is 20 ms", kHigh + 20, delayed_ms, 20, 0},
      {"socket timeout 0xFFFFFFFF is -1: the service's 100 ms", kAllOnes, receive_with_timeout, -1,
       panelsim::kSocketTimeout},
      {"socket timeout 2^32 + 30 is 30 ms", kHigh + 30, receive_with_timeout, -1,
       panelsim::kSocketTimeout},
      {"port timeout 0xFFFFFFFF is -1: the port's 100 ms", kAllOnes, read_port_with_timeout, -1,
       panelsim::kPortTimeout},
      {"send count 2^32 + 4 is 4", kHigh + 4, send_count, 4, 0},
      {"send count 0xFFFFFFFF is -1: refused", kAllOnes, send_count, -1, panelsim::kBadArgument},
      {"receive capacity 2^32 + 2 is 2", kHigh + 2, receive_capacity, 2, 0},
      {"port write count 2^32 + 3 is 3", kHigh + 3, write_port_count, 3, 0},
      {"port read capacity 0xFFFFFFFF is -1: refused", kAllOnes, read_port_capacity, -1,
       panelsim::kBadArgument},
      {"socket handle 2^32 + 1 is socket 1", kHigh + 1, send_on_socket, 1, 0},
      {"socket handle 0xFFFFFFFF is -1: no socket", kAllOnes, send_on_socket, -1,
       panelsim::kSocketBadHandle},
      {"port 2^32 + 1 is port 1", kHigh + 1, write_to_port, 1, 0},
      {"port 0xFFFFFFFF is -1: no port", kAllOnes, write_to_port, -1, panelsim::kPortUnknown},
      {"socket mode 2^32 + 1 is 1: listen (the next handle, 2)", kHigh + 1, open_with_mode, 2, 0},
  };
  for (const Case& c : cases) {
    g_Errno = 0;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(c.request(*this, static_cast<MacroWord>(c.value)), c.answer) << c.what;
    EXPECT_EQ(g_Errno, c.error) << c.what;
    // A timeout read as the wide value would be cut to the 60 s limit instead.
    EXPECT_LT(elapsed_ms(start), 2000) << c.what;
  }
}

}  // namespace
