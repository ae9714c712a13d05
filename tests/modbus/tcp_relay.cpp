/*
 * Passes bytes between clients and a server on the loopback address, from one thread that polls
 * the listener, a wake-up pipe and both ends of every connection. Each round copies the connection
 * list under the lock, polls without it, then takes it again to act. A generation counter tells
 * whether the copy still matches the list, since a closed descriptor's number may already belong
 * to another connection.
 */
#include "tcp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace modbus_test {
namespace {

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TcpRelay::TcpRelay(int server_port) : server_port_(server_port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 in the address lets the system choose; getsockname then reads back the port it chose.
  if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe(wake_) != 0) {
    throw std::runtime_error("the relay cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

TcpRelay::~TcpRelay() {
  // Set before the wake-up byte: the other way round, the thread could drain the byte, still see
  // false and block in poll for good.
  stopping_ = true;
  (void)!::write(wake_[1], "x", 1);
  // After the join no other thread uses the pairs, so close_pairs needs no lock here.
  thread_.join();
  close_pairs();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

// serve() calls the function with this lock held, so the function must not call back into tamper()
// or cut_and_point_at(): it would deadlock.
void TcpRelay::tamper(Tamper tamper) {
  std::lock_guard<std::mutex> hold(lock_);
  tamper_ = std::move(tamper);
}

// The caller holds lock_, or the serving thread has ended.
void TcpRelay::close_pairs() {
  for (const Pair& pair : pairs_) {
    ::close(pair.client);
    ::close(pair.server);
  }
  pairs_.clear();
}

void TcpRelay::cut_and_point_at(int server_port) {
  std::lock_guard<std::mutex> hold(lock_);
  server_port_ = server_port;
  close_pairs();
  ++generation_;
  (void)!::write(wake_[1], "x", 1);  // the serving thread polls the new set
}

void TcpRelay::serve() {
  while (!stopping_) {
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    std::vector<Pair> pairs;
    uint64_t generation = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      pairs = pairs_;
      generation = generation_;
    }
    for (const Pair& pair : pairs) {
      fds.push_back({pair.client, POLLIN, 0});
      fds.push_back({pair.server, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    std::lock_guard<std::mutex> hold(lock_);
    if (fds[0].revents != 0) {
      char drained[16];
      (void)!::read(wake_[0], drained, sizeof drained);
      continue;  // the set changed: the descriptors polled may be closed
    }
    // Catches a cut made after poll returned but before the lock was taken, when the pipe did not
    // yet show as readable.
    if (generation != generation_) continue;
    if (fds[1].revents != 0) {
      const int client = ::accept(listener_, nullptr, nullptr);
      const int server = client < 0 ? -1 : connect_to(server_port_);
      if (server < 0) {
        // Without a server the client is closed at once, so it sees an end instead of waiting.
        if (client >= 0) ::close(client);
      } else {
        pairs_.push_back({client, server});
        ++generation_;
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      // Descriptors 2 and 3 belong to pair 0, 4 and 5 to pair 1. The reference is into the copy,
      // so erasing from pairs_ leaves it valid.
      const Pair& pair = pairs[(i - 2) / 2];
      const bool from_server = fds[i].fd == pair.server;
      std::vector<uint8_t> bytes(4096);
      const ssize_t got = ::read(fds[i].fd, bytes.data(), bytes.size());
      if (got <= 0) {
        // One side ended: end the other, as a server's end is seen through a relay.
        for (size_t k = 0; k < pairs_.size(); ++k) {
          if (pairs_[k].client == pair.client) {
            ::close(pairs_[k].client);
            ::close(pairs_[k].server);
            pairs_.erase(pairs_.begin() + static_cast<long>(k));
            ++generation_;
            break;
          }
        }
        // Descriptors skipped here lose nothing: poll reports their unread bytes again next round.
        break;  // the polled set is stale now
      }
      bytes.resize(static_cast<size_t>(got));
      if (from_server && tamper_) tamper_(bytes);
      (void)!::write(from_server ? pair.client : pair.server, bytes.data(), bytes.size());
    }
  }
}

}  // namespace modbus_test
