#include "panelsim/core/dispatcher.h"

#include <exception>
#include <string>

#include "panelsim/core/error_codes.h"
#include "panelsim/core/trace_decode.h"

namespace panelsim {

Dispatcher* Dispatcher::serving_ = nullptr;

namespace {

// The one rule for the plug-in's error word (docs/panelsim.md, "The error word"): a request that
// stored a code writes it; one that stored none leaves the word as it was, except for the
// commands whose API function returns the error word, for which it writes 0.
inline void write_error_word(int index, int32_t code, int32_t* err) {
  if (code != kOk) {
    *err = code;
  } else if (index >= 0 && kCommands[index].error_word == ErrorWordRule::kAlways) {
    *err = kOk;
  }
}

inline int failure_answer(int index) { return index < 0 ? 0 : kCommands[index].failure_answer; }

}  // namespace

Dispatcher::Dispatcher(const CommandTable& table, Trace& trace, FaultInjection* faults,
                       std::ostream& console)
    : table_(table), trace_(trace), faults_(faults), console_(console) {
  stack_.reserve(32);
}

void Dispatcher::reset_counts() {
  for (uint64_t& count : counts_) count = 0;
}

int Dispatcher::host_call(const char* command, void* params, int32_t* err) {
  Dispatcher* dispatcher = serving_;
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

// Answers the request and stores its code in *code (left 0 on success).
inline __attribute__((always_inline)) int Dispatcher::serve(int index, const char* command,
                                                            void* params, int32_t* code,
                                                            bool* injected) {
  if (faults_ != nullptr && faults_->active() && faults_->should_fail(index, code)) {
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
  const Request request{command, params, code, stack_.empty() ? "" : stack_.back().id};
  return serve_guarded(*handler, request, failure_answer(index));
}

inline __attribute__((always_inline)) int Dispatcher::serve_guarded(const Handler& handler,
                                                                    const Request& request,
                                                                    int failure) {
  try {
    return handler.function(handler.context, request);
  } catch (const std::exception& error) {
    // Nothing may unwind through a plug-in's frames: report and answer a failure.
    console_ << "panelsim: \"" << request.command << "\" failed inside the simulator: " << error.what() << "\n";
  } catch (...) {
    console_ << "panelsim: \"" << request.command << "\" failed inside the simulator\n";
  }
  *request.err = kServiceFault;
  return failure;
}

int Dispatcher::dispatch(const char* command, void* params, int32_t* err) {
  int32_t scratch = 0;
  if (err == nullptr) err = &scratch;  // a caller without an error word still gets an answer
  const int index = command == nullptr ? -1 : lookup(command);
  ++counts_[index < 0 ? kCommandCount : index];
  if (trace_.enabled() || !observers_.empty()) return dispatch_observed(index, command, params, err);
  int32_t code = kOk;
  bool injected = false;
  const int answer = serve(index, command, params, &code, &injected);
  write_error_word(index, code, err);
  return answer;
}

int Dispatcher::dispatch_observed(int index, const char* command, void* params, int32_t* err) {
  // A copy: the requests of a "CallMacro" target grow the stack.
  const MacroFrame sender = stack_.empty() ? MacroFrame{"", ""} : stack_.back();
  const int depth = this->depth();
  trace_.begin(sender.name, command ? command : "(null)", depth);
  decode_request(trace_, index, params);
  int32_t code = kOk;
  bool injected = false;
  const int answer = serve(index, command, params, &code, &injected);
  write_error_word(index, code, err);
  decode_answer(trace_, index, params, answer);
  trace_.end(answer, *err);
  notify(RequestOutcome{index, command, params, answer, code, injected, depth > 0 ? &sender : nullptr, depth});
  return answer;
}

void Dispatcher::notify(const RequestOutcome& outcome) {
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
