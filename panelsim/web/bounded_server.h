#ifndef PANELSIM_WEB_BOUNDED_SERVER_H
#define PANELSIM_WEB_BOUNDED_SERVER_H

// The HTTP library's server with bounds that no client can pass: each connection is served on a
// thread of its own, so a slow or idle one holds nothing but itself; reading a request has one
// deadline for the whole of it; a peer may hold so many connections at once, all peers together
// so many more, and a connection beyond either is answered 503 at once and closed. On the end
// every client socket is closed: none can hold the end up. One request a connection.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

#include "panelsim/web/connection_limits.h"

namespace panelsim::serve {

class BoundedServer : public httplib::Server {
 public:
  explicit BoundedServer(ConnectionLimits limits) : limits_(limits) {}
  ~BoundedServer() override;

  // Accepts and serves connections on the socket that bind_to_port() or bind_to_any_port() made,
  // until stop_serving(). On a thread of its own: the connections' threads inherit its signal mask.
  void serve();
  // From another thread: refuses new connections, ends the ones still reading their request, gives
  // the ones answering end_grace to finish, then cuts them off. Returns once all have ended.
  void stop_serving();

 private:
  struct Connection {
    int socket;
    std::string peer;
    std::thread thread;
    bool ended = false;
  };

  void admit(int socket, std::chrono::steady_clock::time_point accepted);
  void serve_connection(Connection& connection, std::chrono::steady_clock::time_point accepted);
  // What refuses a connection over the bounds, or empty when it may be served.
  std::string refusal(const std::string& peer) const;
  // Under mutex_: shuts every connection still open down for `how` (SHUT_RD, SHUT_RDWR).
  void cut_open_connections(int how);
  void join_ended_connections();

  ConnectionLimits limits_;
  mutable std::mutex mutex_;
  std::condition_variable connection_ended_;
  std::list<Connection> connections_;
  std::map<std::string, size_t> per_peer_;
  size_t open_ = 0;
  bool stopping_ = false;
};

}  // namespace panelsim::serve

#endif
