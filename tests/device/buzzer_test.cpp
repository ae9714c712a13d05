// _BeepOut: the request that reaches the misc device, the result and the one message.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "device_root.h"
#include "macro_runtime/device.h"
#include "misc_device/misc_device.h"

namespace {

using device_test::DeviceRootTest;

struct BeepCase {
  const char* label;
  uint32_t level;
  uint32_t duration;
  bool device_present;
  int result;
  bool sent;  // the request {level, duration} reaches the device
};

// Test names and failure messages show the label, not the bytes.
void PrintTo(const BeepCase& c, std::ostream* out) { *out << c.label; }

// The carriage return and the newline both belong to the message. The test compares this with the
// whole captured output, so a second message or a different line ending fails.
const char kOpenFailure[] = "failed to open file /dev/pxmisc\r\n";

// The lowest free descriptor: still free afterwards unless the call leaked one.
int lowest_free_descriptor() {
  const int fd = dup(STDIN_FILENO);
  close(fd);
  return fd;
}

class BeepOutTest : public DeviceRootTest, public testing::WithParamInterface<BeepCase> {};

TEST_P(BeepOutTest, SendsOnlyRequestsInRange) {
  const BeepCase& c = GetParam();
  // The fixture puts the node back for each test, so removing it here affects this case alone.
  if (!c.device_present) unlink(misc_device::node_path());
  const int free_fd = lowest_free_descriptor();

  testing::internal::CaptureStdout();
  const int result = _BeepOut(c.level, c.duration);
  const std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_EQ(result, c.result);
  // The expected text depends on the device alone. A request refused for its range has to be
  // silent, and a caller can tell it from a missing device by 0 against -1.
  EXPECT_EQ(printed, c.device_present ? "" : kOpenFailure);
  EXPECT_EQ(fcntl(free_fd, F_GETFD), -1) << "the device was not closed";
  if (c.sent) {
    // The count is checked before the request is read: exactly one request may arrive, and index 0
    // has to exist. The fixture starts with an empty record, so nothing is left over from an
    // earlier case.
    ASSERT_EQ(misc_device::request_count(), 1u);
    misc_device::Request request;
    ASSERT_TRUE(misc_device::request_at(0, &request));
    EXPECT_EQ(request.number, 0x40010u);
    EXPECT_EQ(request.words[0], c.level);
    EXPECT_EQ(request.words[1], c.duration);
  } else {
    EXPECT_EQ(misc_device::request_count(), 0u);
  }
}

// The rows pin both inclusive ranges, 0 to 100 for the first argument and 20 to 5000 for the
// second. 0xFFFFFFFF counts as a large unsigned number, so it is refused like 101. The last row
// has both arguments out of range and no device, and expects -1, not 0, so the device is opened
// before the ranges are checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, BeepOutTest,
    testing::Values(BeepCase{"LowestValues", 0, 20, true, 1, true},
                    BeepCase{"HighestValues", 100, 5000, true, 1, true},
                    BeepCase{"FirstAbove100", 101, 1000, true, 0, false},
                    BeepCase{"SecondBelow20", 50, 19, true, 0, false},
                    BeepCase{"SecondAbove5000", 50, 5001, true, 0, false},
                    BeepCase{"MinusOneIsUnsigned", 0xFFFFFFFFu, 1000, true, 0, false},
                    BeepCase{"DeviceMissing", 50, 1000, false, -1, false},
                    BeepCase{"DeviceMissingBeforeRangeCheck", 500, 1, false, -1, false}),
    [](const testing::TestParamInfo<BeepCase>& tested) { return tested.param.label; });

#if MACRO_PLUGINS_USE_TEST_ROOT
// A plug-in loaded with dlopen reaches the stand-in once given its device calls, as in the
// simulator.
TEST_F(DeviceRootTest, APluginsBeepReachesTheStandInDeviceThroughItsSeam) {
  // RTLD_LOCAL keeps the plug-in's symbols out of the global lookup, so its functions are fetched
  // through this handle.
  void* plugin = dlopen(MACRO_PLUGIN_DIR "/paircopy.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  using SetDeviceCalls = void (*)(const MacroDeviceCalls*);
  const auto set_device_calls =
      reinterpret_cast<SetDeviceCalls>(dlsym(plugin, "macro_set_device_calls"));
  ASSERT_NE(set_device_calls, nullptr);
  // This has to come before the beep, because the calls that the fixture handed over went to the
  // test's own copy of the library.
  set_device_calls(&misc_device::device_calls());
  using BeepOut = int (*)(uint32_t, uint32_t);
  const auto beep = reinterpret_cast<BeepOut>(dlsym(plugin, "_BeepOut"));
  ASSERT_NE(beep, nullptr);
  EXPECT_EQ(beep(7, 300), 1);
  misc_device::Request request;
  ASSERT_TRUE(misc_device::request_at(0, &request));
  EXPECT_EQ(request.number, 0x40010u);
  EXPECT_EQ(request.words[0], 7u);
  EXPECT_EQ(request.words[1], 300u);
  dlclose(plugin);
}
#endif

}  // namespace
