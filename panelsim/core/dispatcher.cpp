#include "panelsim/core/dispatcher.h"

#include <cstring>
#include <exception>
#include <string>

#include "panelsim/core/error_codes.h"
#include "panelsim/core/read_only_text.h"
#include "panelsim/core/run_guard.h"
#include "panelsim/core/trace_decode.h"

namespace panelsim {

Dispatcher* Dispatcher::serving_ = nullptr;

namespace {

// Bit i: command i writes 0 into the error word on success; a constant, for the hot path.
constexpr uint64_t success_writes_zero() {
  uint64_t bits = 0;
  for (int i = 0; i < kCommandCount; ++i) {
    if (kCommands[i].error_word == ErrorWordRule::kAlways) bits |= uint64_t{1} << i;
  }
  return bits;
}
constexpr uint64_t kSuccessWritesZero = success_writes_zero();
static_assert(kCommandCount <= 64, "one bit per command");

// The one rule for the plug-in's error word (docs/panelsim.md, "The error word"): a request that
// stored a code writes it; one that stored none leaves the word as it was, except for the
// commands whose API function returns the error word, for which it writes 0.
inline void write_error_word(int index, int32_t code, int32_t* err) {
  if (code != kOk) {
    *err = code;
  } else if (index >= 0 && ((kSuccessWritesZero >> index) & 1u) != 0) {
    *err = kOk;
  }
}

inline int failure_answer(int index) { return index < 0 ? 0 : kCommands[index].failure_answer; }

// Copies command i's record with a size known when compiling: a few moves in line, where a size
// looked up (or a call through a table) costs a call, and the dispatcher copies every record.
inline __attribute__((always_inline)) void copy_record(int index, void* to, const void* from) {
  switch (index) {
#define PANELSIM_COPY_RECORD(ID, Id, name, Record, ...) \
  case k##Id: std::memcpy(to, from, sizeof(Record)); break;
    MACRO_COMMANDS(PANELSIM_COPY_RECORD)
#undef PANELSIM_COPY_RECORD
    default: break;
  }
}

}  // namespace

Dispatcher::Dispatcher(const CommandTable& table, Trace& trace, FaultInjection* faults,
                       std::ostream& console)
    : table_(table), trace_(trace), faults_(faults != nullptr ? faults : &no_faults_), console_(console) {
  stack_.reserve(32);
}

void Dispatcher::start_run(uint64_t request_limit) {
  requests_in_run_ = 0;
  request_limit_ = request_limit == 0 ? UINT64_MAX : request_limit;
  last_ = LastRequest{};
}

void Dispatcher::abandon_run(const char* why) {
  trace_.abandon(why);
  stack_.clear();
  sender_ = MacroFrame{"", ""};
  request_limit_ = UINT64_MAX;
}

void Dispatcher::reset_counts() {
  for (uint64_t& count : counts_) count = 0;
}

// Plug-ins pass their command-name constants, so the address almost always repeats. A name in
// read-only data cannot change, so the common request costs one comparison of addresses; any
// other name is compared as text, since a caller may reuse a buffer for another name.
inline __attribute__((always_inline)) int Dispatcher::known_fixed_name(const char* command) const {
  const FixedSlot& slot = fixed_[slot_of(command)];
  return slot.pointer == command ? slot.index : -1;
}

int Dispatcher::lookup(const char* command) {
  if (command == nullptr) return -1;
  // Two ways per set, so that two names whose addresses collide do not push each other out.
  CacheSlot* set = &cache_[2 * (slot_of(command) % (kCacheSlots / 2))];
  for (int way = 0; way < 2; ++way) {
    const CacheSlot& slot = set[way];
    if (slot.pointer == command && (slot.fixed || (slot.name != nullptr && same_text(slot.name, command)))) {
      if (slot.fixed && slot.index >= 0) fixed_[slot_of(command)] = FixedSlot{command, slot.index};
      return slot.index;
    }
  }
  const int index = command_index(command);
  const bool fixed = lies_in_read_only_data(command);
  set[1] = set[0];
  set[0] = CacheSlot{command, index < 0 ? nullptr : command_name(index), index, fixed};
  if (fixed && index >= 0) fixed_[slot_of(command)] = FixedSlot{command, index};
  return index;
}

// Calls the handler under the guard that keeps exceptions out of the plug-in's frames.
inline __attribute__((always_inline)) int Dispatcher::call_guarded(const Handler& handler,
                                                                   const Request& request,
                                                                   int index) {
  try {
    return handler.function(handler.context, request);
  } catch (...) {
    return failed_inside(request, index);
  }
}

int Dispatcher::failed_inside(const Request& request, int index) {
  // Nothing may unwind through a plug-in's frames: report and answer a failure.
  try {
    throw;
  } catch (const std::exception& error) {
    console_ << "panelsim: \"" << request.command << "\" failed inside the simulator: " << error.what() << "\n";
  } catch (...) {
    console_ << "panelsim: \"" << request.command << "\" failed inside the simulator\n";
  }
  *request.err = kServiceFault;
  return failure_answer(index);
}

// A copy, not the address: the record usually lies in a frame of the macro that is gone by the
// time a crash or a stop is reported.
inline __attribute__((always_inline)) void Dispatcher::keep_last(uint64_t number, int index, const void* params) {
  last_.number = number;
  last_.command = index;
  last_.macro = sender_.name;
  last_.depth = depth();
  last_.answered = false;
  last_.has_record = params != nullptr;
  if (params != nullptr) copy_record(index, last_.record, params);
}

void Dispatcher::keep_last_again(uint64_t number, int index, const void* params) {
  keep_last(number, index, params);
}

inline __attribute__((always_inline)) void Dispatcher::answer_last(uint64_t number, int index, const void* params, int answer,
                                    int32_t error_word) {
  // A "CallMacro" answers after the target's requests: the last request is the call again.
  if (__builtin_expect(last_.number != number, 0)) keep_last_again(number, index, params);
  last_.answered = true;
  last_.result = answer;
  last_.error_word = error_word;
}

inline __attribute__((always_inline)) int Dispatcher::dispatch_inline(const char* command,
                                                                      void* params, int32_t* err) {
  // The run's limits and the stop flag (run_guard.h) end the run between requests.
  const std::sig_atomic_t caller_in_plugin = run_state::in_plugin;
  run_state::in_plugin = 0;
  const uint64_t number = ++requests_in_run_;
  if (__builtin_expect(number > request_limit_, 0)) leave_run(RunEnd::kRequestLimit);
  if (__builtin_expect(run_stop_requested(), 0)) leave_run_if_stopped();

  // The common case, kept short: a served command named by a constant, with its record and an
  // error word, while nothing is traced, observed or injected.
  int answer;
  const int index = known_fixed_name(command);
  // One test for all that takes the full path: bitwise, so that it costs no branches of its own.
  const bool watched = (static_cast<int>(trace_.enabled()) | static_cast<int>(!observers_.empty()) |
                        static_cast<int>(faults_->active()) | static_cast<int>(params == nullptr) |
                        static_cast<int>(err == nullptr)) != 0;
  const Handler* handler = index >= 0 ? &table_.handler(index) : nullptr;
  if (__builtin_expect(handler != nullptr && !watched && handler->function != nullptr, 1)) {
    ++counts_[index];
    keep_last(number, index, params);
    int32_t code = kOk;
    answer = call_guarded(*handler, Request{command, params, &code, sender_.id}, index);
    write_error_word(index, code, err);
    if (__builtin_expect(code != kOk && failure_observer_ != nullptr, 0)) {
      report_failure(index, command, params, code, false, number);
    }
    answer_last(number, index, params, answer, *err);
  } else {
    answer = dispatch_in_full(command, params, err, number);
  }
  run_state::in_plugin = caller_in_plugin;
  if (__builtin_expect(run_stop_requested(), 0)) leave_run_if_stopped();
  return answer;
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

int Dispatcher::serve(int index, const char* command, void* params, int32_t* code, bool* injected) {
  if (faults_->active() && faults_->should_fail(index, code)) {
    // Not served: answered as the command answers a real failure.
    *injected = true;
    trace_.annotate_json("injected", "true");
    return failure_answer(index);
  }
  const Handler* handler = index < 0 ? nullptr : &table_.handler(index);
  if (handler == nullptr || handler->function == nullptr) {
    *code = kUnsupportedCommand;
    return failure_answer(index);
  }
  if (params == nullptr) {  // every command has a record
    *code = kBadArgument;
    return failure_answer(index);
  }
  return call_guarded(*handler, Request{command, params, code, sender_.id}, index);
}

int Dispatcher::dispatch_in_full(const char* command, void* params, int32_t* err, uint64_t number) {
  const int index = lookup(command);
  ++counts_[index < 0 ? kCommandCount : index];
  int32_t scratch = 0;
  if (err == nullptr) err = &scratch;  // a caller without an error word still gets an answer
  keep_last(number, index, params);
  // A copy: the requests of a "CallMacro" target grow the stack.
  const MacroFrame sender = stack_.empty() ? MacroFrame{"", ""} : stack_.back();
  const int depth = this->depth();
  const bool traced = trace_.enabled();
  if (traced) {
    trace_.begin(sender.name, command ? command : "(null)", depth);
    decode_request(trace_, index, params);
  }
  int32_t code = kOk;
  bool injected = false;
  const int answer = serve(index, command, params, &code, &injected);
  write_error_word(index, code, err);
  if (traced) {
    decode_answer(trace_, index, params, answer);
    trace_.end(answer, *err);
  }
  if (code != kOk && failure_observer_ != nullptr) report_failure(index, command, params, code, injected, number);
  answer_last(number, index, params, answer, *err);
  if (!observers_.empty()) {
    after_request(RequestOutcome{index, command, params, answer, code, injected, depth > 0 ? &sender : nullptr, depth});
  }
  return answer;
}

void Dispatcher::report_failure(int index, const char* command, const void* params, int32_t code,
                                bool injected, uint64_t number) {
  failure_observer_->on_failed_request(FailedRequest{index, command, params, code, injected, number, stack_});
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
