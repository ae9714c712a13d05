#ifndef PANELSIM_SERVICES_IO_WORDS_H
#define PANELSIM_SERVICES_IO_WORDS_H

// What the I/O services share about request words: integers in range, failures and waiting on a
// descriptor for at most a timeout (reading the words: panelsim/dispatch/record_words.h).

#include <chrono>
#include <cstdint>

#include "panelsim/errors/error_codes.h"
#include "panelsim/dispatch/request_ledger.h"

namespace panelsim::io_words {

// The longest wait that any socket or port request may ask for.
constexpr int kMaxTimeoutMs = 60000;

// Stores `code` into the caller's error word and answers kRequestFailed: the dispatcher answers the
// command's failure answer.
inline int fail(int32_t* err, ErrorCode code) {
  *err = code;
  return kRequestFailed;
}

// True when `value` lies in min..max.
inline bool in_range(int32_t value, int32_t min, int32_t max) {
  return value >= min && value <= max;
}

// A timeout: negative takes `fallback`, anything above `limit` is cut to `limit`.
inline int timeout_ms(int32_t value, int fallback, int limit) {
  if (value < 0) return fallback;
  return value > limit ? limit : value;
}

// Milliseconds from now until `deadline`; 0 once it has passed.
int milliseconds_left(std::chrono::steady_clock::time_point deadline);

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT) for at most `timeout_ms`, through
// interruptions. Returns 1 when ready (or hung up / in error: the next call will tell), 0 on
// timeout (or a stop of the run), -1 when poll itself fails. Inside a run that the session serves
// in time (panelsim/dispatch/run_fiber.h) it waits in slices of 10 ms of real time, and the session
// serves what fell due in between: on the wall clock a write from the page or --at lands while the
// macro waits for an answer.
int wait_ready(int fd, short events, int timeout_ms);

}  // namespace panelsim::io_words

#endif
