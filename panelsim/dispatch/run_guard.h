#ifndef PANELSIM_DISPATCH_RUN_GUARD_H
#define PANELSIM_DISPATCH_RUN_GUARD_H

// A top-level run inside a guarded region, so that a macro that crashes, hangs or is interrupted
// never takes the simulator down silently. The region is a sigsetjmp in this process: handlers of
// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT run on an alternate signal stack (so a stack
// overflow is caught too), note the signal and the faulting instruction and jump back out of the
// macro. The run's limits (time, requests) and SIGINT/SIGTERM stop it the same way: at the next
// request, or at once from a timer signal while the macro's own code spins without requests.
// In-process containment keeps the trace, the frames, the registers and the last request at hand
// for the report, costs nothing per run beyond a few system calls, and lets gdb and ASan see the
// plug-in in the same process; a scenario runner that wants isolation runs a child process and
// reuses this inside it.

#include <setjmp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "panelsim/dispatch/dispatcher.h"
#include "panelsim/commands/last_request.h"
#include "panelsim/plugins/macro_directory.h"
#include "panelsim/dispatch/run_stop.h"

namespace panelsim {

// The limits as settled by project/run_limits.h, and the settings that set them.
struct RunLimits {
  double timeout_s = 0;        // 0: no time limit
  bool virtual_clock = false;  // the time counts what --virtual-time skipped, besides wall time
  uint64_t max_requests = 0;   // 0: no request limit
  std::string timeout_setting;       // "--timeout 2", for the stop message; empty: the default
  std::string max_requests_setting;  // "[run] max_requests = 5 in demo.toml"; empty: the default
};

enum class RunEnd : int {
  kReturned = 0,     // the entry point returned
  kCrashed = 1,      // a signal of a fault: the crash fields say which
  kTimedOut = 2,     // the time limit passed
  kRequestLimit = 3, // the macro sent one request more than the limit allows (not served)
  kInterrupted = 4,  // SIGINT or SIGTERM
  kCutOff = 5,       // the session ended while the run waited in its time (run_fiber.h)
};

struct CrashSignal {
  int number = 0;          // SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT
  int code = 0;            // si_code
  uintptr_t address = 0;   // si_addr: the address that the fault concerned
  uintptr_t pc = 0;        // the faulting instruction; 0 where the platform does not say
  bool in_plugin = false;  // false: panelsim's own code faulted while it served a request
  bool stack_overflow = false;  // a SIGSEGV just below the stack's limit
  // Return addresses of the faulting stack, innermost first, when the fault lies outside the
  // plug-in (abort(), panelsim's own code), so that the report can name the plug-in's caller.
  static constexpr int kMaxCallers = 24;
  uintptr_t callers[kMaxCallers] = {};
  int caller_count = 0;
};

// Where the macro's code was when a time limit, a request limit or SIGINT/SIGTERM stopped it:
// the instruction that the timer or the signal interrupted inside the plug-in, and the return
// addresses of the stack it was stopped on (the signal's or the request's), for the report to
// find the macro's own frame past the runtime library's.
struct StopPoint {
  uintptr_t pc = 0;            // the interrupted instruction in the plug-in; 0: stopped at a request
  static constexpr int kMaxCallers = 24;
  uintptr_t callers[kMaxCallers] = {};
  int caller_count = 0;
};

struct RunOutcome {
  RunEnd end = RunEnd::kReturned;
  int result = 0;                  // the entry point's result (kReturned only)
  CrashSignal crash;               // kCrashed only
  StopPoint stop;                  // kTimedOut, kRequestLimit, kInterrupted
  int interrupt_signal = 0;        // kInterrupted only: SIGINT or SIGTERM
  std::vector<std::string> chain;  // the macros running when it ended, top-level first
  LastRequest last;                // the run's last request (number 0: it made none)
  double elapsed_s = 0;            // wall time
  double skipped_s = 0;            // time that --virtual-time skipped
};

// Runs `macro` (a sub-macro gets `arg`) under the guard and the limits. After a run that did not
// return, the dispatcher's macro stack is empty again and the trace has written the requests left
// unanswered (Trace::abandon).
RunOutcome run_guarded(Dispatcher& dispatcher, const RuntimeMacro& macro, int16_t arg,
                       const RunLimits& limits);

// Calls `function(context)` with the crash handlers armed; false when it died of a signal. For
// reading what a macro handed over and may no longer be there (the report's decoding of the last
// request). Outside a guarded run only; inside one it just calls.
bool call_guarded(void (*function)(void*), void* context);

// While one lives, the guard's signal handlers (for crashes, on a stack of their own, and for the
// time limit) stay installed between runs, instead of being installed for each run and put back
// after it: for a process that makes many runs (a case process of panelsim test). Between runs
// a crash goes on to the handler that was there before, and the time limit's signal does
// nothing; each run still arms its own time limit.
class KeptRunHandlers {
 public:
  KeptRunHandlers();
  ~KeptRunHandlers();
  KeptRunHandlers(const KeptRunHandlers&) = delete;
  KeptRunHandlers& operator=(const KeptRunHandlers&) = delete;
};

// While a scope lives, SIGINT and SIGTERM stop the running top-level run (or the next one before
// it starts) and are remembered; a second one ends the process at once, as without the scope.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
  // SIGINT or SIGTERM once one arrived; 0 before.
  static int signal_seen();
};

// For the dispatcher: leaves the guarded run for `why` (leave_run_if_stopped() in run_stop.h
// leaves it for the stop flag's cause). Returns only when no guarded run is in progress.
void leave_run(RunEnd why);

// While a guarded run waits on its own stack (run_fiber.h), the session's code runs outside it: a
// fault there is not the run's to contain, and a call_guarded of the session's must not take the
// run's jump target. The run's limits still count, and a stop or SIGINT is kept for the run to see
// when it continues.
class GuardSuspension {
 public:
  GuardSuspension();
  ~GuardSuspension();
  GuardSuspension(const GuardSuspension&) = delete;
  GuardSuspension& operator=(const GuardSuspension&) = delete;

 private:
  sigjmp_buf region_;
  int armed_;
  Dispatcher* serving_;
};

// How the trace and the reports name the end of a run: "crashed", "timed out", "request limit",
// "interrupted"; "returned" for kReturned.
const char* run_end_word(RunEnd end);

// "SIGSEGV", "SIGFPE", ...
const char* signal_name(int number);

// In a sanitizer build (native-asan) a sanitizer that finds an error inside a guarded run ends the
// process itself, after its report: it then exits with `code` (the crash status) and a line that
// names the macros running, instead of the sanitizer's own exit code 1.
void set_sanitizer_exit_code(int code);

}  // namespace panelsim

#endif
