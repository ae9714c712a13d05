#include "panelsim/dispatch/dispatcher.h"

#include <cstring>
#include <exception>
#include <string>

#include "panelsim/dispatch/error_codes.h"
#include "panelsim/dispatch/read_only_text.h"
#include "panelsim/dispatch/run_guard.h"
#include "panelsim/dispatch/trace_decode.h"

namespace panelsim {

Dispatcher* Dispatcher::serving_ = nullptr;

namespace {

// What an empty fixed slot holds: an address that no caller can pass.
const char kNoCommand[] = "";

}  // namespace

Dispatcher::Dispatcher(const CommandTable& table, Trace& trace, FaultInjection* faults,
                       std::ostream& console)
    : trace_(trace), faults_(faults != nullptr ? faults : &no_faults_), table_(table), console_(console) {
  for (FixedSlot& slot : fixed_) slot.pointer = kNoCommand;
  stack_.reserve(32);
}

Dispatcher::~Dispatcher() {
  if (serving_ == this) serving_ = nullptr;
}

void Dispatcher::start_run(uint64_t request_limit) {
  requests_in_run_ = 0;
  request_limit_ = request_limit == 0 ? UINT64_MAX : request_limit;
  ledger_.last = LastRequest{};
}

void Dispatcher::abandon_run(const char* why) {
  trace_.abandon(why);
  stack_.clear();
  ledger_.sender = MacroFrame{"", ""};
  ledger_.depth = 0;
  request_limit_ = UINT64_MAX;
}

void Dispatcher::reset_counts() {
  for (uint64_t& count : ledger_.counts) count = 0;
}

// Plug-ins pass their command-name constants, so the address almost always repeats. A name in
// read-only data cannot change, so the common request costs one comparison of addresses; any
// other name is compared as text, since a caller may reuse a buffer for another name.
void Dispatcher::remember_fixed(const char* command, int index) {
  const Handler& handler = table_.handler(index);
  if (!handler.empty()) fixed_[slot_of(command)] = FixedSlot{command, handler};
}

int Dispatcher::lookup(const char* command) {
  if (command == nullptr) return -1;
  // Two ways per set, so that two names whose addresses collide do not push each other out.
  CacheSlot* set = &cache_[2 * (slot_of(command) % (kCacheSlots / 2))];
  for (int way = 0; way < 2; ++way) {
    const CacheSlot& slot = set[way];
    if (slot.pointer == command && (slot.fixed || (slot.name != nullptr && same_text(slot.name, command)))) {
      if (slot.fixed && slot.index >= 0) remember_fixed(command, slot.index);
      return slot.index;
    }
  }
  const int index = command_index(command);
  const bool fixed = lies_in_read_only_data(command);
  set[1] = set[0];
  set[0] = CacheSlot{command, index < 0 ? nullptr : command_name(index), index, fixed};
  if (fixed && index >= 0) remember_fixed(command, index);
  return index;
}

int Dispatcher::failed_inside(int index, int32_t* code) {
  // Nothing may unwind through a plug-in's frames: report and fail.
  const char* command = index < 0 ? "(not a command)" : command_name(index);
  try {
    throw;
  } catch (const std::exception& error) {
    console_ << "panelsim: \"" << command << "\" failed inside the simulator: " << error.what() << "\n";
  } catch (...) {
    console_ << "panelsim: \"" << command << "\" failed inside the simulator\n";
  }
  *code = kServiceFault;
  return kRequestFailed;
}

void Dispatcher::report_failure(int index, const char* command, const void* params, int32_t code,
                                bool injected, uint64_t number) {
  if (failure_observer_ == nullptr) return;
  failure_observer_->on_failed_request(FailedRequest{index, command, params, code, injected, number, stack_});
}

inline __attribute__((always_inline)) int Dispatcher::dispatch_inline(const char* command,
                                                                      void* params, int32_t* err) {
  // The run's limits and the stop flag (run_guard.h) end the run between requests. The common
  // request makes no call of its own before its handler's quick entry, which ends it.
  const std::sig_atomic_t caller_in_plugin = run_state::in_plugin;
  run_state::in_plugin = 0;
  const uint64_t number = ++requests_in_run_;
  if (__builtin_expect((static_cast<int>(number > request_limit_) | static_cast<int>(run_stop_requested())) != 0, 0)) {
    return route_after_stop(command, params, err, number, caller_in_plugin);
  }
  return route(command, params, err, number, caller_in_plugin);
}

inline __attribute__((always_inline)) int Dispatcher::route(const char* command, void* params, int32_t* err,
                                                            uint64_t number, std::sig_atomic_t caller_in_plugin) {
  // The common case: a served command named by a constant, with its record and an error word,
  // while nothing traces, observes or injects. One test for all: bitwise, so that it costs no
  // branches of its own.
  const FixedSlot& slot = fixed_[slot_of(command)];
  const bool quick = (static_cast<int>(slot.pointer == command) & static_cast<int>(unwatched_at_ == watch_changes()) &
                      static_cast<int>(params != nullptr) & static_cast<int>(err != nullptr)) != 0;
  if (__builtin_expect(quick, 1)) return slot.handler.quick(ledger_, params, err, number, caller_in_plugin);
  return route_in_full(command, params, err, number, caller_in_plugin);
}

int Dispatcher::route_after_stop(const char* command, void* params, int32_t* err, uint64_t number,
                                 std::sig_atomic_t caller_in_plugin) {
  if (number > request_limit_) leave_run(RunEnd::kRequestLimit);
  leave_run_if_stopped();
  return route(command, params, err, number, caller_in_plugin);
}

int Dispatcher::route_in_full(const char* command, void* params, int32_t* err, uint64_t number,
                              std::sig_atomic_t caller_in_plugin) {
  const bool watched = !observers_.empty() || trace_.enabled() || faults_->active();
  unwatched_at_ = watched ? kWatched : watch_changes();
  return dispatch_in_full(command, params, err, number, caller_in_plugin);
}

int Dispatcher::host_call(const char* command, void* params, int32_t* err) {
  Dispatcher* dispatcher = serving_;
  if (dispatcher == nullptr) {
    if (err != nullptr) *err = kUnsupportedCommand;
    return 0;
  }
  return dispatcher->dispatch_inline(command, params, err);
}

int Dispatcher::dispatch(const char* command, void* params, int32_t* err) {
  return dispatch_inline(command, params, err);
}

int Dispatcher::serve(int index, void* params, int32_t* code, bool* injected) {
  if (faults_->active() && faults_->should_fail(index, code)) {
    // Not served: answered as the command answers a real failure.
    *injected = true;
    trace_.annotate_json("injected", "true");
    return kRequestFailed;
  }
  const Handler* handler = index < 0 ? nullptr : &table_.handler(index);
  if (handler == nullptr || handler->empty()) {
    *code = kUnsupportedCommand;
    return kRequestFailed;
  }
  if (params == nullptr) {  // every command has a record
    *code = kBadArgument;
    return kRequestFailed;
  }
  try {
    return handler->serve(params, code, ledger_.sender.id);
  } catch (...) {
    return failed_inside(index, code);
  }
}

// The full path's steps at the end of a request (finish_request): the trace line ends, a failure
// is reported with the name as sent and whether it was injected, and the observers hear of it.
struct Dispatcher::FullRoute {
  static constexpr bool kSendsNoRequests = false;
  static constexpr bool kFailuresOutOfLine = false;
  Dispatcher& dispatcher;
  int index;
  const char* command;
  const void* params;
  uint64_t number;
  bool traced;
  bool injected;
  const MacroFrame& sender;
  int depth;
  void answered(int answer, int32_t error_word) const {
    if (!traced) return;
    decode_answer(dispatcher.trace_, index, params, answer);
    dispatcher.trace_.end(answer, error_word);
  }
  void failed(int32_t code) const { dispatcher.report_failure(index, command, params, code, injected, number); }
  void told(int answer, int32_t code) const {
    if (dispatcher.observers_.empty()) return;
    dispatcher.after_request(
        RequestOutcome{index, command, params, answer, code, injected, depth > 0 ? &sender : nullptr, depth});
  }
};

int Dispatcher::dispatch_in_full(const char* command, void* params, int32_t* err, uint64_t number,
                                 std::sig_atomic_t caller_in_plugin) {
  const int index = lookup(command);
  int32_t scratch = 0;
  if (err == nullptr) err = &scratch;  // a caller without an error word still gets an answer
  ledger_.note(number, index, params);
  // A copy: the requests of a "CallMacro" target grow the stack.
  const MacroFrame sender = ledger_.sender;
  const int depth = ledger_.depth;
  const bool traced = trace_.enabled();
  if (traced) {
    trace_.begin(sender.name, command ? command : "(null)", depth);
    decode_request(trace_, index, params);
  }
  int32_t code = kOk;
  bool injected = false;
  const int answer = serve(index, params, &code, &injected);
  return finish_request(ledger_, FullRoute{*this, index, command, params, number, traced, injected, sender, depth},
                        index, params, err, number, caller_in_plugin, answer, code);
}

void Dispatcher::after_request(const RequestOutcome& outcome) {
  for (RequestObserver* observer : observers_) {
    try {
      observer->on_request(outcome);
    } catch (const std::exception& error) {
      console_ << "panelsim: an observer of \"" << (outcome.name ? outcome.name : "(null)")
               << "\" failed: " << error.what() << "\n";
    } catch (...) {
      console_ << "panelsim: an observer of \"" << (outcome.name ? outcome.name : "(null)") << "\" failed\n";
    }
  }
}

}  // namespace panelsim
