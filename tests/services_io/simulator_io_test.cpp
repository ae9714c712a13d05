// A macro plug-in that uses every I/O service, run by the simulator's own binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/cli_runner.h"

namespace {

TEST(SimulatorIoTest, AMacroRunsWithPortsCanBuzzerDelayAndDebug) {
  PANELSIM_SKIP_WITHOUT_PANEL_ENVIRONMENT();  // its CAN bus
  std::string pattern = ::testing::TempDir() + "ioprobe_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  std::ofstream(dir + "/project.toml") << R"(
[project]
plugin_dir = ")" MACRO_PLUGIN_DIR R"("
[[area]]
name = "W"
elements = 8
[output]
dir = "out"
[ports.1]
kind = "pty"
[macros.test_ioprobe]
id = "8c3e1f5a2b7d4c6e9a1b3d5f7e9c2a4b"
)";
  // The macro waits 10 s of virtual time, as long as the default time limit.
  const std::string out = panelsim_test::panelsim("run " + dir + "/project.toml test_ioprobe --no-frames "
                                                  "--virtual-time --timeout 60 --can-inject 123#11A2")
                              .output;
  // The panel build's plug-ins drive the panel's misc device with the system's ioctl, which no
  // stand-in can serve in the panel-like run.
#ifdef MACRO_PANEL_DEVICE_PATHS
  const std::vector<std::string> not_served = {"buzzer:"};
#else
  const std::vector<std::string> not_served;
#endif
  for (const char* expected : {
           "port 1: pseudo-terminal /dev/pts/",
           "can: 1 frame from another node stored for can0\n",
           "debug test_ioprobe: probe %s%n 1 2\n",
           "debug test_ioprobe: dumped 2 17\n",  // the injected frame: 2 bytes, 0x11 first
           "buzzer: level 50, duration 1000\n",
           "ports: port 1 (pseudo-terminal /dev/pts/",
           "): 2 bytes out, 0 in\n",
           "delay: 1 request, 10000 ms in all (virtual time, nothing slept)\n",
           "can: injected 123#11A2 (command line)\n",
           "can: sent 321#0102\n",
           "can: can0 taken down, receiver stopped\n",
           "buzzer: 1 request\n",
       }) {
    const bool served = std::none_of(not_served.begin(), not_served.end(), [&](const std::string& head) {
      return std::string(expected).rfind(head, 0) == 0;
    });
    if (!served) continue;
    EXPECT_NE(out.find(expected), std::string::npos) << "missing: " << expected << "\n" << out;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
