/*
 * Moves bytes through a non-blocking descriptor by pairing the caller's system call with
 * io_words::wait_ready. write_all tries first and waits when the descriptor is full, while
 * read_once waits first and then reads once. Both report through Moved, which answer turns into a
 * request's return value and error code.
 */
#include "panelsim/io/io_transfer.h"

#include <cerrno>
#include <chrono>

#include <poll.h>

#include "panelsim/dispatch/request_ledger.h"
#include "panelsim/services/io_words.h"
#include "panelsim/services/virtual_clock.h"

namespace panelsim::io_transfer {

Moved write_all(const Descriptor& to, const uint8_t* bytes, size_t count, int timeout_ms,
                ssize_t (*write_some)(int fd, const uint8_t* bytes, size_t count)) {
  // One deadline covers the whole transfer, so a slow reader that takes a few bytes at a time
  // cannot stretch it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  Moved moved;
  virtual_clock::mark_send();
  // A count of 0 skips the loop, so `bytes` may then be null and the result is 0 bytes with kOk.
  while (moved.bytes < count && moved.failure == kOk) {
    const ssize_t n = write_some(to.fd, bytes + moved.bytes, count - moved.bytes);
    if (n > 0) {
      moved.bytes += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      // A ready descriptor changes nothing here: the loop goes round and tries the rest again.
      const int ready = io_words::wait_ready(to.fd, POLLOUT, io_words::milliseconds_left(deadline));
      if (ready == 0) moved.failure = to.timeout;
      if (ready < 0) moved.failure = to.broken(errno);
    } else {
      moved.failure = to.broken(errno);
    }
  }
  return moved;
}

Moved read_once(const Descriptor& from, uint8_t* buffer, size_t capacity, int timeout_ms, bool end_is_timeout,
                ssize_t (*read_some)(int fd, uint8_t* buffer, size_t capacity)) {
  Moved moved;
  const int ready = io_words::wait_ready(from.fd, POLLIN, timeout_ms);
  if (ready <= 0) {
    moved.failure = ready == 0 ? from.timeout : from.broken(errno);
    return moved;
  }
  ssize_t n;
  do {
    n = read_some(from.fd, buffer, capacity);
  } while (n < 0 && errno == EINTR);
  if ((n == 0 && end_is_timeout) || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
    moved.failure = from.timeout;
  } else if (n < 0) {
    moved.failure = from.broken(errno);
  } else {
    moved.bytes = static_cast<size_t>(n);
  }
  return moved;
}

int answer(const Moved& moved, int32_t* err) {
  if (moved.failure == kOk) return static_cast<int>(moved.bytes);
  *err = moved.failure;
  // With 10 bytes wanted and 4 sent before the timeout, this returns 4 while *err holds the
  // timeout code.
  return moved.bytes > 0 ? static_cast<int>(moved.bytes) : kRequestFailed;
}

}  // namespace panelsim::io_transfer
