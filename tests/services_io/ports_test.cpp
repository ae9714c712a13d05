// The port service on real pseudo-terminals: the simulator's own pty, and a pty of the test's
// that the project maps as a serial device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "support/project_mistake.h"
#include "support/service_harness.h"
#include "macro_runtime/macro_api.h"
#include "panelsim/errors/error_codes.h"
#include "panelsim/project/project_file.h"
#include "panelsim/io/line_settings.h"
#include "panelsim/io/ports.h"

namespace {

using test_support::elapsed_ms;
using test_support::ServiceHarness;
using test_support::word;
using Clock = std::chrono::steady_clock;

// What arrives on `fd` within 1 s, up to `count` bytes.
std::string read_from(int fd, size_t count) {
  std::string out;
  char buffer[256];
  // The 1 s limit is per wait, not for the whole call: each arriving chunk starts a new one. A
  // timeout or an error ends the loop and the caller gets whatever came so far, so a missing byte
  // shows up as a string mismatch and not as a hang.
  while (out.size() < count) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 1000) != 1) break;
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - out.size()));
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

// A short write counts as a failure. The ASSERT returns only from this helper, which must
// therefore be void, and the calling test goes on after the recorded failure.
void write_to(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The fixture holds both ends of port 1: the macro API works on the service's end through
// `harness`, while `user` is the terminal end. Member order matters: `harness` is declared first
// because `ports` refers to a service that is added to it.
class PtyPortTest : public ::testing::Test {
 protected:
  PtyPortTest()
      : harness("[ports.1]\nkind = \"pty\"\ntimeout_ms = 200\n"),
        ports(harness.add<panelsim::PortService>()) {
    // g_Errno is global and outlives a test, so a code left by the previous one would break the
    // checks for 0.
    g_Errno = 0;
    // The user's side: a terminal program attached to the printed path.
    user = ::open(ports.attach_path(1).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~PtyPortTest() override {
    if (user >= 0) ::close(user);
  }
  ServiceHarness harness;
  panelsim::PortService& ports;
  int user = -1;
};

TEST_F(PtyPortTest, PrintsThePathAndCarriesBytesBothWays) {
  const std::string path = ports.attach_path(1);
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
  EXPECT_NE(harness.console.str().find("port 1: pseudo-terminal " + path), std::string::npos)
      << harness.console.str();
  ASSERT_GE(user, 0);

  const char frame[] = "\x01\x03\x00\x00\r\n\x7f";  // bytes a terminal would otherwise rework
  EXPECT_EQ(_Outport(1, word(frame), 7, harness.host()), 7);
  EXPECT_EQ(read_from(user, 7), std::string(frame, 7));

  // The way back crosses the terminal's output side. With newline translation left on, LF would
  // grow to CR LF and the macro would get 6 bytes, abc CR CR LF, instead of 5.
  write_to(user, "abc\r\n");
  char buffer[16] = {};
  EXPECT_EQ(_Inport(1, word(buffer), sizeof buffer, 1000, harness.host()), 5);
  EXPECT_EQ(std::string(buffer, 5), "abc\r\n");
  EXPECT_EQ(g_Errno, 0);

  EXPECT_EQ(harness.shut_down(), "ports: port 1 (pseudo-terminal " + path + "): 7 bytes out, 5 in\n");
}

TEST_F(PtyPortTest, TheMacroNeverReadsItsOwnOutputBack) {
  // A terminal side left in its default mode would echo every byte written to it.
  EXPECT_EQ(_Outport(1, word("hello"), 5, harness.host()), 5);
  char buffer[16];
  EXPECT_EQ(_Inport(1, word(buffer), sizeof buffer, 100, harness.host()), -1);
  EXPECT_EQ(g_Errno, panelsim::kPortTimeout);
}

TEST_F(PtyPortTest, InportWithNothingToReadEndsAtItsTimeout) {
  char buffer[4];
  Clock::time_point start = Clock::now();
  EXPECT_EQ(_Inport(1, word(buffer), sizeof buffer, 120, harness.host()), -1);
  EXPECT_EQ(g_Errno, panelsim::kPortTimeout);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(took, 110);
  EXPECT_LT(took, 1000);

  // A negative timeout takes the port's 200 ms.
  start = Clock::now();
  EXPECT_EQ(_Inport(1, word(buffer), sizeof buffer, -1, harness.host()), -1);
  took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // The fixture's project sets timeout_ms = 200, so a wait of at least 190 ms shows that -1
  // selected that value and was not taken as "do not wait".
  EXPECT_GE(took, 190);
  EXPECT_LT(took, 1000);
}

// The trace shows the bytes of a transfer in hex, the first 64 of them, beside their count; the
// service keeps what went out for the scenario tests.
TEST_F(PtyPortTest, TheTraceShowsTheBytesAndTheServiceKeepsWhatWentOut) {
  ASSERT_GE(user, 0);
  std::string frame;
  // Seventy bytes, 0x00 to 0x45, go 6 past the 64 that the trace shows, so the hex must be cut
  // while the count still says 70. The range includes NUL, CR and LF, hence a length is passed and
  // the line has to be raw.
  for (int i = 0; i < 70; ++i) frame += static_cast<char>(i);
  EXPECT_EQ(_Outport(1, word(frame.data()), 70, harness.host()), 70);
  EXPECT_EQ(_Outport(1, word("\xfe"), 1, harness.host()), 1);
  EXPECT_EQ(read_from(user, 71), frame + "\xfe");
  write_to(user, "ok\n");
  char buffer[16] = {};
  EXPECT_EQ(_Inport(1, word(buffer), sizeof buffer, 1000, harness.host()), 3);
  const std::vector<std::string> lines = harness.trace_lines();
  ASSERT_EQ(lines.size(), 3u);
  std::string shown;
  // Builds "00 01 ... 3F " with a blank after each byte, so that the trace's "..." follows the
  // last blank directly. Each piece needs 4 chars: two digits, the blank and the terminator.
  for (int i = 0; i < 64; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X ", i);
    shown += byte;
  }
  EXPECT_NE(lines[0].find("\"bytes\":70,\"hex\":\"" + shown + "...\",\"result\":70"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"hex\":\"00 01 02 "), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"bytes\":1,\"hex\":\"FE\",\"result\":1"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("\"bytes\":3,\"hex\":\"6F 6B 0A\",\"result\":3"), std::string::npos) << lines[2];
  // The record is keyed by port number and covers output only: the "ok" line is absent, and the
  // total is 70 + 1 = 71. Unlike the trace, it keeps the bytes after the 64th.
  const auto sent = ports.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.at(1).bytes, frame + "\xfe");
  EXPECT_EQ(sent.at(1).total, 71u);
}

TEST(LineSettingsTest, WordsBecomeTheTermiosFlags) {
  struct Case {
    panelsim::LineSettings settings;
    speed_t speed;
    tcflag_t size;
    bool parity_on, odd, two_stop, rtscts, xon;
  };
  const Case cases[] = {
      {{9600, 8, panelsim::kParityNone, 1, panelsim::kFlowNone}, B9600, CS8, false, false, false,
       false, false},
      {{19200, 7, panelsim::kParityEven, 2, panelsim::kFlowSoftware}, B19200, CS7, true, false,
       true, false, true},
      {{115200, 5, panelsim::kParityOdd, 1, panelsim::kFlowHardware}, B115200, CS5, true, true,
       false, true, false},
      {{50, 6, panelsim::kParityNone, 2, panelsim::kFlowNone}, B50, CS6, false, false, true, false,
       false},
      {{4000000, 8, panelsim::kParityNone, 1, panelsim::kFlowNone}, B4000000, CS8, false, false,
       false, false, false},
  };
  for (const Case& c : cases) {
    termios line{};
    // Starting with the flags set proves that to_termios clears as well as sets. For the first
    // row, 9600 8N1 without flow control, parity, the second stop bit, RTS/CTS and XON all have to
    // go; from a zeroed struct a forgotten clear would pass unnoticed.
    line.c_lflag = ECHO | ICANON | ISIG;  // a cooked line to start from
    line.c_cflag = PARENB | PARODD | CSTOPB | CRTSCTS;
    line.c_iflag = IXON | IXOFF | ICRNL;
    ASSERT_EQ(panelsim::to_termios(c.settings, &line), panelsim::kOk) << c.settings.baud;
    EXPECT_EQ(::cfgetospeed(&line), c.speed) << c.settings.baud;
    EXPECT_EQ(::cfgetispeed(&line), c.speed) << c.settings.baud;
    // The data size is a field of several bits and CS5 is 0 on Linux, so the masked field is
    // compared as a whole; a "bit is set" test could not recognise 5 data bits.
    EXPECT_EQ(line.c_cflag & CSIZE, c.size) << c.settings.baud;
    EXPECT_EQ((line.c_cflag & PARENB) != 0, c.parity_on) << c.settings.baud;
    EXPECT_EQ((line.c_cflag & PARODD) != 0, c.odd) << c.settings.baud;
    EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.two_stop) << c.settings.baud;
    EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, c.rtscts) << c.settings.baud;
    EXPECT_EQ((line.c_iflag & IXON) != 0, c.xon) << c.settings.baud;
    EXPECT_EQ(line.c_iflag & ICRNL, 0u) << "raw: no CR translation";
    EXPECT_EQ(line.c_lflag & (ECHO | ICANON | ISIG), 0u) << "raw: no echo, no line editing";
  }
}

