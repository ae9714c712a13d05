/*
 * Opens both ends of an interface's bus as Unix sockets. Both ends build the address the same way,
 * and the listening side first tries to connect, to find out whether a receiver is already there.
 * Failures return -1 with the errno of the call that failed.
 */
#include "can/can_bus.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "can/can_link.h"

namespace can_standin {
namespace {

bool bus_address(const std::string& dev, sockaddr_un* address) {
  const std::string name = bus_name(dev);
  memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // The name must leave one byte of sun_path for the terminator, which the memset above has
  // already written.
  if (name.size() >= sizeof address->sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(address->sun_path, name.c_str(), name.size());
  return true;
}

int connect_socket(const sockaddr_un& address) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd == -1) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  // close() may change errno, which callers report or compare.
  const int saved = errno;
  close(fd);
  errno = saved;
  return -1;
}

}  // namespace

int listen_on_bus(const std::string& dev) {
  sockaddr_un address;
  if (!bus_address(dev, &address)) return -1;
  const int probe = connect_socket(address);
  if (probe != -1) {
    close(probe);
    errno = EADDRINUSE;
    return -1;
  }
  // bind() fails on a name that already exists, even when no process listens there.
  unlink(address.sun_path);  // a socket left by a receiver that is gone
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd == -1) return -1;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      listen(fd, 16) == 0) {
    return fd;
  }
  const int saved = errno;
  close(fd);
  errno = saved;
  return -1;
}

int connect_to_bus(const std::string& dev) {
  sockaddr_un address;
  if (!bus_address(dev, &address)) return -1;
  return connect_socket(address);
}

}  // namespace can_standin
