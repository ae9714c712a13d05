#ifndef PANELSIM_DISPATCH_REQUEST_LEDGER_H
#define PANELSIM_DISPATCH_REQUEST_LEDGER_H

// What the dispatcher notes of every request, however it is served: its count, a copy of it as
// the run's last request (for the report of a run that crashed or was stopped), the error word by
// the command's rule, and the report of a failure. The handlers' quick entries (command_table.h)
// inline it around the service's own code, so that a common request makes one call into the
// simulator instead of three.

#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "panelsim/dispatch/command_catalog.h"
#include "panelsim/dispatch/error_codes.h"
#include "panelsim/dispatch/last_request.h"
#include "panelsim/dispatch/run_stop.h"

namespace panelsim {

class Dispatcher;

struct MacroFrame {
  const char* id;    // the running plug-in's own macroID
  const char* name;  // its name in the project file
};

namespace ledger_rules {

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

}  // namespace ledger_rules

// The one rule for the plug-in's error word (docs/panelsim.md, "The error word"): a request that
// stored a code writes it; one that stored none leaves the word as it was, except for the
// commands whose API function returns the error word, for which it writes 0.
inline void write_error_word(int index, int32_t code, int32_t* err) {
  if (code != kOk) {
    *err = code;
  } else if (index >= 0 && ((ledger_rules::kSuccessWritesZero >> index) & 1u) != 0) {
    *err = kOk;
  }
}

// What command `index` answers when it fails (command_list.h); 0 for a name that is no command.
inline int failure_answer(int index) { return index < 0 ? 0 : kCommands[index].failure_answer; }

// What a handler answers when it failed, having stored its code: the dispatcher answers the
// command's failure answer in its place, so that no service writes one of its own. A handler
// that stores a code and answers anything else reports what it did before the failure (the bytes
// that went out before a write timed out), and that answer stands.
inline constexpr int kRequestFailed = INT_MIN + 1;

// The answer of a request that stored a code.
inline int failed_answer(int index, int answer) { return answer == kRequestFailed ? failure_answer(index) : answer; }

// Copies command i's record with a size known when compiling: a few moves in line, where a size
// looked up (or a call through a table) costs a call, and every record is copied.
inline __attribute__((always_inline)) void copy_record(int index, void* to, const void* from) {
  switch (index) {
#define PANELSIM_COPY_RECORD(ID, Id, name, Record, ...) \
  case k##Id: std::memcpy(to, from, sizeof(Record)); break;
    MACRO_COMMANDS(PANELSIM_COPY_RECORD)
#undef PANELSIM_COPY_RECORD
    default: break;
  }
}

struct RequestLedger {
  explicit RequestLedger(Dispatcher& dispatcher) : owner(dispatcher) {}

  // A request starts: it is counted and becomes the last request. A copy of the record, not its
  // address: the record usually lies in a frame of the macro that is gone by the time a crash or
  // a stop is reported.
  inline __attribute__((always_inline)) void note(uint64_t number, int index, const void* params) {
    ++counts[index < 0 ? kCommandCount : index];
    keep(number, index, params);
  }
  inline __attribute__((always_inline)) void keep(uint64_t number, int index, const void* params) {
    keep_fields(number, index, params != nullptr);
    if (params != nullptr) copy_record(index, last.record, params);
  }
  // The same for a request that the quick path serves: a command, and a record.
  inline __attribute__((always_inline)) void note_served(uint64_t number, int index, const void* params) {
    ++counts[index];
    keep_fields(number, index, true);
    copy_record(index, last.record, params);
  }
  // It was answered. A "CallMacro" answers after the target's requests: the last request is the
  // call again.
  inline __attribute__((always_inline)) void answered(uint64_t number, int index, const void* params,
                                                      int answer, int32_t error_word) {
    if (__builtin_expect(last.number != number, 0)) note_again(number, index, params);
    answered_directly(answer, error_word);
  }
  // The same for a request that sent no requests of its own while it was served.
  inline __attribute__((always_inline)) void answered_directly(int answer, int32_t error_word) {
    last.answered = true;
    last.result = answer;
    last.error_word = error_word;
  }
  [[gnu::cold, gnu::noinline]] void note_again(uint64_t number, int index, const void* params);
  inline __attribute__((always_inline)) void keep_fields(uint64_t number, int index, bool has_record) {
    last.number = number;
    last.command = index;
    last.macro = sender.name;
    last.depth = depth;
    last.answered = false;
    last.has_record = has_record;
  }