TEST_F(PtyPortTest, SetComParamReachesTheTerminalSide) {
  EXPECT_EQ(_SetComParam(1, 19200, 8, panelsim::kParityNone, 2, panelsim::kFlowSoftware,
                         harness.host()),
            0);
  termios line{};
  ASSERT_EQ(::tcgetattr(user, &line), 0);
  EXPECT_EQ(::cfgetospeed(&line), static_cast<speed_t>(B19200));
  EXPECT_NE(line.c_cflag & CSTOPB, 0u);
  EXPECT_NE(line.c_iflag & IXON, 0u);
  EXPECT_EQ(line.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_EQ(g_Errno, 0);

  EXPECT_EQ(_SetComParam(1, 115200, 7, panelsim::kParityOdd, 1, panelsim::kFlowNone,
                         harness.host()),
            0);
  ASSERT_EQ(::tcgetattr(user, &line), 0);
  EXPECT_EQ(::cfgetospeed(&line), static_cast<speed_t>(B115200));
  EXPECT_NE(harness.trace_lines().back().find("\"line\":\"115200 7O1\""), std::string::npos)
      << harness.trace_lines().back();
}

TEST_F(PtyPortTest, BadRequestsFailWithTheirCodeAndChangeNothing) {
  termios before{};
  ASSERT_EQ(::tcgetattr(user, &before), 0);
  char buffer[4];
  struct Case {
    const char* what;
    // Each request is wrapped in a function so that it runs inside the loop, after g_Errno has
    // been cleared, and not while the table is built.
    std::function<int()> call;
    int32_t code;
  };
  const Case cases[] = {
      {"baud 12345", [&] { return _SetComParam(1, 12345, 8, 0, 1, 0, harness.host()); },
       panelsim::kPortBadSetting},
      {"baud -9600", [&] { return _SetComParam(1, -9600, 8, 0, 1, 0, harness.host()); },
       panelsim::kPortBadSetting},
      {"9 data bits", [&] { return _SetComParam(1, 9600, 9, 0, 1, 0, harness.host()); },
       panelsim::kPortBadSetting},
      {"4 data bits", [&] { return _SetComParam(1, 9600, 4, 0, 1, 0, harness.host()); },
       panelsim::kPortBadSetting},
      {"parity 3", [&] { return _SetComParam(1, 9600, 8, 3, 1, 0, harness.host()); },
       panelsim::kPortBadSetting},
      {"0 stop bits", [&] { return _SetComParam(1, 9600, 8, 0, 0, 0, harness.host()); },
       panelsim::kPortBadSetting},
      {"flow 3", [&] { return _SetComParam(1, 9600, 8, 0, 1, 3, harness.host()); },
       panelsim::kPortBadSetting},
      {"unmapped port", [&] { return _SetComParam(2, 9600, 8, 0, 1, 0, harness.host()); },
       panelsim::kPortUnknown},
      {"negative port", [&] { return _Outport(-1, word("x"), 1, harness.host()); },
       panelsim::kPortUnknown},
      {"write from null", [&] { return _Outport(1, 0, 3, harness.host()); },
       panelsim::kBadArgument},
      {"write negative count", [&] { return _Outport(1, word("x"), -2, harness.host()); },
       panelsim::kBadArgument},
      {"read into null", [&] { return _Inport(1, 0, 4, 0, harness.host()); },
       panelsim::kBadArgument},
      {"read capacity 0", [&] { return _Inport(1, word(buffer), 0, 0, harness.host()); },
       panelsim::kBadArgument},
  };
  for (const Case& c : cases) {
    // Without this reset, a request that returned -1 but set no code could pass on the code left
    // by the row before.
    g_Errno = 0;
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_EQ(GetError(), c.code) << c.what;
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(user, &after), 0);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(_Outport(1, word(""), 0, harness.host()), 0);  // nothing to write is no failure
}

TEST(SerialPortTest, ASerialDeviceIsOpenedRawAndSetThroughTermios) {
  // The test's pty stands in for a USB adapter: the project maps its terminal side as the device.
  int adapter = -1;
  int device = -1;
  char device_path[128];
  ASSERT_EQ(::openpty(&adapter, &device, device_path, nullptr, nullptr), 0);
  // Port 4 names a device that does not exist, in the same project as the working port 3, so the
  // test also shows that one failed open leaves the other port usable.
  ServiceHarness harness(std::string("[ports.3]\nkind = \"serial\"\ndevice = \"") + device_path +
                    "\"\n[ports.4]\nkind = \"serial\"\ndevice = \"/dev/nonexistent-tty\"\n");
  auto& ports = harness.add<panelsim::PortService>();
  g_Errno = 0;
  EXPECT_EQ(ports.attach_path(3), device_path);
  EXPECT_NE(harness.console.str().find(std::string("port 3: serial device ") + device_path),
            std::string::npos);

  // The test itself never sets the line, and a new Linux pty starts with echo and line editing on,
  // so their absence comes from the service opening the port.
  termios line{};
  ASSERT_EQ(::tcgetattr(device, &line), 0);
  EXPECT_EQ(line.c_lflag & (ECHO | ICANON), 0u) << "opened raw";
  EXPECT_EQ(_SetComParam(3, 57600, 8, panelsim::kParityNone, 2, 0, harness.host()), 0);
  ASSERT_EQ(::tcgetattr(device, &line), 0);
  EXPECT_EQ(::cfgetospeed(&line), static_cast<speed_t>(B57600));
  EXPECT_NE(line.c_cflag & CSTOPB, 0u);

  EXPECT_EQ(_Outport(3, word("AT\r"), 3, harness.host()), 3);
  EXPECT_EQ(read_from(adapter, 3), "AT\r");
  write_to(adapter, "OK\r");
  char reply[8] = {};
  EXPECT_EQ(_Inport(3, word(reply), sizeof reply, 1000, harness.host()), 3);
  EXPECT_STREQ(reply, "OK\r");

  // A device that cannot be opened is reported at start; its requests fail with a code.
  EXPECT_NE(harness.console.str().find("port 4: cannot open /dev/nonexistent-tty"), std::string::npos)
      << harness.console.str();
  // A port that is mapped but could not be opened gives kPortUnavailable, where the unmapped port
  // 2 in the test above gives kPortUnknown.
  EXPECT_EQ(_Outport(4, word("x"), 1, harness.host()), -1);
  EXPECT_EQ(g_Errno, panelsim::kPortUnavailable);
  EXPECT_EQ(ports.attach_path(4), "");
  ::close(adapter);
  ::close(device);
}

TEST(PortConfigTest, ProjectMistakesNameTheirPlace) {
  struct Case {
    const char* text;
    const char* where;
  };
  // The place is the line and column of the value at fault, or of the table header when there is
  // no single value to point at. In 1 = "pty" the value begins at column 5, hence 2:5; a serial
  // port without device gets the header's 1:1. The names "01" and "1" both read as port 1, so the
  // second table is the duplicate.
  const Case cases[] = {
      {"[ports.first]\nkind = \"pty\"\n", "project.toml:1:1: ports are tables named by their number"},
      {"[ports]\n1 = \"pty\"\n", "project.toml:2:5: ports are tables"},
      {"[ports.1]\nkind = \"usb\"\n", "project.toml:2:8: ports.1.kind = \"usb\" is not one of pty, serial"},
      {"[ports.2]\nkind = \"serial\"\n", "project.toml:1:1: a serial port needs device"},
      {"[ports.2]\nkind = \"serial\"\ndevice = \"/dev/tty\\u001b[2J\"\n",
       "project.toml:3:10: ports.2.device = \"/dev/tty\\x1B[2J\" holds a control character"},
      {"[ports.2]\ntimeout_ms = 100000\n", "project.toml:2:14: ports.2.timeout_ms = 100000 is outside 0..60000"},
      {"[ports.2]\ntimout_ms = 100\n",
       "project.toml:2:13: unknown key \"timout_ms\" in [ports.2] (did you mean \"timeout_ms\"?)"},
      {"[ports.\"01\"]\n[ports.\"1\"]\n", "project.toml:2:1: port 1 is declared twice"},
      {"[ports.\"+1\"]\n", "project.toml:1:1: ports are tables named by their number"},
  };
  for (const Case& c : cases) {
    const std::string mistake = test_support::project_mistake([&] {
      panelsim::read_port_configs(toml::parse(c.text, std::string_view("project.toml")));
    });
    EXPECT_EQ(mistake.rfind(c.where, 0), 0u) << c.text << " gave: " << mistake;
  }
}

}  // namespace
