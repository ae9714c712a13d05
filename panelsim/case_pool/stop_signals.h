#ifndef PANELSIM_CASE_POOL_STOP_SIGNALS_H
#define PANELSIM_CASE_POOL_STOP_SIGNALS_H

// SIGINT, SIGTERM and SIGCHLD while a run of cases lasts: they reach the runner's poll through a
// pipe, whose read end is readable once a signal came. The handler writes the signal's number,
// the runner reads it. SIGPIPE is ignored meanwhile: a child that is gone must not end the runner.

namespace panelsim::scenario {

class StopSignals {
 public:
  // Installs the handlers; the ones before are put back by the destructor. One at a time.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  struct Seen {
    bool child_ended = false;  // SIGCHLD
    int stop = 0;              // the first SIGINT or SIGTERM
  };
  // What came since the last read.
  static Seen read();
  // The pipe's read end, readable once a signal came; -1 when no pipe could be made (then no
  // handler is installed either).
  static int fd();
  // In a child forked from the runner: closes its copies of the pipe.
  static void close_in_child();
};

}  // namespace panelsim::scenario

#endif
