#ifndef TESTS_DEVICE_OS_SEAMS_H
#define TESTS_DEVICE_OS_SEAMS_H

// The device calls (macro_runtime/device_calls.h) that the device tests hand to their copy of the
// library: system() records each command line (and runs it, or not), fopen() can make a receiver
// appear between two steps of the library, and ioctl() goes to the misc-device stand-in.

#include <string>
#include <vector>

#include "macro_runtime/device_calls.h"

namespace device_test {

const MacroDeviceCalls& device_calls();

// Every command line handed to system() since the last reset, in order.
const std::vector<std::string>& commands();
// Forgets the recorded commands; with `run` false, system() only records (and answers 0),
// with `run` true it also runs each command.
void reset_commands(bool run);

// The next fopen(path, "rb+") first creates `path` holding `contents`, as the receiver would,
// and then fails as if the file had been missing a moment earlier.
void create_file_before_next_open(const std::string& path, const std::string& contents);

}  // namespace device_test

#endif
