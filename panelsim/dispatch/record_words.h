#ifndef PANELSIM_DISPATCH_RECORD_WORDS_H
#define PANELSIM_DISPATCH_RECORD_WORDS_H

// Reading the generic argument words of a record: each word is an integer or an address that
// the command's reference page gives a meaning to. Every word is read through integer() or
// address(), never as a plain number: on 64-bit builds a word is wider than the panel's.

#include <cstdint>

#include "macro_runtime/record_layout.h"
#include "panelsim/dispatch/command_table.h"
#include "panelsim/errors/error_codes.h"

namespace panelsim::record_words {

// The record of `request` as `Record` (a struct of MacroWord words).
template <typename Record>
const Record& record(const Request& request) {
  return *static_cast<const Record*>(request.params);
}

// The integer that `word` carries: its low 32 bits as a signed value, as on the panel, where
// the word is 32 bits wide. _Delay(0xFFFFFFFF) is a delay of -1 on every build.
inline int32_t integer(MacroWord word) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uintptr_t>(word)));
}

// The address that `word` carries; nullptr for 0.
template <typename T>
T* address(MacroWord word) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}

// Stores `code` in the caller's error word (the library always passes one; tests may not).
inline void set_error(const Request& request, int32_t code) {
  if (request.err != nullptr) *request.err = code;
}

}  // namespace panelsim::record_words

#endif
