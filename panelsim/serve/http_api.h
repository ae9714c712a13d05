#ifndef PANELSIM_SERVE_HTTP_API_H
#define PANELSIM_SERVE_HTTP_API_H

// The HTTP side of `panelsim serve`: the page's files, the JSON API and the event stream
// (docs/serve.md), on a bounded thread pool. Its handlers never touch the session: they hand
// the work to the session thread (WorkQueue) and wait for the answer; only the screen's last
// PNG is read directly. Every /api/ request needs the token; a POST also needs no Origin or
// its own.

#include <chrono>
#include <memory>
#include <string>

#include "panelsim/serve/event_hub.h"
#include "panelsim/serve/live_session.h"
#include "panelsim/serve/work_queue.h"

namespace panelsim::serve {

struct HttpLimits {
  size_t max_body_bytes = 64 * 1024;                 // a longer body is answered 413
  int io_timeout_s = 5;                               // reading a request, writing an answer
  size_t threads = 8;                                 // the pool that serves the connections
  std::chrono::milliseconds stream_quiet{15000};      // an event stream's keep-alive comment
  std::chrono::milliseconds patience{30000};          // the longest wait for the session thread
};

class HttpApi {
 public:
  HttpApi(WorkQueue& work, EventHub& hub, std::string token, HttpLimits limits = {});
  ~HttpApi();
  HttpApi(const HttpApi&) = delete;
  HttpApi& operator=(const HttpApi&) = delete;

  // Binds `address`:`port` (0: a free port); returns the port. Throws std::runtime_error.
  int bind(const std::string& address, int port);
  // Serves `session` on a thread of its own (which starts the pool's), until stop().
  void start(LiveSession& session);
  void stop();

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace panelsim::serve

#endif
