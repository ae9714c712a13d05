// The recording ioctl. It runs before the program's constructors may have, and under
// AddressSanitizer (whose own ioctl it replaces and then calls): plain storage, a static lock,
// nothing from the heap.
#include "misc_device/misc_device.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <string.h>
#include <sys/stat.h>

#include "macro_runtime/device_types.h"

#ifndef MACRO_DEVICE_ROOT
#error "the misc device stand-in is built for one device root"
#endif

namespace misc_device {
namespace {

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
Request kept[kCapacity];
size_t count = 0;

bool is_node(int fd) {
  struct stat node;
  struct stat opened;
  return stat(node_path(), &node) == 0 && fstat(fd, &opened) == 0 &&
         node.st_dev == opened.st_dev && node.st_ino == opened.st_ino;
}

void record(const Request& request) {
  pthread_mutex_lock(&lock);
  if (count < kCapacity) kept[count] = request;
  ++count;
  pthread_mutex_unlock(&lock);
}

}  // namespace

const char* node_path() { return MACRO_DEVICE_ROOT "/dev/pxmisc"; }

size_t request_count() {
  pthread_mutex_lock(&lock);
  const size_t n = count;
  pthread_mutex_unlock(&lock);
  return n;
}

bool request_at(size_t index, Request* out) {
  pthread_mutex_lock(&lock);
  const bool found = index < count && index < kCapacity;
  if (found) *out = kept[index];
  pthread_mutex_unlock(&lock);
  return found;
}

void clear_requests() {
  pthread_mutex_lock(&lock);
  count = 0;
  pthread_mutex_unlock(&lock);
}

}  // namespace misc_device

extern "C" int ioctl(int fd, unsigned long number, ...) {
  va_list args;
  va_start(args, number);
  void* argument = va_arg(args, void*);
  va_end(args);

  if (!misc_device::is_node(fd)) {
    using RealIoctl = int (*)(int, unsigned long, ...);
    static RealIoctl real = reinterpret_cast<RealIoctl>(dlsym(RTLD_NEXT, "ioctl"));
    if (real == nullptr) {
      errno = ENOSYS;
      return -1;
    }
    return real(fd, number, argument);
  }

  misc_device::Request request;
  request.number = number;
  if (number == MACRO_BEEP_REQUEST && argument != nullptr) {
    BeepRequest beep;
    memcpy(&beep, argument, sizeof beep);
    request.words[0] = beep.level;
    request.words[1] = beep.duration;
    misc_device::record(request);
    return 0;
  }
  misc_device::record(request);
  errno = ENOTTY;
  return -1;
}
