#ifndef PANELSIM_DISPATCHER_H
#define PANELSIM_DISPATCHER_H

// The HostCall that plug-ins receive. HostCall carries no user data, so the dispatcher that
// serves a run is held in a scope (Dispatcher::Serving) while the run lasts. It keeps the stack
// of running macros, so that every request knows the macro whose code sent it, applies injected
// faults, refuses null records, hands the request to the command's handler, writes the error
// word by the command's rule, writes the trace and tells the observers.

#include <cstddef>
#include <csignal>
#include <cstdint>
#include <ostream>
#include <vector>

#include "panelsim/commands/command_catalog.h"
#include "panelsim/dispatch/command_table.h"
#include "panelsim/commands/fault_injection.h"
#include "panelsim/commands/last_request.h"
#include "panelsim/dispatch/handler.h"
#include "panelsim/dispatch/request_ledger.h"
#include "panelsim/dispatch/run_stop.h"
#include "macro_runtime/host_call.h"
#include "panelsim/dispatch/trace.h"

namespace panelsim {

// What one request came to, as an observer sees it right after the request was answered.
struct RequestOutcome {
  int command;              // index of command_catalog.h; -1 for a name that is no command
  const char* name;         // the name the plug-in passed; may be null
  const void* params;       // the plug-in's record, valid only during the call; may be null
  int answer;               // what HostCall returns
  int32_t code;             // the code of error_codes.h the request stored; 0 when it stored none
  bool injected;            // failed by a --fail rule, not served
  const MacroFrame* macro;  // the macro whose code sent it; null outside any run
  int depth;                // 1 for a top-level macro, 2 inside its "CallMacro" target, ...
};

// A request that failed: its handler stored a non-zero code, or an injected fault made it fail.
// Everything it points to is valid only during the call to the observer.
struct FailedRequest {
  int command;                           // index of command_catalog.h; -1: no command name
  const char* command_text;              // the name as the macro sent it; may be null
  const void* params;                    // the request's record
  int32_t code;                          // what the error word received
  bool injected;                         // by fault injection, not by serving
  uint64_t number;                       // the request's number in the top-level run, from 1
  const std::vector<MacroFrame>& stack;  // the macros running, the sender last
};

// Hears every failed request, right after it was answered: it is called only when a request
// fails, so it costs the other requests nothing.
class FailureObserver {
 public:
  virtual void on_failed_request(const FailedRequest& request) = 0;

 protected:
  ~FailureObserver() = default;
};

// Hears about every request after it has been answered and traced (so the requests of a
// "CallMacro" target come before the "CallMacro" itself). It runs on the plug-in's call, so it
// should be quick; an exception it throws is reported on the console and goes no further.
class RequestObserver {
 public:
  virtual ~RequestObserver() = default;
  virtual void on_request(const RequestOutcome& outcome) = 0;
};

class Dispatcher {
 public:
  // `faults` may be null. All of them must outlive the dispatcher; the table's handlers are
  // read on every request, so services may register until the first request.
  Dispatcher(const CommandTable& table, Trace& trace, FaultInjection* faults, std::ostream& console);
  // A dispatcher that still serves (a run that did not return skipped the end of its scope)
  // serves no more.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Makes `dispatcher` the one that host_call reaches, for as long as the scope lives; the
  // scope it replaced comes back when it ends. Scopes live on the stack only, so they end in
  // the reverse order of their start.
  class Serving {
   public:
    // Out of line: serving_ is hidden, and panelsim's modules hold scopes too.
    explicit Serving(Dispatcher& dispatcher);
    ~Serving();
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;
    static void* operator new(size_t) = delete;
    static void* operator new[](size_t) = delete;

   private:
    Dispatcher* previous_;
  };

  // The function handed to plug-ins. Outside every Serving scope it answers 0 with
  // kUnsupportedCommand.
  static int host_call(const char* command, void* params, int32_t* err);
  // The dispatcher of the innermost Serving scope; null outside every scope.
  static Dispatcher* serving() { return serving_; }
  // After a jump out of a run (run_guard.h), which skips the ends of the Serving scopes inside
  // it: `dispatcher`, what serving() gave when the run started, serves again.
  static void resume_serving(Dispatcher* dispatcher) { serving_ = dispatcher; }

  int dispatch(const char* command, void* params, int32_t* err);

