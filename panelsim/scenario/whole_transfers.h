#ifndef PANELSIM_SCENARIO_WHOLE_TRANSFERS_H
#define PANELSIM_SCENARIO_WHOLE_TRANSFERS_H

// Reading and writing all of a buffer on a file descriptor (a pipe, a socket, a pty), however
// the system splits it and whatever signal interrupts it.

#include <cstddef>

namespace panelsim::scenario {

// False when the descriptor failed or closed before all `size` bytes went.
bool write_all(int fd, const void* data, size_t size);
bool read_all(int fd, void* data, size_t size);

}  // namespace panelsim::scenario

#endif
