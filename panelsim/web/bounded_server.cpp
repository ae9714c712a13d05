#include "panelsim/web/bounded_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "panelsim/web/api_error.h"
#include "panelsim/web/deadline_stream.h"

namespace panelsim::serve {
namespace {

using Clock = std::chrono::steady_clock;

// The library listens with a backlog of 5: a burst of connections would wait for the client's
// SYN to be sent again, a second later.
constexpr int kListenBacklog = 128;

// The one error form, written as it comes: the connection has no thread to wait for room.
void refuse(int socket, const std::string& why) {
  const std::string body = ApiError(503, why).body();
  const std::string answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\nRetry-After: 1\r\n\r\n" + body;
  (void)::send(socket, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(socket, SHUT_WR);
  // What the client sent already is read (a request's worth, not a flood), so that the close is
  // no reset that could overtake the answer.
  char unread[4096];
  for (int i = 0; i < 16 && ::recv(socket, unread, sizeof unread, MSG_DONTWAIT) > 0; ++i) {
  }
  ::close(socket);
}

}  // namespace

BoundedServer::~BoundedServer() {
  const int never_served = svr_sock_.exchange(INVALID_SOCKET);
  if (never_served != INVALID_SOCKET) ::close(never_served);
}

void BoundedServer::serve() {
  const int listener = svr_sock_;
  if (listener == INVALID_SOCKET) return;
  ::listen(listener, kListenBacklog);  // again: the new backlog
  for (;;) {
    const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket >= 0) {
      admit(socket, Clock::now());
      continue;
    }
    if (svr_sock_ == INVALID_SOCKET) break;  // stop_serving()
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // Out of descriptors or memory for now: the connection waits in the backlog meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    break;
  }
  ::close(listener);
  join_ended_connections();
}

std::string BoundedServer::refusal(const std::string& peer) const {
  if (stopping_) return "the server is ending";
  if (open_ >= limits_.total) {
    return "too many connections: at most " + std::to_string(limits_.total) + " at once";
  }
  const auto it = per_peer_.find(peer);
  if (it != per_peer_.end() && it->second >= limits_.per_peer) {
    return "too many connections from " + peer + ": at most " + std::to_string(limits_.per_peer) +
           " at once from one address";
  }
  return "";
}

void BoundedServer::admit(int socket, Clock::time_point accepted) {
  join_ended_connections();
  const std::string peer = peer_address(socket);
  std::lock_guard<std::mutex> lock(mutex_);
  if (const std::string why = refusal(peer); !why.empty()) return refuse(socket, why);
  Connection& connection = connections_.emplace_back();
  connection.socket = socket;
  connection.peer = peer;
  try {
    connection.thread = std::thread([this, &connection, accepted] { serve_connection(connection, accepted); });
  } catch (const std::system_error&) {
    connections_.pop_back();
    return refuse(socket, "the server cannot start a thread for another connection now");
  }
  ++open_;
  ++per_peer_[peer];
}

void BoundedServer::serve_connection(Connection& connection, Clock::time_point accepted) {
  DeadlineStream stream(connection.socket, accepted + limits_.request_deadline, limits_.write_patience);
  bool closed = false;
  try {
    process_request(stream, /*close_connection=*/true, closed, nullptr);
  } catch (...) {
    // The library answers a handler's exception itself; anything else only ends the connection.
  }
  {
    // Closed under the lock: cut_open_connections() never reaches a number that another socket has taken.
    std::lock_guard<std::mutex> lock(mutex_);
    ::shutdown(connection.socket, SHUT_RDWR);
    ::close(connection.socket);
    connection.ended = true;
    --open_;
    if (--per_peer_[connection.peer] == 0) per_peer_.erase(connection.peer);
  }
  connection_ended_.notify_all();
}

void BoundedServer::cut_open_connections(int how) {
  for (Connection& connection : connections_) {
    if (!connection.ended) ::shutdown(connection.socket, how);
  }
}

void BoundedServer::join_ended_connections() {
  std::list<Connection> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      const auto next = std::next(it);
      if (it->ended) ended.splice(ended.end(), connections_, it);
      it = next;
    }
  }
  for (Connection& connection : ended) connection.thread.join();
}

void BoundedServer::stop_serving() {
  const int listener = svr_sock_.exchange(INVALID_SOCKET);
  if (listener != INVALID_SOCKET) ::shutdown(listener, SHUT_RDWR);  // wakes the accept; serve() closes it
  std::list<Connection> all;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    // A request still being read has nobody waiting for its answer; an answer being written may
    // finish within the grace.
    cut_open_connections(SHUT_RD);
    connection_ended_.wait_for(lock, limits_.end_grace, [&] { return open_ == 0; });
    cut_open_connections(SHUT_RDWR);
    connection_ended_.wait(lock, [&] { return open_ == 0; });
    all.splice(all.end(), connections_);
  }
  for (Connection& connection : all) connection.thread.join();
}

}  // namespace panelsim::serve
