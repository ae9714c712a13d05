/*
 * Repeats write and read from where the last partial transfer stopped until the whole size is
 * done. A size of 0 succeeds without a system call. After a false result some bytes may already
 * have moved, and how many is not told.
 */
#include "panelsim/scenario/whole_transfers.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace panelsim::scenario {

bool write_all(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // 0 is the end of the input, a failure here because bytes are still wanted.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace panelsim::scenario
