#include "panelsim/core/dispatcher.h"

#include <climits>
#include <cstring>
#include <exception>
#include <string>

#include "panelsim/core/error_codes.h"
#include "panelsim/core/run_guard.h"
#include "panelsim/core/trace_decode.h"

namespace panelsim {

Dispatcher* Dispatcher::current_ = nullptr;

Dispatcher::Dispatcher(const CommandTable& table, Trace& trace, FaultInjection* faults,
                       std::ostream& console)
    : table_(table), trace_(trace), faults_(faults), console_(console), previous_(current_) {
  stack_.reserve(32);
  for (int i = 0; i < kCommandCount; ++i) record_bytes_[i] = request_record_bytes(i);
  current_ = this;
}

Dispatcher::~Dispatcher() {
  if (current_ == this) current_ = previous_;
}

void Dispatcher::bind_handlers() {
  for (int i = 0; i < kCommandCount; ++i) {
    handlers_[i] = table_.find(command_name(i));
    const DirectHandler* direct = table_.find_direct(command_name(i));
    direct_[i] = direct != nullptr ? *direct : DirectHandler{};
  }
}

void Dispatcher::start_run(uint64_t request_limit) {
  requests_in_run_ = 0;
  request_limit_ = request_limit == 0 ? UINT64_MAX : request_limit;
  last_ = LastRequest{};
}

void Dispatcher::abandon_run(const char* why) {
  trace_.abandon(why);
  stack_.clear();
  request_limit_ = UINT64_MAX;
}

void Dispatcher::reset_counts() {
  for (uint64_t& count : counts_) count = 0;
}

int Dispatcher::host_call(const char* command, void* params, int32_t* err) {
  Dispatcher* dispatcher = current_;
  if (dispatcher == nullptr) {
    if (err != nullptr) *err = kUnsupportedCommand;
    return 0;
  }
  return dispatcher->dispatch(command, params, err);
}

// The hot path is kept in this file's inline functions, so that a request costs a few
// comparisons and one handler call.
inline __attribute__((always_inline)) int Dispatcher::lookup(const char* command) {
  // Plug-ins pass their command-name constants, so the address almost always repeats; the text
  // is still compared, since a caller may reuse a buffer for another name. Two ways per set, so
  // that two hot names whose addresses collide do not push each other out.
  const uint64_t mixed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(command)) * 0x9E3779B97F4A7C15ull;
  CacheSlot* set = &cache_[2 * (mixed >> 59)];
  for (int way = 0; way < 2; ++way) {
    if (set[way].pointer == command && set[way].name != nullptr && same_text(set[way].name, command)) {
      return set[way].index;
    }
  }
  return lookup_slow(command, set);
}

int Dispatcher::lookup_slow(const char* command, CacheSlot* set) {
  const int index = command_index(command);
  set[1] = set[0];
  set[0] = CacheSlot{command, index < 0 ? nullptr : command_name(index), index};
  return index;
}

inline __attribute__((always_inline)) int Dispatcher::serve(int index, const char* command,
                                                            void* params, int32_t* err,
                                                            bool* injected) {
  if (faults_ != nullptr && faults_->active()) {
    int32_t code = 0;
    if (faults_->should_fail(index, &code)) {
      trace_.annotate_json("injected", "true");
      *err = code;
      *injected = true;
      return 0;
    }
  }
  const Handler* handler = index < 0 ? nullptr : handlers_[index];
  if (handler == nullptr) {
    *err = kUnsupportedCommand;
    return 0;
  }
  const Request request{command, params, err, stack_.empty() ? "" : stack_.back().id};
  const DirectHandler& direct = direct_[index];
  if (direct.function != nullptr) return direct.function(direct.context, request);
  return serve_guarded(*handler, request);
}

int Dispatcher::serve_guarded(const Handler& handler, const Request& request) {
  try {
    return handler(request);
  } catch (const std::exception& error) {
    // Nothing may unwind through a plug-in's frames: report and answer a failure.
    console_ << "panelsim: \"" << request.command << "\" failed inside the simulator: " << error.what() << "\n";
  } catch (...) {
    console_ << "panelsim: \"" << request.command << "\" failed inside the simulator\n";
  }
  *request.err = kServiceFault;
  return 0;
}

// Tells failures apart from successes whatever a handler does with the error word on success
// (leave it, or store 0): the handler writes into a word of the dispatcher's that starts with a
// value no handler stores, and only what it wrote reaches the plug-in's word. The plug-in's word
// is never touched meanwhile, so that a "CallMacro" target of the same plug-in sees its value.
inline __attribute__((always_inline)) int Dispatcher::serve_observed(int index, const char* command,
                                                                     void* params, int32_t* err) {
  constexpr int32_t kUnwritten = INT32_MIN;
  int32_t word = kUnwritten;
  bool injected = false;
  const uint64_t number = requests_in_run_;
  const int result = serve(index, command, params, &word, &injected);
  if (word == kUnwritten && !injected) return result;
  *err = word;
  if (word != kOk && failure_observer_ != nullptr) {
    failure_observer_->on_failed_request(
        FailedRequest{index, command, params, word, injected, number, stack_});
  }
  return result;
}

// A copy, not the address: the record usually lies in a frame of the macro that is gone by the
// time a crash or a stop is reported.
inline void Dispatcher::keep_last(uint64_t number, int index, const void* params) {
  last_.number = number;
  last_.command = index;
  last_.macro = stack_.empty() ? "" : stack_.back().name;
  last_.depth = depth();
  last_.answered = false;
  last_.has_record = params != nullptr;
  if (params != nullptr && index >= 0) std::memcpy(last_.record, params, record_bytes_[index]);
}

int Dispatcher::dispatch(const char* command, void* params, int32_t* err) {
  // The run's limits and the stop flag (run_guard.h) end the run between requests.
  const std::sig_atomic_t caller_in_plugin = run_state::in_plugin;
  run_state::in_plugin = 0;
  if (__builtin_expect(++requests_in_run_ > request_limit_, 0)) leave_run(RunEnd::kRequestLimit);
  if (__builtin_expect(run_stop_requested(), 0)) leave_run_if_stopped();

  int32_t scratch = 0;
  if (err == nullptr) err = &scratch;  // a caller without an error word still gets an answer
  const int index = command == nullptr ? -1 : lookup(command);
  ++counts_[index < 0 ? kCommandCount : index];
  const uint64_t number = requests_in_run_;
  keep_last(number, index, params);
  int result;
  if (!trace_.enabled()) {
    result = serve_observed(index, command, params, err);
  } else {
    const MacroFrame* frame = running();
    trace_.begin(frame ? frame->name : "", command ? command : "(null)", depth());
    decode_request(trace_, index, params);
    result = serve_observed(index, command, params, err);
    decode_answer(trace_, index, params, result);
    trace_.end(result, *err);
  }
  // A "CallMacro" answers after the target's requests: the last request is the call again.
  if (__builtin_expect(last_.number != number, 0)) keep_last(number, index, params);
  last_.answered = true;
  last_.result = result;
  last_.error_word = *err;
  run_state::in_plugin = caller_in_plugin;
  if (__builtin_expect(run_stop_requested(), 0)) leave_run_if_stopped();
  return result;
}

}  // namespace panelsim
