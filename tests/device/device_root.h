#ifndef TESTS_DEVICE_DEVICE_ROOT_H
#define TESTS_DEVICE_DEVICE_ROOT_H

// The device root that the tests' copy of the device functions and the stand-ins use, and a
// fixture that gives every test a clean one: no exchange files, no interface state, no running
// receiver, the misc device node present and no recorded requests.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "macro_runtime/device_types.h"
#include "support/device_root_fixture.h"

namespace device_test {

std::string root_path(const std::string& panel_path);  // "/tmp/x" -> "<root>/tmp/x"
std::string standard_file();
std::string extended_file();
// <root>/bin/cantools/<name> as a command line holds it: the root in single quotes (spaces and
// other letters in the build folder's path stay one word).
std::string tool(const std::string& name);
std::string shell_word(const std::string& path);  // "'<path>'"

bool file_exists(const std::string& path);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);

// The 16 bytes of one exchange record.
std::string record_bytes(uint16_t flag, uint16_t length, uint32_t id, const std::string& data);

// Runs `command` through the shell, unrecorded, its output to <root>/run/command.out. Returns the
// exit status.
int run_shell(const std::string& command);

using test_support::receiver_running;
using test_support::stop_receiver;

// The shared fixture, with the tests' device calls handed to the library and their system()
// recording only; after the test it runs the tools again.
class DeviceRootTest : public test_support::DeviceRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace device_test

#endif
