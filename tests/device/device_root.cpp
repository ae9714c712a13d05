#include "device_root.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "misc_device/misc_device.h"
#include "os_seams.h"

namespace device_test {

std::string root_path(const std::string& panel_path) { return MACRO_DEVICE_ROOT + panel_path; }
std::string standard_file() { return root_path("/tmp/can0_tmp.data"); }
std::string extended_file() { return root_path("/tmp/can0_tmp_kz.data"); }
std::string tool(const std::string& name) {
  return MACRO_DEVICE_ROOT_WORD + std::string("/bin/cantools/") + name;
}
std::string shell_word(const std::string& path) { return "'" + path + "'"; }

bool file_exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string record_bytes(uint16_t flag, uint16_t length, uint32_t id, const std::string& data) {
  CanDumpRecord record;
  std::memset(&record, 0, sizeof record);
  record.flag = flag;
  record.length = length;
  record.id = id;
  std::memcpy(record.data, data.data(), data.size() < 8 ? data.size() : 8);
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

int run_shell(const std::string& command) {
  const std::string line = command + " >" + shell_word(root_path("/run/command.out")) + " 2>&1";
  const int status = system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool receiver_running() { return file_exists(root_path("/run/can0.bus")); }

bool stop_receiver() {
  if (!receiver_running()) return true;
  run_shell(tool("ip") + " link set can0 down");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (receiver_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !receiver_running();
}

void DeviceRootTest::SetUp() {
  ASSERT_TRUE(stop_receiver()) << "a receiver of an earlier test is still running";
  for (const char* dir : {"", "/run", "/tmp", "/dev"}) mkdir(root_path(dir).c_str(), 0777);
  for (const char* file : {"/run/can0.link", "/run/can0.pid", "/run/can0.log",
                           "/tmp/can0_tmp.data", "/tmp/can0_tmp_kz.data"}) {
    unlink(root_path(file).c_str());
  }
  macro_set_device_calls(&device_calls());
  write_file(misc_device::node_path(), "");
  misc_device::clear_requests();
  reset_commands(false);
}

void DeviceRootTest::TearDown() {
  EXPECT_TRUE(stop_receiver()) << "the receiver did not leave when can0 went down";
  reset_commands(true);
}

}  // namespace device_test
