/*
 * Gives the HTTP library a socket whose waits all end. Every wait goes through wait_for(), which
 * polls until an absolute time: reads share the one deadline given at construction, while each
 * write sets its own from the patience. The transfers themselves never block, so poll() is the
 * only place that waits. Input is fetched in blocks into buffer_, from which read() serves small
 * requests without a system call each.
 */
#include "panelsim/web/deadline_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace panelsim::serve {
namespace {

using Clock = std::chrono::steady_clock;

void address_and_port(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

template <class GetName>
void socket_address(int socket, GetName get_name, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // Cleared first, so a failed lookup or another address family leaves an empty address and port
  // 0.
  ip.clear();
  port = 0;
  if (get_name(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) address_and_port(address, ip, port);
}

}  // namespace

std::string peer_address(int socket) {
  std::string ip;
  int port = 0;
  socket_address(socket, ::getpeername, ip, port);
  return ip;
}

DeadlineStream::DeadlineStream(int socket, Clock::time_point read_deadline, std::chrono::milliseconds write_patience)
    : socket_(socket), read_deadline_(read_deadline), write_patience_(write_patience) {}

bool DeadlineStream::wait_for(short events, Clock::time_point deadline) const {
  for (;;) {
    // Worked out anew each round, so interrupted or shortened polls do not extend the deadline.
    // The fraction is cut off: 2.7 ms left gives 2, and the poll waits 3.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return false;
    // A single poll is capped at 60 seconds, which keeps the count within an int; a longer wait
    // takes several rounds.
    pollfd wait{socket_, events, 0};
    // Rounded up, so that a wait does not spin through its last millisecond.
    const int ready = ::poll(&wait, 1, static_cast<int>(std::min<long long>(left + 1, 60'000)));
    if (ready < 0 && errno != EINTR) return false;
    // Timed out or interrupted: the top of the loop decides whether time is left.
    if (ready <= 0) continue;
    if ((wait.revents & events) != 0) return true;  // a hang-up with data left still reads it
    return false;                                   // POLLERR, POLLHUP, POLLNVAL alone
  }
}

// Bytes already buffered count as readable even after the deadline, since read() hands them out
// without waiting.
bool DeadlineStream::is_readable() const { return taken_ < buffered_ || wait_for(POLLIN, read_deadline_); }

bool DeadlineStream::is_writable() const { return wait_for(POLLOUT, Clock::now() + write_patience_); }

ssize_t DeadlineStream::read(char* ptr, size_t size) {
  // The socket is touched only when the buffer is used up, so taken_ never passes buffered_.
  if (taken_ == buffered_) {
    taken_ = buffered_ = 0;
    for (;;) {
      if (!wait_for(POLLIN, read_deadline_)) return -1;
      const ssize_t got = ::recv(socket_, buffer_, sizeof buffer_, MSG_DONTWAIT);
      // The peer has finished sending: 0 is the end of the input, not an error.
      if (got == 0) return 0;
      if (got > 0) {
        buffered_ = static_cast<size_t>(got);
        break;
      }
      // Readiness can be gone by the time of the recv; that waits again, under the same deadline.
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
  }
  // May be less than asked: with 100 bytes buffered and 98 taken, a request for 10 gets 2.
  const size_t given = std::min(size, buffered_ - taken_);
  std::memcpy(ptr, buffer_ + taken_, given);
  taken_ += given;
  return static_cast<ssize_t>(given);
}

ssize_t DeadlineStream::write(const char* ptr, size_t size) {
  // Never a blocking send: it would wait for room for all of `size`, as long as the client likes.
  const auto deadline = Clock::now() + write_patience_;
  // The deadline is set before the loop, so retries share one patience and do not renew it.
  for (;;) {
    if (!wait_for(POLLOUT, deadline)) return -1;
    const ssize_t sent = ::send(socket_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    // May be fewer bytes than `size`; the caller has to send the rest.
    if (sent >= 0) return sent;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
  }
}

void DeadlineStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  socket_address(socket_, ::getpeername, ip, port);
}

void DeadlineStream::get_local_ip_and_port(std::string& ip, int& port) const {
  socket_address(socket_, ::getsockname, ip, port);
}

}  // namespace panelsim::serve
