/*
 * Turns the first SIGINT or SIGTERM into one byte in a process-wide pipe, whose read end callers
 * can poll. A signal handler gets no object, so the state is global and one StopRequest may live
 * at a time.
 */
#include "panelsim/mutation/stop_request.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

namespace panelsim::mutation {
namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_signal{0};
struct sigaction g_before_int, g_before_term;

void on_stop(int signal) {
  int expected = 0;
  // The exchange succeeds just from 0, so a SIGTERM after a SIGINT neither replaces the kept
  // number nor writes a second byte.
  if (g_signal.compare_exchange_strong(expected, signal)) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
  }
}

}  // namespace

StopRequest::StopRequest() {
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make the stop pipe");
  g_signal = 0;
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &g_before_int);
  ::sigaction(SIGTERM, &action, &g_before_term);
}

StopRequest::~StopRequest() {
  ::sigaction(SIGINT, &g_before_int, nullptr);
  ::sigaction(SIGTERM, &g_before_term, nullptr);
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
}

int StopRequest::fd() const { return g_pipe[0]; }
int StopRequest::signal() const { return g_signal; }

}  // namespace panelsim::mutation
