// The CAN bus and buzzer of the simulator: macros' device functions run against the stand-ins
// under the device root, and the services inject, list and clean up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "can/can_link.h"
#include "support/device_root_fixture.h"
#include "support/service_harness.h"
#include "macro_runtime/device_calls.h"
#include "macro_runtime/macro_api.h"
#include "misc_device/misc_device.h"
#include "panelsim/io/buzzer.h"
#include "panelsim/io/can_bus.h"

namespace {

// The panel build's device functions drive the panel's misc device with the system's ioctl,
// which no stand-in can serve there.
#ifdef MACRO_PANEL_DEVICE_PATHS
#define SKIP_WHERE_NOT_SERVED() \
  GTEST_SKIP() << "the panel build's buzzer is served on host builds only"
#else
#define SKIP_WHERE_NOT_SERVED() (void)0
#endif

using test_support::ServiceHarness;

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// The shared fixture, with the device calls that the simulator hands every plug-in it loads.
class DeviceRootTest : public test_support::DeviceRootTest {
 protected:
  void SetUp() override {
    test_support::DeviceRootTest::SetUp();
#if MACRO_DEVICE_SEAM
    macro_set_device_calls(&misc_device::present_device_calls());
#endif
  }
};

// The panel build's CAN functions run the panel's /bin/cantools, which are the stand-ins only in
// tools/panel-env (this test's emulator there): it says so in PANEL_ENV_ROOT. Where panel-env
// cannot make its namespace (an unprivileged container, a chroot, PANEL_ENV_NO_NAMESPACE=1) the
// bus tests skip.
class CanBusTest : public DeviceRootTest {
 protected:
  void SetUp() override {
#ifdef MACRO_PANEL_DEVICE_PATHS
    if (std::getenv("PANEL_ENV_ROOT") == nullptr) {
      GTEST_SKIP() << "needs the panel-like environment, which is missing here: tools/panel-env "
                      "could not make a private mount namespace (its line on stderr says why), "
                      "so /bin/cantools are not the stand-ins";
    }
#endif
    DeviceRootTest::SetUp();
  }
};

TEST_F(CanBusTest, AMacroTalksToAnotherNodeAndTheReportListsTheBus) {
  const std::string file =
      ::testing::TempDir() + "frames_from_node_" + std::to_string(::getpid()) + ".txt";
  std::ofstream(file) << "# a node that answers\n\n  18ff50e5#0102  \n7FF#\n";
  ServiceHarness harness("", {{}, false, {"123#11a2", file}});
  auto& can = harness.add<panelsim::CanBusService>();
  EXPECT_NE(harness.console.str().find("can: 3 frames from another node stored for can0"),
            std::string::npos)
      << harness.console.str();

  // Injected frames wait in the exchange files, as the receiver would have stored them.
  uint8_t data[8] = {};
  EXPECT_EQ(_CanDump(0x123, data, 0), 2);
  EXPECT_EQ(data[0], 0x11);
  EXPECT_EQ(data[1], 0xA2);
  EXPECT_EQ(_CanDump(0x18FF50E5, data, 1), 2);
  EXPECT_EQ(_CanDump(0x123, data, 0), 0) << "a frame is taken once";

  // The macro's own frames go through the stand-in sender to the receiver it started.
  EXPECT_EQ(_SetCanParam(250000, 1), 0);
  const uint8_t request[] = {0x01, 0x02, 0x03};
  EXPECT_EQ(_CanSend(0x321, request, 3, 0), 0);
  EXPECT_EQ(_CanSend(0x1ABCDEF, request, 1, 1), 0);
  EXPECT_EQ(_CanDump(0x321, data, 0), 3) << "the receiver stored the frame from the bus";
  EXPECT_EQ(can.sent_frames(), (std::vector<std::string>{"321#010203", "01ABCDEF#01"}));

  const std::string report = harness.shut_down();
  EXPECT_EQ(report,
            "can: injected 123#11A2 (command line)\n"
            "can: injected 18FF50E5#0102 (" + file + ":3)\n"
            "can: injected 7FF# (" + file + ":4)\n"
            "can: sent 321#010203\n"
            "can: sent 01ABCDEF#01\n"
            "can: can0 taken down, receiver stopped\n");
  EXPECT_FALSE(can_standin::load_link("can0").up);
  EXPECT_FALSE(exists(can_standin::pid_path("can0")));
  std::remove(file.c_str());
}

TEST_F(CanBusTest, AFrameSentWhileTheBusIsDownIsListedAsNotAcknowledged) {
  ServiceHarness harness;
  auto& can = harness.add<panelsim::CanBusService>();
  const uint8_t byte = 0x55;
  EXPECT_EQ(_CanSend(0x10, &byte, 1, 0), 0);  // the library reports nothing
  EXPECT_EQ(can.sent_frames(), std::vector<std::string>{"010#55 (not acknowledged)"});
  // The macros never brought can0 up, so the simulator leaves the interface alone.
  EXPECT_EQ(harness.shut_down(), "can: sent 010#55 (not acknowledged)\n");
}

// The device root is made and its stand-ins looked for once per process and root: every session
// still says that a stand-in is missing, and a root that a later session names is made for it.
TEST(CanRootTest, EachSessionSaysWhatIsMissingAndANewRootIsMade) {
  const char* was = std::getenv(can_standin::kDeviceRootVariable);
  const std::string saved = was != nullptr ? was : "";
  const std::string base = ::testing::TempDir() + "can_roots_" + std::to_string(::getpid());
  for (const std::string& root : {base + "/first", base + "/second"}) {
    SCOPED_TRACE(root);
    ::mkdir(base.c_str(), 0700);
    ::setenv(can_standin::kDeviceRootVariable, root.c_str(), 1);
    for (int session = 0; session < 2; ++session) {
      ServiceHarness harness;
      harness.add<panelsim::CanBusService>();
      EXPECT_NE(harness.console.str().find("can: " + root + "/bin/cantools/ip is missing"), std::string::npos)
          << harness.console.str();
    }
    EXPECT_TRUE(exists(root + "/run") && exists(root + "/tmp"));
  }
  if (was != nullptr) {
    ::setenv(can_standin::kDeviceRootVariable, saved.c_str(), 1);
  } else {
    ::unsetenv(can_standin::kDeviceRootVariable);
  }
  std::system(("rm -rf '" + base + "'").c_str());
}

TEST(CanInjectionTest, MistakesNameTheArgumentFileAndLine) {
  const std::string file = ::testing::TempDir() + "bad_frames_" + std::to_string(::getpid()) + ".txt";
  std::ofstream(file) << "123#11\n# fine so far\n12#34\n";
  struct Case {
    std::string argument;
    std::string message;
  };
  const Case cases[] = {
      {"no-such-file", "--can-inject: \"no-such-file\" is neither a frame ("},
      {"123#123", "--can-inject: \"123#123\" is neither a frame ("},
      {file, "--can-inject: " + file + ":3: \"12#34\": "},
      {::testing::TempDir(), "--can-inject: " + ::testing::TempDir() + ": is a folder, not a file"},
      {"/dev/zero", "--can-inject: /dev/zero:1: the line is longer than 4096 bytes"},
  };
  for (const Case& c : cases) {
    try {
      panelsim::read_can_injections({c.argument});
      ADD_FAILURE() << "accepted " << c.argument;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
    }
  }
  std::remove(file.c_str());
  const auto frames = panelsim::read_can_injections({"7ff#0102030405060708", "00000001#"});
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].text, "7FF#0102030405060708");
  EXPECT_EQ(frames[1].text, "00000001#");
}

