#ifndef PANELSIM_SCENARIO_WHOLE_TRANSFERS_H
#define PANELSIM_SCENARIO_WHOLE_TRANSFERS_H

// Reading and writing all of a buffer on a file descriptor (a pipe, a socket, a pty), however
// the system splits it and whatever signal interrupts it.

#include <cstddef>

namespace panelsim::scenario {

// False when the descriptor failed or closed before all `size` bytes went.
bool write_all(int fd, const void* data, size_t size);
bool read_all(int fd, void* data, size_t size);
// write_all for a descriptor that may be a socket: a socket whose other end has gone gives EPIPE
// (errno) instead of SIGPIPE, which would end the process; other descriptors are written.
bool send_all(int fd, const void* data, size_t size);

}  // namespace panelsim::scenario

#endif
