/*
 * Ties a simulator session to a scheduler. Construction picks the clock, reads the project's
 * triggers into the scheduler and gives it the device areas worth polling. From then on the
 * scheduler acts on the session through two small adapters, Runner to run a macro and DevicePoller
 * to read an area, while writes from outside enter through write(). All of them work on the one
 * Simulator, held by reference, which must outlive this object.
 */
#include "panelsim/triggers/triggered_session.h"

#include "panelsim/triggers/trigger_file.h"

namespace panelsim::triggers {

namespace {

std::unique_ptr<SessionClock> make_clock(bool virtual_time) {
  if (virtual_time) return std::make_unique<VirtualClock>();
  return std::make_unique<WallClock>();
}

}  // namespace

TriggeredSession::TriggeredSession(Simulator& simulator, bool virtual_time, SchedulerSettings settings)
    : TriggeredSession(simulator, make_clock(virtual_time), settings) {}

// clock_ is declared before trace_clock_, so its pointer is already set when the trace is given
// it; the declaration order in the class must stay so.
TriggeredSession::TriggeredSession(Simulator& simulator, std::unique_ptr<SessionClock> clock,
                                   SchedulerSettings settings)
    : simulator_(simulator), runner_(simulator), poller_(simulator), clock_(std::move(clock)),
      trace_clock_(simulator.trace(),
                   {[](const void* c) { return static_cast<const SessionClock*>(c)->now_ms(); }, clock_.get()}) {
  scheduler_ = std::make_unique<Scheduler>(simulator.registers(),
                                           read_triggers(simulator.project(), simulator.registers(), simulator.macros()),
                                           runner_, *clock_, settings);
  // The devices whose areas a trigger watches, in the order of the project file.
  std::vector<PolledDevice> polled;
  const std::vector<RegisterArea>& areas = simulator.registers().areas();
  for (const ModbusDevice& device : simulator.project().modbus_devices) {
    PolledDevice entry{device, {}};
    // The index is kept as the area's number: trigger.area is compared with it here, and
    // DevicePoller::poll() indexes areas() the same way.
    for (size_t a = 0; a < areas.size(); ++a) {
      if (!areas[a].modbus || areas[a].modbus->device != device.name) continue;
      for (const Trigger& trigger : scheduler_->triggers()) {
        if (watches_registers(trigger.kind) && trigger.area == a) {
          entry.areas.push_back(a);
          // One watching trigger is enough; going on would list the area once per trigger.
          break;
        }
      }
    }
    if (!entry.areas.empty()) polled.push_back(std::move(entry));
  }
  scheduler_->poll_devices(poller_, std::move(polled));
}

RegisterWrite TriggeredSession::write(const RegisterSet& set, const std::function<void(const RegisterWrite&)>& stored) {
  RegisterWrite written = write_registers(simulator_.registers(), simulator_.modbus_areas(), set);
  if (stored) stored(written);
  // Runs after `stored`, so the caller hears of the write before any macro it triggers. A write
  // that stored nothing serves no triggers.
  if (written.stored) scheduler_->serve_writes();
  return written;
}

int32_t TriggeredSession::DevicePoller::poll(size_t area) {
  RegisterArea& polled = simulator_.registers().areas()[area];
  return simulator_.modbus_areas().read(polled, 0, polled.bytes.size());
}

MacroRun TriggeredSession::Runner::run(const std::string& macro, int16_t arg) {
  // The session's count keeps growing, so the run's share is the difference: 3 before and 5 after
  // gives 2.
  const uint64_t failed_before = simulator_.failures().count(FailureKind::kUnexpected);
  MacroRun run;
  run.outcome = simulator_.run_to_end(macro, arg);
  const RuntimeMacro* loaded = simulator_.macros().find_by_name(macro);
  const bool sub_macro = loaded != nullptr && loaded->plugin->sub_entry != nullptr;
  // Only a main macro's non-zero result counts as failed; a sub-macro's is left as a plain value,
  // and a run that ended otherwise is told by outcome.end.
  run.failed = run.outcome.end == RunEnd::kReturned && !sub_macro && run.outcome.result != 0;
  run.failed_requests = simulator_.failures().count(FailureKind::kUnexpected) - failed_before;
  return run;
}

}  // namespace panelsim::triggers
