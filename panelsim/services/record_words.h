#ifndef PANELSIM_SERVICES_RECORD_WORDS_H
#define PANELSIM_SERVICES_RECORD_WORDS_H

// Reading the generic argument words of a host-service record: each word is an integer or an
// address that the service's reference page gives a meaning to.

#include <cstdint>

#include "macro_runtime/record_layout.h"
#include "panelsim/core/command_table.h"
#include "panelsim/core/error_codes.h"

namespace panelsim::record_words {

// The record of `request` as `Record` (a struct of MacroWord words).
template <typename Record>
const Record& record(const Request& request) {
  return *static_cast<const Record*>(request.params);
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
