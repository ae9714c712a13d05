#ifndef PANELSIM_DISPATCH_RUN_FIBER_H
#define PANELSIM_DISPATCH_RUN_FIBER_H

// A top-level run on a stack of its own, so that it can wait in the session's time. A macro is
// ordinary C that blocks in HostCall, and each request is served on the thread that called the
// entry point; a request that waits on the clock (a "Delay") parks the whole run, stack and all,
// and hands control back to the session, which serves what falls due before the run wakes (steps,
// writes from outside, periods, device polls) and then continues the run where it waited. One run
// at a time: the process has one such stack, made on first use and kept.
//
// The run guard (run_guard.h) lives inside the run, on its stack: its jump target, handlers and
// timer stay with the run while it waits (GuardSuspension keeps the jump target from the session's
// own code meanwhile).

#include <cstdint>
#include <exception>

namespace panelsim {

class RunFiber {
 public:
  RunFiber() = default;
  ~RunFiber();
  RunFiber(const RunFiber&) = delete;
  RunFiber& operator=(const RunFiber&) = delete;

  // Calls `body(context)` on the run's stack until it returns or waits. True when it returned.
  // Not while another run is on the stack.
  bool start(void (*body)(void*), void* context);
  // Continues a waiting run until it returns or waits again. True when it returned.
  bool resume();
  bool waiting() const { return waiting_; }
  // The milliseconds of session time that the waiting run asked to wait.
  int64_t wait_ms() const { return wait_ms_; }

  // From a request of a run on this stack: parks the run for `ms` of session time and returns
  // when the session continues it. False, at once, when the run is not on a fiber (a run that
  // nothing serves time around: the caller waits as it would without one).
  static bool wait(int64_t ms);
  // True inside a run on its own stack (one that wait() parks).
  static bool serving_time();
  // Under the address sanitizer: the run's stack below `frame` is unused again. A jump out of a
  // signal handler on the alternate stack (a crash, a stop) leaves the frames it skipped marked,
  // since the sanitizer only clears them for a jump made on the same stack. A no-op otherwise.
  static void forget_stack_below(const void* frame);

 private:
  struct Stack;
  static void entry();
  bool switch_in();

  void (*body_)(void*) = nullptr;
  void* context_ = nullptr;
  bool running_ = false;  // started and not returned
  bool waiting_ = false;
  int64_t wait_ms_ = 0;
};

}  // namespace panelsim

#endif
