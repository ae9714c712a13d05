#ifndef PANELSIM_SERVICES_DELAY_H
#define PANELSIM_SERVICES_DELAY_H

// "Delay": word 1 is the delay in milliseconds. A run that the session serves over time waits
// that long in the session's time (panelsim/dispatch/run_fiber.h), while what falls due happens;
// a run on its own sleeps, or, with --virtual-time, advances the clock and returns at once, so
// that tests and batch runs do not wait. Answers 0; a negative delay answers -1 with
// kDelayBadValue and does not wait.

#include <cstdint>

#include "panelsim/dispatch/service.h"

namespace panelsim {

class DelayService : public Service {
 public:
  explicit DelayService(const ServiceContext& context);

  void register_commands(CommandTable& table) override;
  void on_shutdown(std::ostream& report) override;

  // Milliseconds of every delay served so far, slept or virtual; held at INT64_MAX.
  int64_t elapsed_ms() const { return elapsed_ms_; }

 private:
  int delay(const Request& request);

  const ServiceContext& context_;
  int64_t elapsed_ms_ = 0;
  uint64_t requests_ = 0;
};

}  // namespace panelsim

#endif
