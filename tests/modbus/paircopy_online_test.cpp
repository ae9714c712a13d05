// The demo's paircopy run by panelsim with its variables on a Modbus TCP server that this test
// serves on 127.0.0.1 (examples/modbus/paircopy_online.toml, pointed at the server's port).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "panelsim/errors/error_codes.h"
#include "panelsim/modbus_slave/modbus_slave.h"
#include "support/cli_runner.h"

namespace {

using Slave = panelsim::scenario::ModbusSlave;

// The example project with its device at `port` (and a request's timeout of `timeout_ms`, 0:
// the example's) and its plug-ins from the tests' folder.
std::filesystem::path example_at_port(int port, const std::string& name, int timeout_ms = 0) {
  std::ifstream in(PAIRCOPY_ONLINE_PROJECT);
  std::stringstream text;
  text << in.rdbuf();
  std::string project = std::regex_replace(text.str(), std::regex("\nport = 1502\n"),
                                           "\nport = " + std::to_string(port) + "\n");
  if (timeout_ms > 0) {
    project = std::regex_replace(project, std::regex("\ntimeout_ms = 500\n"),
                                 "\ntimeout_ms = " + std::to_string(timeout_ms) + "\n");
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path dir = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / ("modbus-" + name);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "paircopy_online.toml") << project;
  return dir / "paircopy_online.toml";
}

std::string run_paircopy(const std::filesystem::path& project) {
  return "run '" + project.string() + "' paircopy --plugin-dir " MACRO_PLUGIN_DIR " --output '" +
         (project.parent_path() / "out").string() + "'";
}

TEST(Modbus, PaircopyCopiesThePairOnTheDevice) {
  Slave slave(Slave::Transport::kTcp, 1);
  slave.set(Slave::Table::kHolding, 0, {0, 0, 0, 0, 0x1234, 0x5678});
  slave.start();
  const auto project = example_at_port(slave.port(), "copy");
  const auto outcome = panelsim_test::panelsim(run_paircopy(project));
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_EQ(slave.values(Slave::Table::kHolding, 0, 6),
            (std::vector<uint16_t>{0x1234, 0x5678, 0x1234, 0x5678, 0x1234, 0x5678}));
  // Each _SetWord is one write of one register: function 6.
  ASSERT_EQ(slave.writes().size(), 4u);
  for (const auto& write : slave.writes()) EXPECT_EQ(write.function, 6);
  // paircopy read the pair and wrote 0-3 unread: what the device held there is not known.
  EXPECT_NE(outcome.output.find("registers changed: 4\n  HR[0]: (not read) -> 4660 (0x1234)\n"), std::string::npos)
      << outcome.output;
  slave.stop();
}

// A device that sends its answers a byte every 80 ms, 0.9 s for the 11 bytes of a read: each of
// paircopy's reads ends with code 81 at its deadline of 200 ms, and paircopy writes nothing.
TEST(Modbus, PaircopyAgainstADeviceThatTricklesItsAnswersEndsEachRequestAtItsDeadline) {
  constexpr int kTimeoutMs = 200;
  const auto run_against = [](Slave& slave, const std::string& name) {
    slave.set(Slave::Table::kHolding, 0, {0, 0, 0, 0, 0x1234, 0x5678});
    slave.start();
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = panelsim_test::panelsim(run_paircopy(example_at_port(slave.port(), name, kTimeoutMs)));
    return std::make_pair(outcome, std::chrono::steady_clock::now() - start);
  };
  // What panelsim takes beside the requests (its start, the plug-in), from a device that answers at once.
  Slave prompt(Slave::Transport::kTcp, 1);
  const auto [copied, rest] = run_against(prompt, "prompt");
  ASSERT_EQ(copied.status, 0) << copied.output;

  Slave slow(Slave::Transport::kTcp, 1);
  slow.trickle(std::chrono::milliseconds(80));
  const auto [outcome, took] = run_against(slow, "trickle");
  EXPECT_EQ(outcome.status, 4) << outcome.output;
  EXPECT_NE(outcome.output.find("GetMem       code 81  kModbusTimeout           2x"), std::string::npos)
      << outcome.output;
  EXPECT_NE(outcome.output.find("): 2 requests, the last failure: Connection timed out\n"), std::string::npos)
      << outcome.output;
  EXPECT_LT(took, rest + 2 * std::chrono::milliseconds(kTimeoutMs + 200)) << outcome.output;
  EXPECT_TRUE(slow.writes().empty());
  slow.stop();
  prompt.stop();
}

TEST(Modbus, PaircopyWithoutItsServerFailsWithNoConnection) {
  const int port = Slave::port_of_a_device_that_is_gone();
  const auto outcome = panelsim_test::panelsim(run_paircopy(example_at_port(port, "gone")));
  EXPECT_EQ(outcome.status, 4) << outcome.output;
  EXPECT_NE(outcome.output.find("code 80  kModbusNoConnection"), std::string::npos) << outcome.output;
  EXPECT_NE(outcome.output.find("exit status 4: requests failed"), std::string::npos) << outcome.output;
  // The summary says why.
  EXPECT_NE(outcome.output.find("modbus devices:\n  plc (127.0.0.1:" + std::to_string(port) +
                                "): 0 requests, the last failure: Connection refused\n"),
            std::string::npos)
      << outcome.output;
}

// --set before the run and --at during --for write a device area as every write does: on the
// device. paircopy then copies the pair that --set put there.
TEST(Modbus, ValuesFromTheCommandLineGoToTheDevice) {
  struct Row {
    std::string options;
    std::vector<uint16_t> device;  // holding registers 0-5 afterwards
  };
  const Row rows[] = {
      {"paircopy --set HR:4=0x1111,0x2222", {0x1111, 0x2222, 0x1111, 0x2222, 0x1111, 0x2222}},
      {"--for 1s --virtual-time --at 0s HR:4=7", {0, 0, 0, 0, 7, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    Slave slave(Slave::Transport::kTcp, 1);
    slave.set(Slave::Table::kHolding, 0, std::vector<uint16_t>(16, 0));
    slave.start();
    const auto project = example_at_port(slave.port(), "set");
    const auto outcome = panelsim_test::panelsim("run '" + project.string() + "' " + row.options +
                                                 " --plugin-dir " MACRO_PLUGIN_DIR);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(slave.values(Slave::Table::kHolding, 0, 6), row.device);
    slave.stop();
  }
}

TEST(Modbus, AValueFromTheCommandLineForADeviceThatDoesNotAnswerStopsTheRun) {
  const int port = Slave::port_of_a_device_that_is_gone();
  const auto outcome = panelsim_test::panelsim(run_paircopy(example_at_port(port, "set-gone")) + " --set HR:4=1");
  EXPECT_EQ(outcome.status, 2) << outcome.output;
  EXPECT_NE(outcome.output.find("--set: area 'HR' lives on Modbus device plc (127.0.0.1:" + std::to_string(port) +
                                "): the write failed with " + panelsim::error_code_text(panelsim::kModbusNoConnection) + " (Connection refused); "
                                "nothing was stored"),
            std::string::npos)
      << outcome.output;
}

}  // namespace
