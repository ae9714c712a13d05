/*
 * Keeps the files and commands of the device tests inside one root folder and prepares the library
 * for each test. The path helpers put that root in front of a panel path, and the file helpers
 * read and write whole files there. SetUp runs the shared fixture first, then hands the library
 * the tests' device calls and clears the command record. TearDown ends the shared fixture before
 * it switches system() back to running commands.
 */
#include "device_root.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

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

// A file that is missing or cannot be opened gives an empty string, so use file_exists where that
// difference matters.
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
  // Copies at most 8 bytes; shorter data keeps the zeros set above, so two bytes are followed by
  // six zeros.
  std::memcpy(record.data, data.data(), data.size() < 8 ? data.size() : 8);
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

int run_shell(const std::string& command) {
  const std::string line = command + " >" + shell_word(root_path("/run/command.out")) + " 2>&1";
  const int status = system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void DeviceRootTest::SetUp() {
  test_support::DeviceRootTest::SetUp();
  macro_set_device_calls(&device_calls());
  reset_commands(false);
}

void DeviceRootTest::TearDown() {
  test_support::DeviceRootTest::TearDown();
  reset_commands(true);
}

}  // namespace device_test
