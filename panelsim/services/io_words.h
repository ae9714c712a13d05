#ifndef PANELSIM_SERVICES_IO_WORDS_H
#define PANELSIM_SERVICES_IO_WORDS_H

// What the I/O services share about request words: integers in range, failures and waiting on a
// descriptor for at most a timeout (addresses: record_words.h).

#include <cstdint>

#include "macro_runtime/record_layout.h"
#include "panelsim/core/error_codes.h"

namespace panelsim::io_words {

// The longest wait that any socket or port request may ask for.
constexpr int kMaxTimeoutMs = 60000;

// Stores `code` into the caller's error word and gives the failure answer, -1.
inline int fail(int32_t* err, ErrorCode code) {
  *err = code;
  return -1;
}

// True when `word` lies in min..max.
inline bool in_range(MacroWord word, int64_t min, int64_t max) {
  return static_cast<int64_t>(word) >= min && static_cast<int64_t>(word) <= max;
}

// A timeout word: negative takes `fallback`, anything above `limit` is cut to `limit`.
inline int timeout_ms(MacroWord word, int fallback, int limit) {
  if (word < 0) return fallback;
  return word > limit ? limit : static_cast<int>(word);
}

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT) for at most `timeout_ms`, through
// interruptions. Returns 1 when ready (or hung up / in error: the next call will tell), 0 on
// timeout, -1 when poll itself fails.
int wait_ready(int fd, short events, int timeout_ms);

}  // namespace panelsim::io_words

#endif
