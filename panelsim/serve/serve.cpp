#include "panelsim/serve/serve.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>

#include <memory>
#include <stdexcept>

#include "panelsim/web/access_token.h"
#include "panelsim/web/console_relay.h"
#include "panelsim/web/event_hub.h"
#include "panelsim/web/work_queue.h"
#include "panelsim/project/project_file.h"
#include "panelsim/dispatch/run_guard.h"

namespace panelsim::serve {
namespace {

// The signals that must reach the session thread only: the interrupts that end the session and
// the run guard's timer, which must interrupt the macro's own thread. SIGPIPE is blocked too,
// so that a client gone away is a failed write on the server's thread, not the end of panelsim.
class ServerThreadSignals {
 public:
  ServerThreadSignals() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int number : {SIGINT, SIGTERM, SIGALRM, SIGPIPE}) sigaddset(&blocked, number);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~ServerThreadSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  ServerThreadSignals(const ServerThreadSignals&) = delete;
  ServerThreadSignals& operator=(const ServerThreadSignals&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

bool is_loopback(const std::string& address) {
  if (address == "localhost") return true;
  // Only an address itself: a name that starts with "127." may resolve to anywhere.
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

int serve(const ServeSettings& settings, const SessionFinisher& finish, std::ostream& out, std::ostream& err) {
  // From here on SIGINT and SIGTERM end the session with the summary.
  InterruptScope interrupts;
  // A write to a client that has gone must not end the process, on the session thread either.
  signal(SIGPIPE, SIG_IGN);
  if (settings.bind.empty()) {
    // The HTTP library would take it for every address of the machine.
    throw std::invalid_argument("serve: --bind needs an address to listen on, such as 127.0.0.1 or ::1");
  }
  if (!is_loopback(settings.bind)) {
    err << "panelsim: serve: listening on " << settings.bind
        << ", which other machines may reach: whoever learns the URL's token can drive the session\n";
  }
  load_project(settings.live.project);  // a mistake in the project file, before the URL
  const std::string token = make_access_token();
  EventHub hub;
  WorkQueue work;
  HttpApi api(work, hub, token, settings.limits);
  const int port = api.bind(settings.bind, settings.port);
  // The URL first, before anything that the session prints.
  const std::string host = settings.bind.find(':') != std::string::npos ? "[" + settings.bind + "]" : settings.bind;
  out << "http://" << host << ":" << port << "/?token=" << token << std::endl;
  std::unique_ptr<ConsoleRelay> console;
  {
    ServerThreadSignals blocked;  // its writer's too
    console = std::make_unique<ConsoleRelay>(out);
  }
  LiveSession session(settings.live, hub, console->stream());
  {
    // The listening thread, and the connections' threads that it starts, inherit the mask.
    ServerThreadSignals blocked;
    api.start(session);
  }

  // Each turn: the API's work, then the triggers that are due; the wait ends at the next
  // trigger, at the next work, or after a tenth of a second to look for SIGINT and SIGTERM.
  // The server ends before the session it serves, also when the session fails.
  const auto end_serving = [&] {
    work.close();
    hub.close();
    api.stop();
  };
  constexpr auto kLongestWait = std::chrono::milliseconds(100);
  try {
    while (InterruptScope::signal_seen() == 0) {
      work.wait(session.next_wake(kLongestWait));
      if (InterruptScope::signal_seen() != 0) break;
      work.run_pending();
      session.serve_due();
    }
  } catch (...) {
    end_serving();
    throw;
  }
  end_serving();
  session.end_runs();
  console->finish();  // all the session printed, before the summary
  return finish(session.simulator(), session.scheduler(), session.earlier_events(), out);
}

}  // namespace panelsim::serve
