#ifndef PANELSIM_DISPATCHER_H
#define PANELSIM_DISPATCHER_H

// The HostCall that plug-ins receive. HostCall carries no user data, so the dispatcher that
// serves a run is held in a scope (Dispatcher::Serving) while the run lasts. It keeps the stack
// of running macros, so that every request knows the macro whose code sent it, applies injected
// faults, refuses null records, hands the request to the command's handler, writes the error
// word by the command's rule, writes the trace and tells the observers.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "panelsim/dispatch/command_catalog.h"
#include "panelsim/dispatch/command_table.h"
#include "panelsim/dispatch/fault_injection.h"
#include "panelsim/dispatch/last_request.h"
#include "panelsim/dispatch/request_ledger.h"
#include "macro_runtime/host_call.h"
#include "panelsim/dispatch/trace.h"
#include "panelsim/dispatch/watch_changes.h"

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

// Hears every failed request, right after it was answered. The dispatcher keeps its quick path
// with a failure observer set: it is called only when a request fails.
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
    explicit Serving(Dispatcher& dispatcher) : previous_(serving_) { serving_ = &dispatcher; }
    ~Serving() { serving_ = previous_; }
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
  // request then takes the dispatcher's full path, so prefer a failure observer where failures
  // are all that matter.
  void add_observer(RequestObserver* observer) {
    observers_.push_back(observer);
    note_watch_change();
  }
  // `observer` (may be null) must outlive the dispatcher or be replaced first.
  void set_failure_observer(FailureObserver* observer) {
    failure_observer_ = observer;
    ledger_.failure_observed = observer != nullptr;
  }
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

 private:
  static constexpr int kCacheSlots = 64;
  static constexpr uint64_t kWatched = UINT64_MAX;
  static unsigned slot_of(const char* command) {
    return static_cast<unsigned>((reinterpret_cast<uintptr_t>(command) * 0x9E3779B97F4A7C15ull) >> 58);
  }
  // Names seen lately, by the address a caller passed.
  struct CacheSlot {
    const char* pointer = nullptr;  // the address a caller passed
    const char* name = nullptr;     // the catalog's name for it
    int index = -1;
    bool fixed = false;             // the text at `pointer` cannot change
  };
  // Of those, the names of served commands that lie in read-only data: found without comparing
  // text, with a copy of their handler (a handler, once registered, stays). An empty slot holds
  // an address that no caller can pass.
  struct FixedSlot {
    const char* pointer;
    Handler handler;
  };

  int lookup(const char* command);
  void remember_fixed(const char* command, int index);
  inline int dispatch_inline(const char* command, void* params, int32_t* err);
  // The request's way once the run may go on: quick or in full.
  inline int route(const char* command, void* params, int32_t* err, uint64_t number,
                   std::sig_atomic_t caller_in_plugin);
  // A limit was passed or the stop flag is set: the run ends here, unless none is in progress.
  [[gnu::cold, gnu::noinline]] int route_after_stop(const char* command, void* params, int32_t* err,
                                                    uint64_t number, std::sig_atomic_t caller_in_plugin);
  [[gnu::noinline]] int route_in_full(const char* command, void* params, int32_t* err, uint64_t number,
                                      std::sig_atomic_t caller_in_plugin);
  int serve(int index, void* params, int32_t* code, bool* injected);
  // Everything but the common case: errors, injected faults, the trace and the observers.
  struct FullRoute;
  [[gnu::noinline]] int dispatch_in_full(const char* command, void* params, int32_t* err, uint64_t number,
                                         std::sig_atomic_t caller_in_plugin);
  // The one place where every request ends, after its answer and trace line: the observers
  // hear of it here.
  void after_request(const RequestOutcome& outcome);
  friend void report_failed_request(RequestLedger& ledger, int index, const void* params, int32_t code,
                                    uint64_t number);
  friend int failed_inside_simulator(RequestLedger& ledger, int index, int32_t* code);
  void report_failure(int index, const char* command, const void* params, int32_t code, bool injected,
                      uint64_t number);
  int failed_inside(int index, int32_t* code);

  // Read by every request first, so that they share cache lines.
  FixedSlot fixed_[kCacheSlots];
  uint64_t requests_in_run_ = 0;
  uint64_t request_limit_ = UINT64_MAX;
  // The watch_changes() count at which nothing watched requests; kWatched while something does.
  uint64_t unwatched_at_ = kWatched;
  Trace& trace_;
  FaultInjection* faults_;
  RequestLedger ledger_{*this};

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

}  // namespace panelsim

#endif
