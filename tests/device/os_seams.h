#ifndef TESTS_DEVICE_OS_SEAMS_H
#define TESTS_DEVICE_OS_SEAMS_H

// The device test executable defines its own system() and fopen(), in front of the C library's,
// so that a test sees the command lines that the library runs and can make a receiver appear
// between two steps of the library.

#include <string>
#include <vector>

namespace device_test {

// Every command line handed to system() since the last reset, in order.
const std::vector<std::string>& commands();
// Forgets the recorded commands; with `run` false, system() only records (and answers 0),
// with `run` true it also runs each command.
void reset_commands(bool run);

// Runs `command` through the C library's system(), without recording it.
int run_unrecorded(const std::string& command);

// The next fopen(path, "rb+") first creates `path` holding `contents`, as the receiver would,
// and then fails as if the file had been missing a moment earlier.
void create_file_before_next_open(const std::string& path, const std::string& contents);

}  // namespace device_test

#endif
