#ifndef TESTS_SERVICES_IO_LOOPBACK_PEER_H
#define TESTS_SERVICES_IO_LOOPBACK_PEER_H

// The other end of a macro's TCP connection: plain blocking sockets on 127.0.0.1, with receive
// timeouts so that a failing test ends instead of hanging.

#include <cstdint>
#include <string>

namespace io_test {

// A listening socket on 127.0.0.1 at a port the system picks.
class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  int port() const { return port_; }
  // The next connection (a connected descriptor the caller closes), or -1 after 2 s.
  int accept_one();

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A connected descriptor to 127.0.0.1:port, or -1.
int connect_loopback(int port);
// A port on 127.0.0.1 where nobody listens (bound, then released).
int unused_loopback_port();
// Reads until `count` bytes came or 2 s passed; returns what came.
std::string read_some(int fd, size_t count);
void write_all(int fd, const std::string& bytes);
// Closes with a reset instead of an orderly close.
void close_with_reset(int fd);

}  // namespace io_test

#endif