  // `observer` hears about every request from now on; it must outlive the dispatcher. Every
  // request then builds the outcome it hears, so prefer a failure observer where failures are
  // all that matter.
  void add_observer(RequestObserver* observer) { observers_.push_back(observer); }
  // `observer` (may be null) must outlive the dispatcher or be replaced first.
  void set_failure_observer(FailureObserver* observer) { failure_observer_ = observer; }
  // A top-level run starts (run_guard.h): its requests are numbered from 1 again, and the request
  // after `request_limit` leaves the run unserved (0: no limit).
  void start_run(uint64_t request_limit = 0);
  // A run ended without returning: the requests left unanswered go to the trace as `why`, and no
  // macro is running any more.
  void abandon_run(const char* why);
  const LastRequest& last_request() const { return ledger_.last; }
  // Requests of the current top-level run, so far.
  uint64_t requests_in_run() const { return requests_in_run_; }

  void push(const MacroFrame& frame) {
    stack_.push_back(frame);
    ledger_.sender = frame;
    ledger_.depth = static_cast<int>(stack_.size());
  }
  void pop() {
    stack_.pop_back();
    ledger_.sender = stack_.empty() ? MacroFrame{"", ""} : stack_.back();
    ledger_.depth = static_cast<int>(stack_.size());
  }
  // Number of macros running (1 inside a top-level run, 2 inside its "CallMacro" target, ...).
  int depth() const { return ledger_.depth; }
  const MacroFrame* running() const { return stack_.empty() ? nullptr : &stack_.back(); }
  const std::vector<MacroFrame>& frames() const { return stack_; }

  // Requests per command index, and of names that are no command.
  uint64_t count(int command) const { return ledger_.counts[command]; }
  uint64_t unknown_count() const { return ledger_.counts[kCommandCount]; }
  void reset_counts();

 // The entry of command `index` served by `member` of `owner` (Handler::of): the one route of
  // every request that a service serves, with the command's facts known when compiling.
  template <int index, auto member, typename Owner>
  static int serve_request(Dispatcher& dispatcher, void* owner, const char* command, void* params, int32_t* err) {
    return dispatcher.route(index, command, params, err, [owner, params](int32_t* code, const char* macro_id) {
      if (params == nullptr) return fail_request(Request{command_name(index), params, code, macro_id}, kBadArgument);
      return (static_cast<Owner*>(owner)->*member)(Request{command_name(index), params, code, macro_id});
    });
  }

 private:
  // Names seen lately, by the address a caller passed, with their command index. Plug-ins pass
  // their name constants, so the address almost always repeats; a name in read-only data cannot
  // change, so it is found by one comparison of addresses. Any other name is compared as text,
  // since a caller may reuse a buffer for another name.
  struct CacheSlot {
    const char* pointer = nullptr;
    int index = -1;
    bool fixed = false;  // the text at `pointer` cannot change
  };
  static constexpr int kCacheSlots = 64;
  static unsigned slot_of(const char* command) {
    return static_cast<unsigned>((reinterpret_cast<uintptr_t>(command) * 0x9E3779B97F4A7C15ull) >> 58);
  }
  // The command index of `command`; -1 for null or a name that is no command.
  inline int lookup(const char* command);
  // The rest of lookup: the second way, names compared as text, and a name not seen lately.
  [[gnu::noinline]] int look_up_and_remember(const char* command, CacheSlot* set);
  // For host_call and dispatch: the name's command, and its entry.
  inline int dispatch_inline(const char* command, void* params, int32_t* err);
  // A limit was passed or the stop flag is set: the run ends here, unless none is in progress.
  [[gnu::cold, gnu::noinline]] void stop_if_due(uint64_t number);
  // The route of a name that is no command, or of a command that no service serves.
  [[gnu::noinline]] int serve_unserved(int index, const char* command, void* params, int32_t* err);

