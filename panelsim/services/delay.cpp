#include "panelsim/services/delay.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <ostream>

#include "panelsim/dispatch/record_words.h"
#include "panelsim/services/io_words.h"
#include "panelsim/services/virtual_clock.h"
#include "macro_runtime/commands.h"
#include "panelsim/dispatch/run_fiber.h"
#include "panelsim/dispatch/run_stop.h"
#include "panelsim/dispatch/trace.h"
#include "macro_runtime/service_records.h"

namespace panelsim {

namespace {

// A run that must stop (its time is up, SIGINT) cuts the sleep short.
void sleep_ms(int64_t ms) {
  // 2500 ms becomes 2 s and 500000000 ns, as nanosleep refuses a nanosecond part of a full second
  // or more.
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the unslept rest back into left, so after a signal that does not stop the run
  // the sleep resumes with the remainder.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR && !run_stop_requested()) {
  }
}

}  // namespace

DelayService::DelayService(const ServiceContext& context) : context_(context) {}

void DelayService::register_commands(CommandTable& table) {
  table.add<kDelay, &DelayService::delay>(this);
}

void DelayService::on_shutdown(std::ostream& report) {
  if (requests_ == 0) return;
  report << "delay: " << requests_ << (requests_ == 1 ? " request, " : " requests, ") << elapsed_ms_
         << " ms in all"
         << (context_.virtual_time ? " (virtual time, nothing slept)" : "") << "\n";
}

int DelayService::delay(const Request& request) {
  const int32_t ms = record_words::integer(static_cast<const DelayParam*>(request.params)->arg[0]);
  if (ms < 0) return io_words::fail(request.err, kDelayBadValue);
  ++requests_;
  // The clock saturates: no run of requests may wrap it into the past.
  elapsed_ms_ = ms > INT64_MAX - elapsed_ms_ ? INT64_MAX : elapsed_ms_ + ms;
  // A run that the session serves in time waits there, while what falls due happens; one that
  // nothing serves time around (a single run) skips the delay or sleeps it. On virtual time a
  // delay that outlasts the run's limit is taken whole and the run stopped at its end, the same
  // on every machine; on the wall clock the wait ends at the limit, where the limit's timer stops
  // the run.
  if (context_.virtual_time) {
    run_clock_skip(ms);
    virtual_clock::advance(ms);
  }
  const int64_t waits = context_.virtual_time ? ms : std::min<int64_t>(ms, run_time_left_ms());
  if (!RunFiber::wait(waits) && !context_.virtual_time) sleep_ms(ms);
  context_.trace.annotate_json("clock_ms", std::to_string(elapsed_ms_));
  return 0;
}

}  // namespace panelsim