  Dispatcher& owner;
  MacroFrame sender{"", ""};  // the macro on top of the stack, for every request to read
  int depth = 0;              // macros running: 1 in a top-level run, 2 in its "CallMacro" target
  bool failure_observed = false;
  LastRequest last;
  uint64_t counts[kCommandCount + 1] = {};  // per command index, then names that are no command
};

// For the quick entries, out of line, so that the common request needs no frame: a served request
// that sent no request of its own failed with `code` (the last request's copy is its record), and
// a stop came while one was served.
[[gnu::cold, gnu::noinline]] int end_failed_request(RequestLedger& ledger, int32_t* err, uint64_t number,
                                                    std::sig_atomic_t caller_in_plugin, int answer, int32_t code);
[[gnu::cold, gnu::noinline]] int end_stopped_request(int answer);

// For the quick entries, out of line: the failure observer hears of a failed request, and a
// handler threw (nothing may unwind through a plug-in's frames: it is reported and fails with
// kServiceFault, answering kRequestFailed).
[[gnu::cold, gnu::noinline]] void report_failed_request(RequestLedger& ledger, int index, const void* params,
                                                        int32_t code, uint64_t number);
[[gnu::cold, gnu::noinline]] int failed_inside_simulator(RequestLedger& ledger, int index, int32_t* code);

// The route of a request served by a quick entry: nothing traces or observes it, and the failure
// observer, when there is one, hears of a failure. Routes tell finish_request what they add to the
// end of a request:
//   kSendsNoRequests     the handler sent no request while it was served (the ledger's last
//                        request is still this one)
//   kFailuresOutOfLine   a failure ends in end_failed_request, so that the common way needs no frame
//   answered(answer, error_word)  once the error word is written (the trace line ends)
//   failed(code)                  for a failure, after answered
//   told(answer, code)            once the ledger has the answer, before the stop flag is read
struct QuickRoute {
  static constexpr bool kSendsNoRequests = false;
  static constexpr bool kFailuresOutOfLine = false;
  RequestLedger& ledger;
  int index;
  const void* params;
  uint64_t number;
  void answered(int, int32_t) const {}
  void failed(int32_t code) const {
    if (ledger.failure_observed) report_failed_request(ledger, index, params, code, number);
  }
  void told(int, int32_t) const {}
};

// A quick form's route (handler.h): it sends no request, and a failure is ended out of line.
struct QuickFormRoute : QuickRoute {
  static constexpr bool kSendsNoRequests = true;
  static constexpr bool kFailuresOutOfLine = true;
};

// The end of every request, whichever route it took: a failure answers the command's failure
// answer (unless its handler reported what it did), the error word is written by the command's
// rule, a failure is reported, the ledger notes the answer, the caller's state comes back, and a
// stop that came while the request was served ends the run before the macro sees the answer
// (run_guard.h). `code` is what the handler stored; `route` adds its own steps (QuickRoute).
template <typename Route>
inline __attribute__((always_inline)) int finish_request(RequestLedger& ledger, const Route& route, int index,
                                                         const void* params, int32_t* err, uint64_t number,
                                                         std::sig_atomic_t caller_in_plugin, int answer,
                                                         int32_t code) {
  if constexpr (Route::kFailuresOutOfLine) {
    if (__builtin_expect(code != kOk, 0)) {
      return end_failed_request(ledger, err, number, caller_in_plugin, answer, code);
    }
  }
  const bool failed = __builtin_expect(code != kOk, 0);
  if (failed) answer = failed_answer(index, answer);
  write_error_word(index, code, err);
  route.answered(answer, *err);
  if (failed) route.failed(code);
  if constexpr (Route::kSendsNoRequests) {
    ledger.answered_directly(answer, *err);
  } else {
    ledger.answered(number, index, params, answer, *err);
  }
  route.told(answer, code);
  run_state::in_plugin = caller_in_plugin;
  if (__builtin_expect(run_stop_requested(), 0)) return end_stopped_request(answer);
  return answer;
}

}  // namespace panelsim

#endif
