#ifndef PANELSIM_TRIGGERS_TIMED_EVENTS_H
#define PANELSIM_TRIGGERS_TIMED_EVENTS_H

// What acts on a session from outside at times of its own (a partner that changes what it holds
// at a given time, or some time after a write it received), served by the scheduler in time order
// with its waking runs, periods and polls (scheduler.h says the order at one instant).

#include <cstdint>

namespace panelsim::triggers {

class TimedEvents {
 public:
  // When the next event is due, in session milliseconds (INT64_MAX: none).
  virtual int64_t next_due() const = 0;
  // Carries out the events due at or before `now_ms`.
  virtual void serve_due(int64_t now_ms) = 0;
  // A run has just waited or returned at `now_ms`: what it did (a write a partner received) may
  // set events to come.
  virtual void after_run(int64_t now_ms) = 0;

 protected:
  ~TimedEvents() = default;
};

}  // namespace panelsim::triggers

#endif
