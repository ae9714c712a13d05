#ifndef PANELSIM_SERVE_SERVE_H
#define PANELSIM_SERVE_SERVE_H

// `panelsim serve PROJECT`: the project's triggers served live, watched and driven from a
// browser page or a script over HTTP (docs/serve.md). The calling thread becomes the session
// thread: it owns the Simulator and the triggers, and alone receives SIGINT, SIGTERM and the run
// guard's timer signal; the server's threads have them blocked.

#include <functional>
#include <ostream>
#include <string>

#include "panelsim/serve/http_api.h"
#include "panelsim/serve/live_session.h"

namespace panelsim::serve {

struct ServeSettings {
  LiveSettings live;
  std::string bind = "127.0.0.1";
  int port = 0;  // 0: a free port, chosen by the system
  HttpLimits limits;
};

// Prints the session's summary and returns the exit code, once the session has ended.
using SessionFinisher =
    std::function<int(Simulator&, const triggers::Scheduler&, const SessionEvents& earlier, std::ostream&)>;

// Prints the URL as the first line of `out`, serves until SIGINT or SIGTERM, then returns what
// `finish` returns. Throws as LiveSession does, std::invalid_argument for an empty address, and
// std::runtime_error when it cannot listen.
int serve(const ServeSettings& settings, const SessionFinisher& finish, std::ostream& out, std::ostream& err);

// Whether `address` reaches this machine only: an address of 127.0.0.0/8, ::1 (also as
// ::ffff:127.x.x.x), or the name localhost; any other name is taken as reachable from elsewhere.
bool is_loopback(const std::string& address);

}  // namespace panelsim::serve

#endif
