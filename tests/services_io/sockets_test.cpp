// The socket service on real loopback TCP connections, driven through the macro API.
#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/project_mistake.h"
#include "support/service_harness.h"
#include "loopback_peer.h"
#include "macro_runtime/macro_api.h"
#include "panelsim/errors/error_codes.h"
#include "panelsim/project/project_file.h"
#include "panelsim/io/sockets.h"

namespace {

using test_support::elapsed_ms;
using test_support::ServiceHarness;
using test_support::word;
using Clock = std::chrono::steady_clock;

// Fixture for macro calls against real TCP peers. The project text is a constructor parameter so
// that a derived fixture can set other limits; the default text makes waits without a timeout of
// their own last 300 ms. `harness` is declared before `sockets` because the latter refers to a
// service added to the former.
class SocketTest : public ::testing::Test {
 protected:
  explicit SocketTest(const std::string& project = "[sockets]\ntimeout_ms = 300\n")
      : harness(project),
        sockets(harness.add<panelsim::SocketService>()) {
    g_Errno = 0;
  }
  ServiceHarness harness;
  panelsim::SocketService& sockets;
};

TEST_F(SocketTest, ClientExchangesBytesWithAPeerAndCloses) {
  io_test::LoopbackListener peer;
  // The call can return before accept_one runs on the same thread: the system completes a TCP
  // handshake for a listening socket and queues the connection until someone accepts it.
  const int handle = _OpenSocket(word("127.0.0.1"), peer.port(), 0, harness.host());
  ASSERT_GE(handle, 1);
  const int remote = peer.accept_one();
  ASSERT_GE(remote, 0);

  // Seven bytes: PING, a zero, 0x01 and 0xFF. The zero in the middle would end a C string, so
  // lengths are passed and compared explicitly.
  const char request[] = "PING\0\x01\xff";
  EXPECT_EQ(_SendSocket(handle, word(request), 7, harness.host()), 7);
  EXPECT_EQ(io_test::read_some(remote, 7), std::string(request, 7));

  io_test::write_all(remote, "PONG");
  char reply[16] = {};
  EXPECT_EQ(_RecvSocket(handle, word(reply), sizeof reply, 1000, harness.host()), 4);
  EXPECT_STREQ(reply, "PONG");

  EXPECT_EQ(_CloseSocket(handle, harness.host()), 0);
  EXPECT_EQ(g_Errno, 0);
  EXPECT_EQ(io_test::read_some(remote, 1), "");  // the peer sees the orderly close
  EXPECT_EQ(_SendSocket(handle, word(request), 1, harness.host()), -1);
  EXPECT_EQ(g_Errno, panelsim::kSocketBadHandle);
  ::close(remote);
}

TEST_F(SocketTest, ServerOnPortZeroPrintsItsPortAndAcceptsAPeer) {
  const int listener = _OpenSocket(0, 0, 1, harness.host());
  ASSERT_GE(listener, 1);
  const int port = sockets.local_port(listener);
  ASSERT_GT(port, 0);
  EXPECT_NE(harness.console.str().find("listening on 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << harness.console.str();

  std::string heard;
  // The client needs a thread of its own: _AcceptSocket blocks, and the client then waits for the
  // answer that the main thread sends. `heard` is written there and read here only after join,
  // which also guarantees that the client's descriptor is closed before the last receive.
  std::thread client([&] {
    const int fd = io_test::connect_loopback(port);
    io_test::write_all(fd, "hello");
    heard = io_test::read_some(fd, 3);
    ::close(fd);
  });
  const int connection = _AcceptSocket(listener, harness.host());
  ASSERT_GE(connection, 1);
  EXPECT_NE(connection, listener);
  char buffer[5] = {};
  int got = 0;
  // TCP keeps the order of bytes but not the bounds of writes, so "hello" may come in pieces:
  // after 3 bytes the next call writes at buffer + 3 and asks for 2. The assertion leaves the loop
  // on 0 or -1, since neither brings it nearer to 5.
  while (got < 5) {
    const int n = _RecvSocket(connection, word(buffer + got), 5 - got, 1000, harness.host());
    ASSERT_GT(n, 0);
    got += n;
  }
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(_SendSocket(connection, word("ack"), 3, harness.host()), 3);
  client.join();
  EXPECT_EQ(heard, "ack");
  // The client has closed: an orderly close reads as 0 bytes, not as a failure.
  EXPECT_EQ(_RecvSocket(connection, word(buffer), sizeof buffer, 1000, harness.host()), 0);
  EXPECT_EQ(g_Errno, 0);
}

TEST_F(SocketTest, WaitsEndWithinTheirTimeoutWithACode) {
  io_test::LoopbackListener peer;
  const int handle = _OpenSocket(word("127.0.0.1"), peer.port(), 0, harness.host());
  ASSERT_GE(handle, 1);
  const int remote = peer.accept_one();
  char buffer[8];

  Clock::time_point start = Clock::now();
  EXPECT_EQ(_RecvSocket(handle, word(buffer), sizeof buffer, 150, harness.host()), -1);
  EXPECT_EQ(g_Errno, panelsim::kSocketTimeout);
  EXPECT_GE(elapsed_ms(start), 140);
  EXPECT_LT(elapsed_ms(start), 1000);

  // A negative timeout word takes the project's 300 ms.
  g_Errno = 0;
  start = Clock::now();
  EXPECT_EQ(_RecvSocket(handle, word(buffer), sizeof buffer, -1, harness.host()), -1);
  EXPECT_EQ(g_Errno, panelsim::kSocketTimeout);
  EXPECT_GE(elapsed_ms(start), 290);
  EXPECT_LT(elapsed_ms(start), 1500);

  // Nobody connects to a listener: accept gives up after the project's timeout too.
  const int listener = _OpenSocket(0, 0, 1, harness.host());
  // The code from the receive before is also kSocketTimeout, so without this reset the check below
  // would pass even if accept set nothing.
  g_Errno = 0;
  start = Clock::now();
  EXPECT_EQ(_AcceptSocket(listener, harness.host()), -1);
  EXPECT_EQ(g_Errno, panelsim::kSocketTimeout);
  EXPECT_LT(elapsed_ms(start), 1500);
  ::close(remote);
}

TEST_F(SocketTest, SendToAPeerThatNeverReadsStopsAtTheTimeoutAndReportsWhatWentOut) {
  io_test::LoopbackListener peer;
  const int handle = _OpenSocket(word("127.0.0.1"), peer.port(), 0, harness.host());
  const int remote = peer.accept_one();
  std::vector<char> big(64 << 20, 'x');  // far more than both socket buffers hold
  const Clock::time_point start = Clock::now();
  // _SendSocket takes no timeout argument, so the project's 300 ms applies. 64 << 20 is 67,108,864
  // bytes, which still fits an int result. A partial send is reported in two parts: the count that
  // went out as the result and kSocketTimeout in g_Errno, so a caller that looks only for -1 would
  // miss it.
  const int sent = _SendSocket(handle, word(big.data()), static_cast<MacroWord>(big.size()),
                               harness.host());
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, static_cast<int>(big.size()));
  EXPECT_EQ(g_Errno, panelsim::kSocketTimeout);
  EXPECT_LT(elapsed_ms(start), 2000);
  ::close(remote);
}

TEST_F(SocketTest, APeerThatResetsGivesACodeAndNoSignal) {
  io_test::LoopbackListener peer;
  const int handle = _OpenSocket(word("127.0.0.1"), peer.port(), 0, harness.host());
  io_test::close_with_reset(peer.accept_one());
  // Gives the reset time to arrive, so that the service's end knows of it before the first send.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The process would die of SIGPIPE here if the service sent without MSG_NOSIGNAL.
  int result = 0;
  // A send may still be accepted before the error is noticed, so up to three are tried. Stopping
  // at the first -1 matters: a socket reports a reset once, and a further send could meet a
  // different error and overwrite g_Errno.
  for (int i = 0; i < 3 && result != -1; ++i) {
    result = _SendSocket(handle, word("data"), 4, harness.host());
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(g_Errno, panelsim::kSocketReset);
}

TEST_F(SocketTest, BadRequestsFailWithTheirCode) {
  io_test::LoopbackListener peer;
  const int client = _OpenSocket(word("127.0.0.1"), peer.port(), 0, harness.host());
  const int remote = peer.accept_one();
  const int listener = _OpenSocket(word("localhost"), 0, 1, harness.host());
  ASSERT_GE(client, 1);
  ASSERT_GE(listener, 1);
  const std::string port_taken = std::to_string(sockets.local_port(listener));
  char buffer[4];
  const std::string too_long(300, 'a');

  struct Case {
    const char* what;
    // Deferred calls run in the loop, after g_Errno is cleared. For "nobody listens" it also means
    // that the free port is picked just before the connect, which leaves little time for another
    // process to take it.
    std::function<int()> call;
    int32_t code;
  };
  const Case cases[] = {
      {"handle 0", [&] { return _CloseSocket(0, harness.host()); }, panelsim::kSocketBadHandle},
      {"handle never opened", [&] { return _CloseSocket(99, harness.host()); },
       panelsim::kSocketBadHandle},
      {"negative handle", [&] { return _RecvSocket(-1, word(buffer), 4, 0, harness.host()); },
       panelsim::kSocketBadHandle},
      {"mode 2", [&] { return _OpenSocket(word("127.0.0.1"), peer.port(), 2, harness.host()); },
       panelsim::kBadArgument},
      {"port above 65535", [&] { return _OpenSocket(word("127.0.0.1"), 70000, 0, harness.host()); },
       panelsim::kSocketBadAddress},
      {"connect to port 0", [&] { return _OpenSocket(word("127.0.0.1"), 0, 0, harness.host()); },
       panelsim::kSocketBadAddress},
      {"connect without host", [&] { return _OpenSocket(0, peer.port(), 0, harness.host()); },
       panelsim::kSocketBadAddress},
      {"host text without end",
       [&] { return _OpenSocket(word(too_long.c_str()), peer.port(), 0, harness.host()); },
       panelsim::kSocketBadAddress},
      {"nobody listens",
       [&] { return _OpenSocket(word("127.0.0.1"), io_test::unused_loopback_port(), 0,
                                harness.host()); },
       panelsim::kSocketRefused},
      {"listen on every interface", [&] { return _OpenSocket(word("0.0.0.0"), 0, 1, harness.host()); },
       panelsim::kSocketNotAllowed},
      {"listen on a name", [&] { return _OpenSocket(word("example.org"), 0, 1, harness.host()); },
       panelsim::kSocketBadAddress},
      {"port already listened on",
       [&] { return _OpenSocket(word("127.0.0.1"), std::stoi(port_taken), 1, harness.host()); },
       panelsim::kSocketInUse},
      {"accept on a connection", [&] { return _AcceptSocket(client, harness.host()); },
       panelsim::kSocketWrongKind},
      {"receive on a listener",
       [&] { return _RecvSocket(listener, word(buffer), 4, 0, harness.host()); },
       panelsim::kSocketWrongKind},
      {"send on a listener", [&] { return _SendSocket(listener, word("x"), 1, harness.host()); },
       panelsim::kSocketWrongKind},
      {"receive into null", [&] { return _RecvSocket(client, 0, 4, 0, harness.host()); },
       panelsim::kBadArgument},
      {"receive capacity 0", [&] { return _RecvSocket(client, word(buffer), 0, 0, harness.host()); },
       panelsim::kBadArgument},
      {"send negative count", [&] { return _SendSocket(client, word("x"), -1, harness.host()); },
       panelsim::kBadArgument},
      {"send from null", [&] { return _SendSocket(client, 0, 4, harness.host()); },
       panelsim::kBadArgument},
  };
  for (const Case& c : cases) {
    g_Errno = 0;
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_EQ(GetError(), c.code) << c.what;
  }
  // None of the failures has closed or opened anything.
  EXPECT_EQ(sockets.open_count(), 2u);
  EXPECT_EQ(_SendSocket(client, word("ok"), 2, harness.host()), 2);
  ::close(remote);
}

TEST_F(SocketTest, ShutdownClosesWhatMacrosLeftOpenAndSaysSo) {
  io_test::LoopbackListener peer;
  const int client = _OpenSocket(word("127.0.0.1"), peer.port(), 0, harness.host());
  const int remote = peer.accept_one();
  const int listener = _OpenSocket(0, 0, 1, harness.host());
  ASSERT_GE(client, 1);
  ASSERT_GE(listener, 1);
  EXPECT_EQ(_SendSocket(client, word("abc"), 3, harness.host()), 3);

  const std::string report = harness.shut_down();
  // Listeners count as opened too, hence 2; the 3 bytes are "abc".
  EXPECT_NE(report.find("sockets: 2 opened, 3 bytes sent, 0 received"), std::string::npos)
      << report;
  EXPECT_NE(report.find("closing socket " + std::to_string(client) + " (connected to 127.0.0.1:" +
                        std::to_string(peer.port()) + ")"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("closing socket " + std::to_string(listener) + " (listening on"),
            std::string::npos)
      << report;
  EXPECT_EQ(sockets.open_count(), 0u);
  // Asks for one byte more than was sent, so the read ends on the close and not on the count.
  EXPECT_EQ(io_test::read_some(remote, 4), "abc");  // what was sent arrived, then the close
  ::close(remote);
}

// The address word of a trace line: "0x7ffd5a3c1e20".
std::string address_text(const void* pointer) {
  // Room for the longest case: two quotes, "0x", 16 hex digits of a 64-bit address and the
  // terminator make 21.
  char text[24];
  std::snprintf(text, sizeof text, "\"0x%" PRIxPTR "\"", reinterpret_cast<uintptr_t>(pointer));
  return text;
}

TEST_F(SocketTest, TheTraceNamesTheSocketAndTheBytes) {
  io_test::LoopbackListener peer;
  // The trace holds the macro's words as passed, so a pointer appears as its address. Host and
  // data are kept in variables so that the very same addresses can be looked for.
  const char* host = "127.0.0.1";
  const int handle = _OpenSocket(word(host), peer.port(), 0, harness.host());
  const int remote = peer.accept_one();
  const char* sent = "12345";
  _SendSocket(handle, word(sent), 5, harness.host());
  io_test::write_all(remote, "PONG");
  char reply[16] = {};
  _RecvSocket(handle, word(reply), sizeof reply, 1000, harness.host());
  const std::vector<std::string> lines = harness.trace_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("\"command\":\"OpenSocket\",\"depth\":1,\"words\":[" + address_text(host) + "," +
                          std::to_string(peer.port()) + ",0]"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find(",\"socket\":" + std::to_string(handle) + ",\"address\":\"127.0.0.1:"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("\"words\":[" + std::to_string(handle) + "," + address_text(sent) + ",5]"), std::string::npos)
      << lines[1];
  EXPECT_NE(lines[1].find("\"bytes\":5,\"hex\":\"31 32 33 34 35\",\"result\":5"), std::string::npos) << lines[1];
  // What came in: the answer's bytes, not the buffer's capacity.
  EXPECT_NE(lines[2].find("\"words\":[" + std::to_string(handle) + "," + address_text(reply) + ",16,1000]"),
            std::string::npos)
      << lines[2];
  EXPECT_NE(lines[2].find("\"bytes\":4,\"hex\":\"50 4F 4E 47\",\"result\":4"), std::string::npos) << lines[2];
  ::close(remote);
}

// What the macros sent is kept by the port of the connection's server side, whichever end the
// macro is: the port it connected to, or the port it accepted the connection on.
TEST_F(SocketTest, WhatWasSentIsKeptByTheServersPortInOrder) {
  // The listener stays open for the whole test, so both connections have the same server port, and
  // the system cannot hand that port to the macro's own listener further down.
  io_test::LoopbackListener peer;
  for (const char* bytes : {"ab", "cd"}) {  // two connections to one port: one channel
    const int handle = _OpenSocket(word("127.0.0.1"), peer.port(), 0, harness.host());
    const int remote = peer.accept_one();
    EXPECT_EQ(_SendSocket(handle, word(bytes), 2, harness.host()), 2);
    // A send of 0 bytes succeeds and adds nothing, which is why the total stays at 2 + 2 = 4.
    EXPECT_EQ(_SendSocket(handle, word("x"), 0, harness.host()), 0);
    _CloseSocket(handle, harness.host());
    ::close(remote);
  }
  const int listener = _OpenSocket(0, 0, 1, harness.host());
  const int port = sockets.local_port(listener);
  // No thread is needed, as the connection is queued until _AcceptSocket takes it. The bytes then
  // count for `port`, the listener's, and not for the client's own port.
  const int client = io_test::connect_loopback(port);
  const int connection = _AcceptSocket(listener, harness.host());
  EXPECT_EQ(_SendSocket(connection, word("\x01\x00\xff"), 3, harness.host()), 3);
  EXPECT_EQ(_SendSocket(99, word("lost"), 4, harness.host()), -1);  // no such socket: nothing sent
  const auto& sent = sockets.sent_by_port();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent.at(peer.port()).bytes, "abcd");
  EXPECT_EQ(sent.at(peer.port()).total, 4u);
  EXPECT_EQ(sent.at(port).bytes, std::string("\x01\x00\xff", 3));
  ::close(client);
}

class SocketLimitTest : public SocketTest {
 protected:
  SocketLimitTest() : SocketTest("[sockets]\nmax_open = 1\ntimeout_ms = 300\n") {}
};

TEST_F(SocketLimitTest, OpeningBeyondTheLimitFailsUntilOneIsClosed) {
  const int first = _OpenSocket(0, 0, 1, harness.host());
  ASSERT_GE(first, 1);
  // The first listener fills max_open = 1, so a listener counts against the limit like a
  // connection. Closing it frees the place.
  EXPECT_EQ(_OpenSocket(0, 0, 1, harness.host()), -1);
  EXPECT_EQ(g_Errno, panelsim::kSocketLimit);
  EXPECT_EQ(_CloseSocket(first, harness.host()), 0);
  const int second = _OpenSocket(0, 0, 1, harness.host());
  EXPECT_GT(second, first);  // handles are not reused, so a stale one cannot hit a new socket
}

TEST(SocketSettingsTest, ProjectMistakesNameTheirPlace) {
  struct Case {
    const char* text;
    const char* where;
  };
  // Columns point at the value, as in timeout_ms = -5, where 13 characters come before it, hence
  // 2:14. This holds for the unknown key too, and for allow_listen, whose array is named as a
  // whole at 2:16 though only "lan" is wrong. The limits of max_open are tried from just outside:
  // 0 and 1025 for 1..1024.
  const Case cases[] = {
      {"[sockets]\ntimeout_ms = -5\n", "project.toml:2:14: sockets.timeout_ms = -5 is outside 0..60000"},
      {"[sockets]\ntimeout_ms = 999999\n", "project.toml:2:14: sockets.timeout_ms = 999999 is outside 0..60000"},
      {"[sockets]\nmax_open = 0\n", "project.toml:2:12: sockets.max_open = 0 is outside 1..1024"},
      {"[sockets]\nmax_open = 1025\n", "project.toml:2:12: sockets.max_open = 1025 is outside 1..1024"},
      {"[sockets]\nmax_opened = 3\n",
       "project.toml:2:14: unknown key \"max_opened\" in [sockets] (did you mean \"max_open\"?)"},
      {"[sockets]\nlisten_address = \"my.host\"\n", "project.toml:2:18: sockets.listen_address must be a numeric address"},
      {"[sockets]\nallow_listen = [\"0.0.0.0\", \"lan\"]\n", "project.toml:2:16: sockets.allow_listen must hold numeric addresses"},
      {"sockets = 3\n", "project.toml:1:11: [sockets] must be a table"},
  };
  for (const Case& c : cases) {
    const std::string mistake = test_support::project_mistake([&] {
      panelsim::read_socket_settings(toml::parse(c.text, std::string_view("project.toml")));
    });
    EXPECT_EQ(mistake.rfind(c.where, 0), 0u) << c.text << " gave: " << mistake;
  }
  // Allowed addresses are kept in one spelling: "0:0::0" is a longer way to write the IPv6 address
  // "::" and is stored in the short form. listen_address is absent from the text and shows its
  // default.
  const panelsim::SocketSettings settings = panelsim::read_socket_settings(
      toml::parse("[sockets]\nallow_listen = [\"0:0::0\"]\nmax_open = 4\n", std::string_view("project.toml")));
  EXPECT_EQ(settings.allow_listen, std::vector<std::string>{"::"});
  EXPECT_EQ(settings.max_open, 4);
  EXPECT_EQ(settings.listen_address, "127.0.0.1");
}

}  // namespace