  // The one route of a request: the run's limits and the stop flag are checked, the ledger notes
  // it, it is served by `serve(code, macro_id)`, and finish_request ends it. Whether anyone
  // observes it (the trace, fault rules, observers) is one branch on the way in and one on the
  // way out.
  struct Observation;
  template <typename Serve>
  inline int route(int index, const char* command, void* params, int32_t* err, const Serve& serve);
  // Whether anything hears of requests beyond the ledger and the failure observer. Bitwise: one
  // branch for the three.
  bool observed() const {
    return (static_cast<int>(trace_.enabled()) | static_cast<int>(faults_->active()) |
            static_cast<int>(!observers_.empty())) != 0;
  }
  // Of a request that someone observes: the trace line starts, and a fault rule may fail the
  // request unserved (then true, with the rule's code).
  [[gnu::noinline]] bool begin_observation(Observation* observation, int index, const char* command,
                                           const void* params, int32_t* code);
  // A handler threw: nothing may unwind through a plug-in's frames, so it is reported and fails.
  [[gnu::cold, gnu::noinline]] int failed_inside(int index, int32_t* code);
  // The one end of every request: the failure answer, the error word, the trace line's end, the
  // failure report, the ledger, the observers, the caller's state and a stop that came meanwhile.
  struct Ending {
    int index;
    const char* command;  // as the macro sent it
    const void* params;
    uint64_t number;
    const Observation* observation;  // null when nobody observes it
  };
  inline int finish_request(const Ending& ending, std::sig_atomic_t caller_in_plugin, int32_t* err, int answer,
                            int32_t code);
  [[gnu::noinline]] void end_trace_line(const Ending& ending, int answer, int32_t error_word);
  [[gnu::noinline]] void tell_observers(const Ending& ending, int answer, int32_t code);
  [[gnu::cold, gnu::noinline]] void report_failure(const Ending& ending, int32_t code);
  [[gnu::cold, gnu::noinline]] void leave_if_stopped();

  RequestLedger ledger_;
  uint64_t requests_in_run_ = 0;
  uint64_t request_limit_ = UINT64_MAX;
  Trace& trace_;
  FaultInjection* faults_;
  const CommandTable& table_;
  FaultInjection no_faults_;  // stands in when the owner gives none
  std::ostream& console_;
  FailureObserver* failure_observer_ = nullptr;
  CacheSlot cache_[kCacheSlots];
  std::vector<MacroFrame> stack_;
  std::vector<RequestObserver*> observers_;
  // Hidden: read by every request, directly rather than through the GOT.
  [[gnu::visibility("hidden")]] static Dispatcher* serving_;
};

// What the trace and the observers need of a request that someone observes.
struct Dispatcher::Observation {
  MacroFrame sender;  // a copy: the requests of a "CallMacro" target change the ledger's
  int depth;
  bool injected;
};

template <typename Serve>
inline __attribute__((always_inline)) int Dispatcher::route(int index, const char* command, void* params,
                                                            int32_t* err, const Serve& serve) {
  // The run's limits and the stop flag (run_guard.h) end the run between requests.
  const std::sig_atomic_t caller_in_plugin = run_state::in_plugin;
  run_state::in_plugin = 0;
  const uint64_t number = ++requests_in_run_;
  if (__builtin_expect((static_cast<int>(number > request_limit_) | static_cast<int>(run_stop_requested())) != 0, 0)) {
    stop_if_due(number);
  }
  int32_t scratch = 0;
  if (__builtin_expect(err == nullptr, 0)) err = &scratch;  // a caller without an error word still gets an answer
  ledger_.note(number, index, params);
  int32_t code = kOk;
  Observation seen;
  const Observation* observation = nullptr;
  bool injected = false;
  if (__builtin_expect(observed(), 0)) {
    observation = &seen;
    injected = begin_observation(&seen, index, command, params, &code);
  }
  int answer;
  if (__builtin_expect(injected, 0)) {
    answer = kRequestFailed;  // answered as the command answers a real failure
  } else {
    try {
      answer = serve(&code, ledger_.sender.id);
    } catch (...) {
      answer = failed_inside(index, &code);
    }
  }
  return finish_request(Ending{index, command, params, number, observation}, caller_in_plugin, err, answer, code);
}

inline __attribute__((always_inline)) int Dispatcher::finish_request(const Ending& ending,
                                                                     std::sig_atomic_t caller_in_plugin, int32_t* err,
                                                                     int answer, int32_t code) {
  // A failure answers the command's failure answer, unless its handler reported what it did.
  const bool failed = __builtin_expect(code != kOk, 0);
  if (failed) answer = failed_answer(ending.index, answer);
  write_error_word(ending.index, code, err);
  const int32_t error_word = *err;
  if (__builtin_expect(ending.observation != nullptr, 0)) end_trace_line(ending, answer, error_word);
  if (failed) report_failure(ending, code);
  ledger_.answered(ending.number, ending.index, ending.params, answer, error_word);
  if (__builtin_expect(ending.observation != nullptr, 0) && !observers_.empty()) tell_observers(ending, answer, code);
  run_state::in_plugin = caller_in_plugin;
  // A stop that came while the request was served ends the run before the macro sees the answer.
  if (__builtin_expect(run_stop_requested(), 0)) leave_if_stopped();
  return answer;
}

}  // namespace panelsim

#endif
