#ifndef PANELSIM_TRIGGERS_SCHEDULE_REPORT_H
#define PANELSIM_TRIGGERS_SCHEDULE_REPORT_H

// What the triggers did over a session, for the summary of `panelsim run --for` and a scenario
// case of steps: each macro's runs, skipped and late firings and failed runs; every run that
// failed with its time, macro and cause; why the session stopped, if it did.

#include <cstdint>
#include <ostream>
#include <string>

#include "panelsim/triggers/scheduler.h"

namespace panelsim::triggers {

void print_schedule_report(std::ostream& out, const Scheduler& scheduler);

// "1.250 s"
std::string seconds_text(int64_t ms);

}  // namespace panelsim::triggers

#endif
