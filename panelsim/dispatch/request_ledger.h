#ifndef PANELSIM_DISPATCH_REQUEST_LEDGER_H
#define PANELSIM_DISPATCH_REQUEST_LEDGER_H

// What the dispatcher notes of every request: its count, a copy of it as the run's last request
// (for the report of a run that crashed or was stopped), and the error word by the command's rule.

#include <climits>
#include <cstdint>
#include <cstring>

#include "panelsim/commands/command_catalog.h"
#include "panelsim/errors/error_codes.h"
#include "panelsim/commands/last_request.h"

namespace panelsim {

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

// Copies command i's record (i >= 0). Inlined into each command's route, where the size is a
// constant: a few moves in line.
inline __attribute__((always_inline)) void copy_record(int index, void* to, const void* from) {
  std::memcpy(to, from, kCommands[index].record_size);
}
static_assert([] {
  for (const CommandInfo& command : kCommands) {
    if (command.record_size % 4 != 0) return false;
  }
  return true;
}(), "every record is whole 4-byte words: copy_record's unit");

struct RequestLedger {
  // A request starts: it is counted and becomes the last request. A copy of the record, not its
  // address: the record usually lies in a frame of the macro that is gone by the time a crash or
  // a stop is reported.
  inline __attribute__((always_inline)) void note(uint64_t number, int index, const void* params) {
    ++counts[index < 0 ? kCommandCount : index];
    keep(number, index, params);
  }
  // It was answered. A "CallMacro" answers after the target's requests: the last request is the
  // call again.
  inline __attribute__((always_inline)) void answered(uint64_t number, int index, const void* params,
                                                      int answer, int32_t error_word) {
    if (__builtin_expect(last.number != number, 0)) keep(number, index, params);
    last.answered = true;
    last.result = answer;
    last.error_word = error_word;
  }
  inline __attribute__((always_inline)) void keep(uint64_t number, int index, const void* params) {
    last.number = number;
    last.command = index;
    last.macro = sender.name;
    last.depth = depth;
    last.answered = false;
    last.has_record = params != nullptr;
    if (params != nullptr && index >= 0) copy_record(index, last.record, params);
  }

  MacroFrame sender{"", ""};  // the macro on top of the stack, for every request to read
  int depth = 0;              // macros running: 1 in a top-level run, 2 in its "CallMacro" target
  LastRequest last;
  uint64_t counts[kCommandCount + 1] = {};  // per command index, then names that are no command
};

}  // namespace panelsim

#endif
