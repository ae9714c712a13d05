#ifndef PANELSIM_DISPATCHER_H
#define PANELSIM_DISPATCHER_H

// The HostCall that plug-ins receive. HostCall carries no user data, so one dispatcher is the
// process-wide current one (the latest constructed). It keeps the stack of running macros, so
// that every request knows the macro whose code sent it, applies injected faults, writes the
// trace and hands the request to the handler that the command table holds for the command.

#include <cstdint>
#include <ostream>
#include <vector>

#include "panelsim/core/command_catalog.h"
#include "panelsim/core/command_table.h"
#include "panelsim/core/fault_injection.h"
#include "panelsim/core/last_request.h"
#include "macro_runtime/host_call.h"
#include "panelsim/core/trace.h"

namespace panelsim {

struct MacroFrame {
  const char* id;    // the running plug-in's own macroID
  const char* name;  // its name in the project file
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

// Hears every failed request, while the request is being served.
class FailureObserver {
 public:
  virtual void on_failed_request(const FailedRequest& request) = 0;

 protected:
  ~FailureObserver() = default;
};

class Dispatcher {
 public:
  // `faults` may be null. All three must outlive the dispatcher.
  Dispatcher(const CommandTable& table, Trace& trace, FaultInjection* faults, std::ostream& console);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Takes the handlers from the table; call after every service has registered.
  void bind_handlers();

  // The function handed to plug-ins.
  static int host_call(const char* command, void* params, int32_t* err);
  static Dispatcher* current() { return current_; }

  int dispatch(const char* command, void* params, int32_t* err);

  void push(const MacroFrame& frame) { stack_.push_back(frame); }
  void pop() { stack_.pop_back(); }
  // Number of macros running (1 inside a top-level run, 2 inside its "CallMacro" target, ...).
  int depth() const { return static_cast<int>(stack_.size()); }
  const MacroFrame* running() const { return stack_.empty() ? nullptr : &stack_.back(); }
  const std::vector<MacroFrame>& frames() const { return stack_; }

  // A top-level run starts (run_guard.h): its requests are numbered from 1 again, and the request
  // after `request_limit` leaves the run unserved (0: no limit).
  void start_run(uint64_t request_limit = 0);
  // A run ended without returning: the requests left unanswered go to the trace as `why`, and no
  // macro is running any more.
  void abandon_run(const char* why);
  const LastRequest& last_request() const { return last_; }

  // `observer` (may be null) must outlive the dispatcher or be replaced first.
  void set_failure_observer(FailureObserver* observer) { failure_observer_ = observer; }

  // Requests per command index, and of names that are no command.
  uint64_t count(int command) const { return counts_[command]; }
  uint64_t unknown_count() const { return counts_[kCommandCount]; }
  void reset_counts();

 private:
  struct CacheSlot;
  inline int lookup(const char* command);
  int lookup_slow(const char* command, CacheSlot* set);
  inline int serve(int index, const char* command, void* params, int32_t* err, bool* injected);
  inline int serve_observed(int index, const char* command, void* params, int32_t* err);
  inline void keep_last(uint64_t number, int index, const void* params);
  int serve_guarded(const Handler& handler, const Request& request);

  struct CacheSlot {
    const char* pointer = nullptr;  // the address a caller passed
    const char* name = nullptr;     // the catalog's name for it
    int index = -1;
  };
  static constexpr int kCacheSlots = 64;

  const CommandTable& table_;
  Trace& trace_;
  FaultInjection* faults_;
  std::ostream& console_;
  const Handler* handlers_[kCommandCount] = {};
  DirectHandler direct_[kCommandCount] = {};
  uint64_t counts_[kCommandCount + 1] = {};
  CacheSlot cache_[kCacheSlots];
  std::vector<MacroFrame> stack_;
  FailureObserver* failure_observer_ = nullptr;
  uint64_t requests_in_run_ = 0;
  uint64_t request_limit_ = UINT64_MAX;
  LastRequest last_;
  size_t record_bytes_[kCommandCount] = {};
  Dispatcher* previous_ = nullptr;
  static Dispatcher* current_;
};

}  // namespace panelsim

#endif
