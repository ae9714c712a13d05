/*
 * Turns signals into bytes on a pipe, so that the runner deals with them in ordinary code instead
 * of inside a handler. The constructor makes the pipe and installs the handler, which writes the
 * signal's number; read() drains the pipe and sums up what came. The pipe and the saved earlier
 * actions are shared by the whole process, because a signal handler is given no object to work on.
 */
#include "panelsim/case_pool/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace panelsim::scenario {
namespace {

int g_signal_pipe[2] = {-1, -1};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGCHLD};
constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction g_previous[kCount] {};
struct sigaction g_previous_pipe {};

void on_signal(int signal) {
  // write() may change errno, and the handler can interrupt code that has yet to look at the errno
  // of its own call.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  (void)!::write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
  // Non-blocking, so that a full pipe cannot hang the handler and read() stops once the pipe is
  // empty.
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_signal_pipe[0] = g_signal_pipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kCount; ++i) {
    if (g_signal_pipe[1] >= 0) ::sigaction(kSignals[i], &action, &g_previous[i]);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &g_previous_pipe);
}

StopSignals::~StopSignals() {
  for (size_t i = 0; i < kCount; ++i) {
    // The earlier actions go back before the pipe is closed, so that the handler does not write to
    // a closed descriptor.
    if (g_signal_pipe[1] >= 0) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  }
  ::sigaction(SIGPIPE, &g_previous_pipe, nullptr);
  close_in_child();
}

StopSignals::Seen StopSignals::read() {
  Seen seen;
  unsigned char signals[64];
  ssize_t got;
  while (g_signal_pipe[0] >= 0 && (got = ::read(g_signal_pipe[0], signals, sizeof signals)) > 0) {
    for (ssize_t i = 0; i < got; ++i) {
      if (signals[i] == SIGCHLD) seen.child_ended = true;
      // The first stop signal wins: SIGINT and then SIGTERM in one read give SIGINT.
      if ((signals[i] == SIGINT || signals[i] == SIGTERM) && seen.stop == 0) seen.stop = signals[i];
    }
  }
  return seen;
}

int StopSignals::fd() { return g_signal_pipe[0]; }

void StopSignals::close_in_child() {
  for (int& fd : g_signal_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace panelsim::scenario
