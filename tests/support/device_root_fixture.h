#ifndef TESTS_SUPPORT_DEVICE_ROOT_FIXTURE_H
#define TESTS_SUPPORT_DEVICE_ROOT_FIXTURE_H

// The fixture of every test that uses the stand-ins' device root: each test starts on a quiet
// bus (can0 never configured, no receiver), with no exchange files, the misc device's node
// present and no recorded requests, and ends with can0 down and its receiver gone. Such tests share the root, so they never run in parallel
// (RESOURCE_LOCK device_root).

#include <gtest/gtest.h>

namespace test_support {

// Takes can0 down and waits (up to two seconds) until its receiver has left, then removes a bus
// socket that a receiver which did not leave in order may have left behind. False if it stays.
bool stop_receiver();
// True while a receiver of can0 runs (its pid file exists).
bool receiver_running();

class DeviceRootTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace test_support

#endif
