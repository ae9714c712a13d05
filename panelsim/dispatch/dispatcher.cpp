/*
 * Takes a command name with its record and error word, finds the command's index and calls the
 * entry of the handler registered for it. Names are looked up through a cache keyed by address, so
 * a repeated name constant costs no text comparison. Calls through the static host_call() go to
 * the dispatcher that the latest Serving object installed. The other members keep the state of a
 * run and do the steps around a request: stopping, fault injection, tracing and telling observers.
 */
#include "panelsim/dispatch/dispatcher.h"

#include <cstring>
#include <exception>
#include <string>

#include "panelsim/errors/error_codes.h"
#include "panelsim/plugins/read_only_text.h"
#include "panelsim/dispatch/run_guard.h"
#include "panelsim/dispatch/trace_decode.h"

namespace panelsim {

Dispatcher* Dispatcher::serving_ = nullptr;

// Remembers the dispatcher that served before, so nested scopes restore it. They must end in the
// reverse order of their creation.
Dispatcher::Serving::Serving(Dispatcher& dispatcher) : previous_(serving_) { serving_ = &dispatcher; }

Dispatcher::Serving::~Serving() { serving_ = previous_; }

// Without fault injection, faults_ points to the member no_faults_, so later code can use it
// without a null check.
Dispatcher::Dispatcher(const CommandTable& table, Trace& trace, FaultInjection* faults,
                       std::ostream& console)
    : trace_(trace), faults_(faults != nullptr ? faults : &no_faults_), table_(table), console_(console) {
  stack_.reserve(32);
}

Dispatcher::~Dispatcher() {
  if (serving_ == this) serving_ = nullptr;
}

void Dispatcher::start_run(uint64_t request_limit) {
  requests_in_run_ = 0;
  // A limit of 0 means none: no number exceeds UINT64_MAX, so the test in stop_if_due() never
  // fires.
  request_limit_ = request_limit == 0 ? UINT64_MAX : request_limit;
  ledger_.last = LastRequest{};
}

// Drops the macro frames, sender and depth of the run, so that later requests are not attributed
// to a macro that is gone. The limit is lifted too, while the counts and the last request stay
// readable.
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

inline __attribute__((always_inline)) int Dispatcher::lookup(const char* command) {
  // Two ways per set, so that two names whose addresses collide do not push each other out; the
  // common request finds its name constant in the first.
  CacheSlot* set = &cache_[2 * (slot_of(command) % (kCacheSlots / 2))];
  if (__builtin_expect(set[0].pointer == command && set[0].fixed, 1)) return set[0].index;
  return look_up_and_remember(command, set);
}

// A slot whose name is not in read-only data is checked by text, as a buffer can be reused. If one
// held "GetMem" and now holds "SetMem", the comparison fails, the new name is looked up, and both
// ways then carry the same address with different indices.
int Dispatcher::look_up_and_remember(const char* command, CacheSlot* set) {
  if (command == nullptr) return -1;
  for (int way = 0; way < 2; ++way) {
    const CacheSlot& slot = set[way];
    if (slot.pointer == command && (slot.fixed || same_text(command_name(slot.index), command))) return slot.index;
  }
  const int index = command_index(command);
  if (index >= 0) {  // a name that is no command is an error: not worth a slot
    set[1] = set[0];
    set[0] = CacheSlot{command, index, lies_in_read_only_data(command)};
  }
  return index;
}

void Dispatcher::stop_if_due(uint64_t number) {
  // A number equal to the limit still passes: with a limit of 3, number 4 is the first to end the
  // run.
  if (number > request_limit_) leave_run(RunEnd::kRequestLimit);
  leave_run_if_stopped();
}

// Call this only from within a catch block: the bare throw below rethrows the current exception to
// learn its type, and without one it would terminate the program.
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

inline __attribute__((always_inline)) int Dispatcher::dispatch_inline(const char* command, void* params,
                                                                      int32_t* err) {
  const int index = lookup(command);
  // The index must be tested before the table is read, as -1 would reach outside its array.
  if (__builtin_expect(index >= 0, 1)) {
    const Handler& handler = table_.handler(index);
    if (__builtin_expect(!handler.empty(), 1)) {
      return handler.entry()(*this, handler.owner(), command, params, err);
    }
  }
  return serve_unserved(index, command, params, err);
}

int Dispatcher::serve_unserved(int index, const char* command, void* params, int32_t* err) {
  return route(index, command, params, err, [](int32_t* code, const char*) {
    *code = kUnsupportedCommand;
    return kRequestFailed;
  });
}

// Returns true when the request is to fail by injection, with the code already stored. The trace
// line is begun before the faults are asked, so that the "injected" mark lands in this request's
// line.
bool Dispatcher::begin_observation(Observation* observation, int index, const char* command, const void* params,
                                   int32_t* code) {
  *observation = Observation{ledger_.sender, ledger_.depth, false};
  if (trace_.enabled()) {
    trace_.begin(ledger_.sender.name, index, command ? command : "(null)", ledger_.depth);
    decode_request(trace_, index, params);
  }
  if (!faults_->active() || !faults_->should_fail(index, code)) return false;
  observation->injected = true;
  trace_.annotate_json("injected", "true");
  return true;
}

void Dispatcher::leave_if_stopped() { leave_run_if_stopped(); }

int Dispatcher::host_call(const char* command, void* params, int32_t* err) {
  Dispatcher* dispatcher = serving_;
  // With no dispatcher serving, the answer is 0, and err may be null on this path.
  if (dispatcher == nullptr) {
    if (err != nullptr) *err = kUnsupportedCommand;
    return 0;
  }
  return dispatcher->dispatch_inline(command, params, err);
}

int Dispatcher::dispatch(const char* command, void* params, int32_t* err) {
  return dispatch_inline(command, params, err);
}

void Dispatcher::report_failure(const Ending& ending, int32_t code) {
  if (failure_observer_ == nullptr) return;
  // A request without an observation is reported as not injected.
  failure_observer_->on_failed_request(
      FailedRequest{ending.index, ending.command, ending.params, code,
                    ending.observation != nullptr && ending.observation->injected, ending.number, stack_});
}

void Dispatcher::end_trace_line(const Ending& ending, int answer, int32_t error_word) {
  if (!trace_.enabled()) return;
  decode_answer(trace_, ending.index, ending.params, answer);
  trace_.end(answer, error_word);
}

// Needs an observation, which is read without a null check. Each observer has its own try block,
// so one that throws neither keeps the rest from being told nor unwinds into the caller. The
// sender is null at depth 0.
void Dispatcher::tell_observers(const Ending& ending, int answer, int32_t code) {
  const Observation& seen = *ending.observation;
  const RequestOutcome outcome{ending.index, ending.command, ending.params, answer, code, seen.injected,
                               seen.depth > 0 ? &seen.sender : nullptr, seen.depth};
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
