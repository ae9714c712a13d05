#ifndef PANELSIM_IO_IO_TRANSFER_H
#define PANELSIM_IO_IO_TRANSFER_H

// What the port and socket services share about moving bytes through a non-blocking descriptor:
// writing everything until a deadline, reading what one wait brings, and the answer of a write
// that stopped part-way. Each service passes its own codes and its own system call.

#include <cstddef>
#include <cstdint>

#include <sys/types.h>

#include "panelsim/errors/error_codes.h"

namespace panelsim::io_transfer {

// A descriptor and what its failures are called in one service.
struct Descriptor {
  int fd;
  ErrorCode timeout;                 // the time ran out
  ErrorCode (*broken)(int error);    // a call failed with errno `error` (the wait included)
};

// What one transfer moved, and the code that stopped it (kOk: all of it).
struct Moved {
  size_t bytes = 0;
  ErrorCode failure = kOk;
};

// Writes `count` bytes with `write_some` (which answers as write(2) does), waiting while the
// descriptor is full, until all went out or `timeout_ms` has passed.
Moved write_all(const Descriptor& to, const uint8_t* bytes, size_t count, int timeout_ms,
                ssize_t (*write_some)(int fd, const uint8_t* bytes, size_t count));

// Waits at most `timeout_ms` for bytes, then reads at most `capacity` with `read_some` (which
// answers as read(2) does). Nothing to read when the wait ended is a timeout; so is end of file
// when `end_is_timeout` (a port), while for a socket it is 0 bytes: the peer closed.
Moved read_once(const Descriptor& from, uint8_t* buffer, size_t capacity, int timeout_ms, bool end_is_timeout,
                ssize_t (*read_some)(int fd, uint8_t* buffer, size_t capacity));

// The answer of a transfer (handler.h): the byte count; what went out before a failure is still
// answered, with the code that stopped the rest; a failure that moved nothing answers kRequestFailed.
int answer(const Moved& moved, int32_t* err);

}  // namespace panelsim::io_transfer

#endif
