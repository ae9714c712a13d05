#ifndef PANELSIM_SERVE_HTTP_API_H
#define PANELSIM_SERVE_HTTP_API_H

// The HTTP side of `panelsim serve`: the page's files, the JSON API and the event stream
// (docs/serve.md), each connection on a thread of its own within the bounds of BoundedServer.
// Its handlers never touch the session: they hand the work to the session thread (WorkQueue)
// and wait for the answer; only the screen's last PNG is read directly. Every /api/ request needs the token; a POST also needs no Origin or
// its own.

#include <chrono>
#include <memory>
#include <string>

#include "panelsim/web/connection_limits.h"
#include "panelsim/web/event_hub.h"
#include "panelsim/serve/live_session.h"
#include "panelsim/web/work_queue.h"

namespace panelsim::serve {

struct HttpLimits {
  size_t max_body_bytes = 64 * 1024;                 // a longer body is answered 413
  ConnectionLimits connections;                       // deadlines, connections at once
  std::chrono::milliseconds stream_quiet{15000};      // an event stream's keep-alive comment
  std::chrono::milliseconds patience{30000};          // the longest wait for the session thread to start a task
};

class HttpApi {
 public:
  HttpApi(WorkQueue& work, EventHub& hub, std::string token, HttpLimits limits = {});
  ~HttpApi();
  HttpApi(const HttpApi&) = delete;
  HttpApi& operator=(const HttpApi&) = delete;

  // Binds `address`:`port` (0: a free port); returns the port. Throws std::runtime_error.
  int bind(const std::string& address, int port);
  // Serves `session` on a thread of its own (which starts the connections' threads), until stop().
  void start(LiveSession& session);
  // Stops serving and closes every connection (the answers being written get a moment to finish).
  void stop();

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace panelsim::serve

#endif
