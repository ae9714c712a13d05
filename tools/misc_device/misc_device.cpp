/*
 * Records the ioctl requests made through the device call tables in one array for the whole
 * process and lets the host read them back. Both tables route ioctl to the same function, which
 * stores a Request and answers by its number; counting, reading and clearing work on the same
 * array and counter. A single mutex guards these accesses, so requests may come from several
 * threads.
 */
#include "misc_device/misc_device.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>

#include "macro_runtime/device_types.h"

#ifndef MACRO_DEVICE_ROOT
#error "the misc device stand-in is built for one device root"
#endif

namespace misc_device {
namespace {

std::mutex lock;
Request kept[kCapacity];
size_t count = 0;

void record(const Request& request) {
  std::lock_guard<std::mutex> guard(lock);
  // Past the capacity only the counter moves: after 1030 requests it is 1030, while the slots hold
  // the first 1024.
  if (count < kCapacity) kept[count] = request;
  ++count;
}

// Every ioctl of the device functions is one on the misc device (_BeepOut's).
int device_ioctl(int, unsigned long number, void* argument) {
  Request request;
  request.number = number;
  if (number == MACRO_BEEP_REQUEST && argument != nullptr) {
    BeepRequest beep;
    memcpy(&beep, argument, sizeof beep);
    request.words[0] = beep.level;
    request.words[1] = beep.duration;
    record(request);
    return 0;
  }
  record(request);
  errno = ENOTTY;
  return -1;
}

int open_present(const char* path, int flags, mode_t mode) {
  // The mode is dropped because /dev/null already exists, so nothing is created.
  if (strcmp(path, node_path()) == 0) return ::open("/dev/null", flags | O_CLOEXEC);
  return ::open(path, flags, mode);
}

}  // namespace

// Under $MACRO_TOOLKIT_DEVICE_ROOT when it is set, as the device functions of host builds do
// (macro_runtime/src/device/device_paths.h), else under the root built in.
const char* node_path() {
  // Worked out once, on the first call: later changes of the environment variable have no effect,
  // and the returned pointer stays valid.
  static const std::string path = [] {
    const char* given = getenv("MACRO_TOOLKIT_DEVICE_ROOT");
    const bool usable = given != nullptr && given[0] == '/' && strlen(given) <= 1024 &&
                        strpbrk(given, "'\n") == nullptr;
    return std::string(usable ? given : MACRO_DEVICE_ROOT) + "/dev/pxmisc";
  }();
  return path.c_str();
}

const MacroDeviceCalls& device_calls() {
  static const MacroDeviceCalls calls = {nullptr, nullptr, nullptr, device_ioctl, nullptr};
  return calls;
}

const MacroDeviceCalls& present_device_calls() {
  static const MacroDeviceCalls calls = {nullptr, nullptr, open_present, device_ioctl, nullptr};
  return calls;
}

size_t request_count() {
  std::lock_guard<std::mutex> guard(lock);
  return count;
}

bool request_at(size_t index, Request* out) {
  std::lock_guard<std::mutex> guard(lock);
  const bool found = index < count && index < kCapacity;
  if (found) *out = kept[index];
  return found;
}

void clear_requests() {
  std::lock_guard<std::mutex> guard(lock);
  // Old slots stay filled, but request_at checks the index against the counter and so hides them.
  count = 0;
}

}  // namespace misc_device
