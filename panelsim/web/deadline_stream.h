#ifndef PANELSIM_WEB_DEADLINE_STREAM_H
#define PANELSIM_WEB_DEADLINE_STREAM_H

// One client connection as the HTTP library reads and writes it. Reading the request has one
// deadline for the whole of it (the request line, the headers and the body): a client that sends
// a byte now and then, or nothing, is cut off when it passes, however often it sends. Each write
// waits at most `write_patience` for room, so a client that does not read is cut off too.

#include <chrono>
#include <cstddef>
#include <string>

#include <httplib.h>

namespace panelsim::serve {

// The peer's address in numeric form ("127.0.0.1", "::1"); empty when the socket has none.
std::string peer_address(int socket);

class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(int socket, std::chrono::steady_clock::time_point read_deadline,
                 std::chrono::milliseconds write_patience);

  bool is_readable() const override;
  bool is_writable() const override;
  // -1 once the read deadline has passed, the connection is cut or fails.
  ssize_t read(char* ptr, size_t size) override;
  // -1 when no room came within the write patience, or the connection is cut.
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return socket_; }

 private:
  // Whether `events` came before `deadline`, the connection neither failed nor hung up.
  bool wait_for(short events, std::chrono::steady_clock::time_point deadline) const;

  int socket_;
  std::chrono::steady_clock::time_point read_deadline_;
  std::chrono::milliseconds write_patience_;
  // The library reads the request line and the headers a byte at a time.
  char buffer_[4096];
  size_t buffered_ = 0;
  size_t taken_ = 0;
};

}  // namespace panelsim::serve

#endif