using BuzzerTest = DeviceRootTest;

TEST_F(BuzzerTest, RequestsAreShownAfterTheirRunAndListedInTheReport) {
  SKIP_WHERE_NOT_SERVED();
  ServiceHarness harness;
  auto& buzzer = harness.add<panelsim::BuzzerService>();
  EXPECT_EQ(_BeepOut(50, 1000), 1);
  EXPECT_EQ(_BeepOut(101, 1000), 0);  // refused by the library: nothing reaches the device
  EXPECT_EQ(_BeepOut(100, 5000), 1);
  EXPECT_EQ(buzzer.requests(),
            (std::vector<std::string>{"level 50, duration 1000", "level 100, duration 5000"}));

  buzzer.on_run_end();
  EXPECT_EQ(harness.console.str(),
            "buzzer: level 50, duration 1000\nbuzzer: level 100, duration 5000\n");
  buzzer.on_run_end();  // each request is shown once
  EXPECT_EQ(harness.console.str(),
            "buzzer: level 50, duration 1000\nbuzzer: level 100, duration 5000\n");
  EXPECT_EQ(harness.shut_down(),
            "buzzer: 2 requests\nbuzzer: level 50, duration 1000\n"
            "buzzer: level 100, duration 5000\n");
}

// The session's device is there without a node, and the root is left as it was: the device tests
// remove the node to make the device missing while sessions of other tests run.
TEST_F(BuzzerTest, TheDeviceIsThereWithoutANodeAndTheRootIsLeftAlone) {
  SKIP_WHERE_NOT_SERVED();
  std::remove(misc_device::node_path());
  ServiceHarness harness;
  harness.add<panelsim::BuzzerService>();
  EXPECT_EQ(_BeepOut(0, 20), 1);  // not -1: the session's misc device is always there
  EXPECT_FALSE(exists(misc_device::node_path()));
  EXPECT_EQ(harness.shut_down(), "buzzer: 1 request\nbuzzer: level 0, duration 20\n");
}

}  // namespace
