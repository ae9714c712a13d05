#include "support/device_root_fixture.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <fstream>
#include <thread>

#include "can/can_link.h"
#include "misc_device/misc_device.h"

namespace test_support {

namespace {

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

bool receiver_running() { return exists(can_standin::pid_path("can0")); }

bool stop_receiver() {
  can_standin::LinkState link = can_standin::load_link("can0");
  if (link.up) {
    link.up = false;
    if (!can_standin::save_link("can0", link)) return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (receiver_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (receiver_running()) return false;
  // The tools name the bus relative to the run folder.
  ::unlink((can_standin::run_dir() + "/" + can_standin::bus_name("can0")).c_str());
  return true;
}

void DeviceRootTest::SetUp() {
  ASSERT_TRUE(can_standin::make_state_dirs());
  ASSERT_TRUE(stop_receiver()) << "a receiver of an earlier test is still running";
  ::unlink(can_standin::link_path("can0").c_str());  // down and never configured
  ::unlink(can_standin::log_path("can0").c_str());
  // Emptied in place, not removed: in tools/panel-env (the panel build's device tests) the
  // panel's /tmp/can0_tmp*.data are these very files, bind-mounted by inode. An empty file and a
  // missing one are the same to the receiver and to _CanDump.
  for (const bool extended : {false, true}) {
    const std::string path = can_standin::exchange_path("can0", extended);
    if (::truncate(path.c_str(), 0) != 0) {
      ASSERT_EQ(errno, ENOENT) << path;
    }
  }
  std::filesystem::create_directories(std::filesystem::path(misc_device::node_path()).parent_path());
  std::ofstream(misc_device::node_path(), std::ios::trunc);
  misc_device::clear_requests();
}

void DeviceRootTest::TearDown() {
  EXPECT_TRUE(stop_receiver()) << "the receiver did not leave when can0 went down";
}

}  // namespace test_support
