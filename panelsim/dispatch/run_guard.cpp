#include "panelsim/dispatch/run_guard.h"

#include <execinfo.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <ucontext.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "panelsim/dispatch/run_fiber.h"
#include "panelsim/dispatch/run_macro.h"

namespace panelsim {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kCrashSignalCount = sizeof(kCrashSignals) / sizeof(kCrashSignals[0]);
// After the limit has passed, the timer keeps firing at this period, so that a wait inside the
// simulator (a poll, a sleep) is interrupted and sees the stop flag soon.
constexpr long kTimerRepeatMicroseconds = 100000;
// The handlers need little; ASan's and a stack overflow's first frames need some of it too.
constexpr size_t kAltStackBytes = 256 * 1024;

// Everything the handlers touch. One guarded region at a time: runs do not nest (a "CallMacro"
// target runs inside its caller's region).
struct GuardState {
  sigjmp_buf region;
  volatile std::sig_atomic_t armed = 0;        // a crash jumps back to `region`
  volatile std::sig_atomic_t run_active = 0;   // a top-level run (not call_guarded) is going
  volatile std::sig_atomic_t crash_signal = 0;
  volatile int crash_code = 0;
  volatile uintptr_t crash_address = 0;
  volatile uintptr_t crash_pc = 0;
  volatile std::sig_atomic_t crash_in_plugin = 0;
  void* callers[CrashSignal::kMaxCallers] = {};
  volatile int caller_count = 0;
  volatile uintptr_t stop_pc = 0;               // where a signal stopped the plug-in's code
  void* stop_callers[StopPoint::kMaxCallers] = {};
  volatile int stop_caller_count = 0;
  volatile std::sig_atomic_t unwinding_stop = 0;  // a stop's handler is reading the stack
  uintptr_t run_frame = 0;  // an address in the guarded run's own frame
  volatile std::sig_atomic_t interrupt_signal = 0;
  int interrupt_scopes = 0;
  struct sigaction previous_interrupt {};
  struct sigaction previous_terminate {};
  const Dispatcher* dispatcher = nullptr;  // of the run in progress
  int sanitizer_exit_code = 1;
  timespec started{};
  double timeout_s = 0;
  bool virtual_clock = false;
  int64_t skipped_ms = 0;
  // The handlers are installed while anyone holds them: a run, call_guarded, KeptRunHandlers.
  int crash_holders = 0;
  struct sigaction previous_crash[kCrashSignalCount] = {};
  stack_t previous_stack{};
  int timer_holders = 0;
  struct sigaction previous_timer {};
};

GuardState g;
alignas(16) unsigned char g_alt_stack[kAltStackBytes];

// The jump values of sigsetjmp.
constexpr int kJumpedCrash = 1;
constexpr int kJumpedStop = 2;

uintptr_t faulting_instruction(const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#elif defined(__arm__)
  return static_cast<uintptr_t>(uc->uc_mcontext.arm_pc);
#else
  (void)uc;
  return 0;
#endif
}

// A SIGSEGV at an address between the run's own frame and the stack's size limit below it (and a
// little beyond, for the guard gap) is taken for a stack overflow.
bool below_stack_limit(uintptr_t address, uintptr_t run_frame) {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return false;
  const uintptr_t reach = (limit.rlim_cur == RLIM_INFINITY ? uintptr_t{1} << 30 : limit.rlim_cur) + (1u << 20);
  return address < run_frame && run_frame - address <= reach;
}

void on_crash(int number, siginfo_t* info, void* context) {
  if (g.unwinding_stop) {  // the stop's unwinder faulted on a broken stack: a stop all the same
    g.unwinding_stop = 0;
    siglongjmp(g.region, kJumpedStop);
  }
  if (!g.armed) {
    // Not ours to contain: to the handler that was there before (the default: the process dies).
    // A fault comes again when its instruction does; a sent signal is sent again.
    for (int i = 0; i < kCrashSignalCount; ++i) {
      if (kCrashSignals[i] == number) sigaction(number, &g.previous_crash[i], nullptr);
    }
    if (info == nullptr || info->si_code <= 0) raise(number);
    return;
  }
  g.armed = 0;
  g.crash_signal = number;
  g.crash_code = info != nullptr ? info->si_code : 0;
  g.crash_address = info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  g.crash_pc = context != nullptr ? faulting_instruction(context) : 0;
  g.crash_in_plugin = run_state::in_plugin;
  g.caller_count = 0;
  // The unwinder reads the faulting stack from this one; an overflowed stack is left alone.
  const bool overflow = number == SIGSEGV && below_stack_limit(g.crash_address, g.run_frame);
  if ((number == SIGABRT || !g.crash_in_plugin) && !overflow) {
    g.caller_count = backtrace(g.callers, CrashSignal::kMaxCallers);
  }
  siglongjmp(g.region, kJumpedCrash);
}

// Inside plug-in code the run is left at once, noting the instruction it was at; inside the
// simulator the dispatcher leaves it when the request has been answered (a service must not be
// cut off half-way), and leave_run() notes the request's stack.
void stop_from_signal(RunEnd why, const void* context) {
  if (!g.run_active) return;
  if (run_state::stop_cause == 0) run_state::stop_cause = static_cast<std::sig_atomic_t>(why);
  if (run_state::in_plugin && g.armed) {
    g.armed = 0;
    g.stop_pc = context != nullptr ? faulting_instruction(context) : 0;
    // The instruction may lie in the runtime library's code compiled into the plug-in: the
    // stack through the signal's frame leads to the macro's own frame. A stack that the macro
    // broke may fault the unwinder: on_crash then ends the stop without the stack.
    g.stop_caller_count = 0;
    g.unwinding_stop = 1;
    const int count = backtrace(g.stop_callers, StopPoint::kMaxCallers);
    g.unwinding_stop = 0;
    g.stop_caller_count = count;
    siglongjmp(g.region, kJumpedStop);
  }
}

void on_timer(int, siginfo_t*, void* context) { stop_from_signal(RunEnd::kTimedOut, context); }

void on_interrupt(int number, siginfo_t*, void* context) {
  if (g.interrupt_signal != 0) {
    // The second one: the user means it.
    signal(number, SIG_DFL);
    raise(number);
    return;
  }
  g.interrupt_signal = number;
  stop_from_signal(RunEnd::kInterrupted, context);
}

double seconds_since(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// Fires once after `seconds`, then every kTimerRepeatMicroseconds until disarmed.
void arm_timer(double seconds) {
  itimerval timer{};
  const auto micros = static_cast<long long>(seconds * 1e6);
  timer.it_value.tv_sec = static_cast<time_t>(micros / 1000000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(micros % 1000000);
  if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
  timer.it_interval.tv_usec = kTimerRepeatMicroseconds;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void disarm_timer() {
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
}

// The crash handlers and their stack, installed while one holder lives (a guarded region, or
// KeptRunHandlers for many) and then put back.
class CrashHandlers {
 public:
  CrashHandlers() {
    if (g.crash_holders++ > 0) return;
    // backtrace() loads its unwinder on the first call: not inside a signal handler.
    static const bool unwinder_loaded = [] {
      void* frame[1];
      return backtrace(frame, 1) >= 0;
    }();
    (void)unwinder_loaded;
    stack_t alt{};
    alt.ss_sp = g_alt_stack;
    alt.ss_size = sizeof g_alt_stack;
    sigaltstack(&alt, &g.previous_stack);
    struct sigaction action {};
    action.sa_sigaction = on_crash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kCrashSignalCount; ++i) sigaction(kCrashSignals[i], &action, &g.previous_crash[i]);
  }
  ~CrashHandlers() {
    if (--g.crash_holders > 0) return;
    for (int i = 0; i < kCrashSignalCount; ++i) sigaction(kCrashSignals[i], &g.previous_crash[i], nullptr);
    sigaltstack(&g.previous_stack, nullptr);
  }
  CrashHandlers(const CrashHandlers&) = delete;
  CrashHandlers& operator=(const CrashHandlers&) = delete;
};

// The time limit's handler, installed while one holder lives.
class TimerAction {
 public:
  TimerAction() {
    if (g.timer_holders++ > 0) return;
    struct sigaction action {};
    action.sa_sigaction = on_timer;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;  // no SA_RESTART: a wait in a service returns with EINTR
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &g.previous_timer);
  }
  ~TimerAction() {
    if (--g.timer_holders > 0) return;
    sigaction(SIGALRM, &g.previous_timer, nullptr);
  }
  TimerAction(const TimerAction&) = delete;
  TimerAction& operator=(const TimerAction&) = delete;
};

// A run's time limit: armed for the run, with its handler.
class TimerHandler {
 public:
  explicit TimerHandler(double timeout_s) : active_(timeout_s > 0) {
    if (!active_) return;
    action_.emplace();
    arm_timer(timeout_s);
  }
  ~TimerHandler() {
    if (active_) disarm_timer();
  }
  TimerHandler(const TimerHandler&) = delete;
  TimerHandler& operator=(const TimerHandler&) = delete;

 private:
  bool active_;
  std::optional<TimerAction> action_;
};

// What KeptRunHandlers holds.
struct KeptHandlers {
  CrashHandlers crash;
  TimerAction timer;
};
std::optional<KeptHandlers> g_kept;
int g_kept_holders = 0;

void copy_chain(const Dispatcher& dispatcher, std::vector<std::string>& chain) {
  for (const MacroFrame& frame : dispatcher.frames()) chain.emplace_back(frame.name);
}


// Called by a sanitizer that is about to end the process after its report.
[[maybe_unused]] void on_sanitizer_death() {
  if (!g.run_active || g.dispatcher == nullptr) return;  // not in a run: die as the sanitizer says
  std::string chain;
  for (const MacroFrame& frame : g.dispatcher->frames()) chain += (chain.empty() ? "" : " > ") + std::string(frame.name);
  std::fflush(nullptr);  // what the run printed first
  std::fprintf(stderr, "panelsim: the sanitizer's report above ends the run of %s; exit status %d\n",
               chain.empty() ? "the macro" : chain.c_str(), g.sanitizer_exit_code);
  _exit(g.sanitizer_exit_code);
}

}  // namespace

void set_sanitizer_exit_code(int code) {
  g.sanitizer_exit_code = code;
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(on_sanitizer_death);
#endif
}

void run_clock_skip(int64_t milliseconds) {
  if (!g.run_active || !g.virtual_clock || g.timeout_s <= 0 || milliseconds <= 0) return;
  g.skipped_ms += milliseconds;
  const double left = g.timeout_s - seconds_since(g.started) - static_cast<double>(g.skipped_ms) / 1000;
  if (left <= 0) {
    if (run_state::stop_cause == 0) run_state::stop_cause = static_cast<std::sig_atomic_t>(RunEnd::kTimedOut);
  } else {
    arm_timer(left);
  }
}

int64_t run_time_left_ms() {
  if (!g.run_active || g.timeout_s <= 0) return INT64_MAX;
  const double skipped_s = g.virtual_clock ? static_cast<double>(g.skipped_ms) / 1000 : 0.0;
  const double left = g.timeout_s - seconds_since(g.started) - skipped_s;
  return left <= 0 ? 0 : static_cast<int64_t>(std::ceil(left * 1000));
}

void leave_run(RunEnd why) {
  if (!g.run_active || !g.armed) return;
  run_state::stop_cause = static_cast<std::sig_atomic_t>(why);
  g.armed = 0;
  // Called by the dispatcher, not from a signal: the request's stack leads to the plug-in's call.
  g.stop_pc = 0;
  g.stop_caller_count = backtrace(g.stop_callers, StopPoint::kMaxCallers);
  siglongjmp(g.region, kJumpedStop);
}

void leave_run_if_stopped() {
  if (run_state::stop_cause != 0) leave_run(static_cast<RunEnd>(run_state::stop_cause));
}

RunOutcome run_guarded(Dispatcher& dispatcher, const RuntimeMacro& macro, int16_t arg,
                       const RunLimits& limits) {
  RunOutcome outcome;
  dispatcher.start_run(limits.max_requests);
  g.crash_signal = 0;
  g.stop_pc = 0;
  g.stop_caller_count = 0;
  g.run_frame = reinterpret_cast<uintptr_t>(&outcome);
  g.dispatcher = &dispatcher;
  g.skipped_ms = 0;
  g.timeout_s = limits.timeout_s;
  g.virtual_clock = limits.virtual_clock;
  clock_gettime(CLOCK_MONOTONIC, &g.started);
  run_state::stop_cause = 0;
  run_state::in_plugin = 0;

  CrashHandlers crash_handlers;
  TimerHandler timer(limits.timeout_s);
  g.run_active = 1;
  // A SIGINT that came between two runs stops the next one before it starts.
  if (g.interrupt_signal != 0) run_state::stop_cause = static_cast<std::sig_atomic_t>(RunEnd::kInterrupted);

  volatile bool returned = false;  // read after a jump: volatile, as sigsetjmp demands
  // A jump skips the ends of the run's Serving scopes (run_macro.cpp): what served before comes back.
  Dispatcher* const serving = Dispatcher::serving();
  const int jumped = sigsetjmp(g.region, 1);
  if (jumped == 0) {
    g.armed = 1;
    if (run_state::stop_cause == 0) {
      outcome.result = run_macro(dispatcher, macro, arg);
      returned = true;
    }
  }
  g.armed = 0;
  g.run_active = 0;
  if (jumped != 0) {
    Dispatcher::resume_serving(serving);
    RunFiber::forget_stack_below(&outcome);
  }
  const int cause = run_state::stop_cause;
  run_state::stop_cause = 0;
  run_state::in_plugin = 0;

  if (jumped == kJumpedCrash) {
    outcome.end = RunEnd::kCrashed;
    outcome.crash.number = g.crash_signal;
    outcome.crash.code = g.crash_code;
    outcome.crash.address = g.crash_address;
    outcome.crash.pc = g.crash_pc;
    outcome.crash.in_plugin = g.crash_in_plugin != 0;
    outcome.crash.stack_overflow = g.crash_signal == SIGSEGV && below_stack_limit(g.crash_address, g.run_frame);
    outcome.crash.caller_count = g.caller_count;
    for (int i = 0; i < g.caller_count; ++i) outcome.crash.callers[i] = reinterpret_cast<uintptr_t>(g.callers[i]);
  } else if (!returned) {  // stopped inside, or before it started (a SIGINT between runs)
    outcome.end = static_cast<RunEnd>(cause);
    outcome.stop.pc = g.stop_pc;
    outcome.stop.caller_count = g.stop_caller_count;
    for (int i = 0; i < g.stop_caller_count; ++i) outcome.stop.callers[i] = reinterpret_cast<uintptr_t>(g.stop_callers[i]);
    if (outcome.end == RunEnd::kInterrupted) outcome.interrupt_signal = g.interrupt_signal;
  }
  outcome.elapsed_s = seconds_since(g.started);
  outcome.skipped_s = static_cast<double>(g.skipped_ms) / 1000;
  outcome.last = dispatcher.last_request();
  if (outcome.end != RunEnd::kReturned) {
    copy_chain(dispatcher, outcome.chain);
    dispatcher.abandon_run(run_end_word(outcome.end));
  } else {
    outcome.chain.emplace_back(macro.name);
  }
  return outcome;
}

GuardSuspension::GuardSuspension() : armed_(g.armed), serving_(Dispatcher::serving()) {
  std::memcpy(&region_, &g.region, sizeof region_);
  g.armed = 0;
}

GuardSuspension::~GuardSuspension() {
  std::memcpy(&g.region, &region_, sizeof region_);
  Dispatcher::resume_serving(serving_);
  g.armed = armed_;
}

bool call_guarded(void (*function)(void*), void* context) {
  if (g.armed) {
    function(context);
    return true;
  }
  CrashHandlers crash_handlers;
  Dispatcher* const serving = Dispatcher::serving();
  if (sigsetjmp(g.region, 1) == 0) {
    g.armed = 1;
    function(context);
    g.armed = 0;
    return true;
  }
  g.armed = 0;
  Dispatcher::resume_serving(serving);
  return false;
}

KeptRunHandlers::KeptRunHandlers() {
  if (g_kept_holders++ == 0) g_kept.emplace();
}

KeptRunHandlers::~KeptRunHandlers() {
  if (--g_kept_holders == 0) g_kept.reset();
}

InterruptScope::InterruptScope() {
  if (g.interrupt_scopes++ > 0) return;
  struct sigaction action {};
  action.sa_sigaction = on_interrupt;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;  // no SA_RESTART: a wait in a service returns with EINTR
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &g.previous_interrupt);
  sigaction(SIGTERM, &action, &g.previous_terminate);
}

InterruptScope::~InterruptScope() {
  if (--g.interrupt_scopes > 0) return;
  sigaction(SIGINT, &g.previous_interrupt, nullptr);
  sigaction(SIGTERM, &g.previous_terminate, nullptr);
}

int InterruptScope::signal_seen() { return g.interrupt_signal; }

const char* run_end_word(RunEnd end) {
  switch (end) {
    case RunEnd::kCrashed: return "crashed";
    case RunEnd::kTimedOut: return "timed out";
    case RunEnd::kRequestLimit: return "request limit";
    case RunEnd::kInterrupted: return "interrupted";
    case RunEnd::kCutOff: return "still running at the end";
    case RunEnd::kReturned: break;
  }
  return "returned";
}

const char* signal_name(int number) {
  switch (number) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
  }
}

}  // namespace panelsim
