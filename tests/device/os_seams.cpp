/*
 * Replaces the library's system() and fopen() with versions that tests can watch and steer. The
 * record, the run switch and the pending file are shared by the whole program and are not locked,
 * so tests have to reset the commands between cases.
 */
#include "os_seams.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "misc_device/misc_device.h"

namespace device_test {
namespace {

std::vector<std::string> recorded;
bool run_commands = true;
std::string race_path;
std::string race_contents;

int recording_system(const char* command) {
  if (command != nullptr) recorded.push_back(command);
  if (!run_commands || command == nullptr) return 0;
  return system(command);
}

FILE* racing_fopen(const char* path, const char* mode) {
  // Opens in other modes or of other paths pass through and leave the pending file waiting.
  if (!race_path.empty() && race_path == path && strcmp(mode, "rb+") == 0) {
    const std::string contents = race_contents;
    // Clearing the path first makes this happen once; the library's next open of the file then
    // succeeds normally.
    race_path.clear();
    FILE* file = fopen(path, "wb");
    if (file != nullptr) {
      fwrite(contents.data(), 1, contents.size(), file);
      fclose(file);
    }
    errno = ENOENT;
    return nullptr;
  }
  return fopen(path, mode);
}

}  // namespace

const MacroDeviceCalls& device_calls() {
  static const MacroDeviceCalls calls = {recording_system, racing_fopen, nullptr,
                                         misc_device::device_calls().ioctl, nullptr};
  return calls;
}

const std::vector<std::string>& commands() { return recorded; }

void reset_commands(bool run) {
  recorded.clear();
  run_commands = run;
}

void create_file_before_next_open(const std::string& path, const std::string& contents) {
  race_path = path;
  race_contents = contents;
}

}  // namespace device_test
