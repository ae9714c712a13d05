#ifndef PANELSIM_TRIGGERS_SCHEDULER_H
#define PANELSIM_TRIGGERS_SCHEDULER_H

// Serves a project's triggers on a session, as the panel serves them (docs/panelsim.md,
// "Triggers"):
// - macros run one at a time, in the order their triggers fired (triggers that fire at once, in
//   the order of the project file);
// - a macro whose trigger fires while it is queued or running is not queued again: the firing
//   is counted as skipped;
// - the registers that a run wrote are looked at after it returns, and the triggers whose
//   elements changed fire then (a bit set and cleared within one run fires nothing);
// - a periodic firing that starts after its time is counted late, by how much;
// - firings started by the writes of a run started by the writes of a run ... are a chain; one
//   longer than the settle bound stops the session, with the chain in the report;
// - a run that does not return (a crash, a time or request limit, an interrupt) stops it too;
// - a run waits in the session's time (panelsim/dispatch/run_fiber.h): while it waits, what falls
//   due happens in time order (periods fire, devices are polled, writes from outside are stored
//   and looked at, and a step's check sees the registers as they are in the middle of the run);
//   what it wrote so far is looked at when it waits, as when it returns; firings queue behind it;
// - at one instant: the outside events due (timed_events.h), then the run that wakes, then the
//   periods and the device polls due, then the runs queued; whoever advances the time (a step,
//   `run --for`) acts at an instant after all that is due then;
// - a run still waiting when the session ends is ended there and listed as cut off, not failed.
// - the areas that live on a Modbus device are read from it every poll_ms of the device (and
//   once at the start), and a change that a poll sees fires as a write would; a poll that fails
//   changes nothing and is counted, and the device is polled again only after its back-off
//   (panelsim/modbus/device_back_off.h), as the live view tries it.
// Writes from outside (the command line, a scenario step, the live view) are stored by the
// session (panelsim/session/register_write.h), then served with serve_writes(); the runs, the
// polls and the clock come through the interfaces below, so that the tests drive it with a fake
// macro and a virtual clock.

#include <cstdint>
#include <deque>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "panelsim/project/modbus_device.h"
#include "panelsim/registers/register_bank.h"
#include "panelsim/dispatch/run_fiber.h"
#include "panelsim/dispatch/run_guard.h"
#include "panelsim/triggers/session_clock.h"
#include "panelsim/triggers/timed_events.h"
#include "panelsim/triggers/trigger.h"
#include "panelsim/triggers/trigger_index.h"

namespace panelsim::triggers {

// What one run came to.
struct MacroRun {
  RunOutcome outcome;
  bool failed = false;           // a main macro returned non-zero
  uint64_t failed_requests = 0;  // requests that failed, neither injected nor allowed
};

class MacroRunner {
 public:
  virtual ~MacroRunner() = default;
  // One top-level run of `macro` (a sub-macro run by hand gets `arg`); its register writes go
  // through the areas' journals.
  virtual MacroRun run(const std::string& macro, int16_t arg) = 0;
};

// Reads an area of the bank from its device into its bytes (modbus/modbus_areas.h).
class AreaPoller {
 public:
  virtual ~AreaPoller() = default;
  // kOk, or the error code of the read; the bytes are unchanged then.
  virtual int32_t poll(size_t area) = 0;
};

// A device whose areas the triggers watch: read every poll_ms of the device.
struct PolledDevice {
  ModbusDevice device;
  std::vector<size_t> areas;  // indexes in the bank
};

// Of one macro over the session.
struct MacroStats {
  std::string macro;
  uint64_t runs = 0;
  uint64_t skipped = 0;       // firings while it was queued or running
  uint64_t late = 0;          // periodic firings that started after their time
  int64_t late_total_ms = 0;
  int64_t late_max_ms = 0;
  uint64_t failed = 0;        // runs that returned non-zero, failed requests or did not return
};

struct RunRecord {
  std::string macro;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  std::string cause;          // the trigger as the summary shows it, or "by hand"
  MacroRun run;
};

// Hears each top-level run as it starts and as it ends (a live view of the session).
class RunObserver {
 public:
  virtual void run_started(const std::string& macro, const std::string& cause, int64_t start_ms) = 0;
  virtual void run_ended(const RunRecord& record) = 0;
  // The session ended while the run waited (its outcome says kCutOff): no run that ended.
  virtual void run_cut_off(const RunRecord& record) { (void)record; }

 protected:
  ~RunObserver() = default;
};

struct SchedulerSettings {
  size_t settle_runs = 100;   // the longest chain of runs each started by the writes of the one before
};

class Scheduler {
 public:
  // `triggers` as read_triggers() gives them; `registers` must outlive the scheduler.
  Scheduler(RegisterBank& registers, std::vector<Trigger> triggers, MacroRunner& runner, SessionClock& clock,
            SchedulerSettings settings = {});
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Before start(): the devices to poll and the poller that reads them (outlives the scheduler).
  void poll_devices(AreaPoller& poller, std::vector<PolledDevice> devices);
  // Takes the watched elements' values as they are now (a device's areas read first), fires the
  // start triggers and serves them.
  void start();
  // Serves what writes from outside, at the clock's time, started: they went through the areas'
  // journals (panelsim/modbus/area_write.h). Nothing before start().
  void serve_writes();
  // Runs `macro` once by hand after what is queued and running, letting time pass while it (or
  // what runs before it) waits, then serves what its writes started.
  MacroRun run_by_hand(const std::string& macro, int16_t arg = 0);
  // Ends the session's time: a run that is still waiting is ended where it waits (cut off).
  void finish();
  // Serves the triggers until the clock reads `ms` (or the session stops).
  void advance_to(int64_t ms);
  void advance_by(int64_t ms) { advance_to(clock_.now_ms() + ms); }
  // Serves the next instant at which something is due, if it comes by `limit_ms`, else lets the
  // clock reach `limit_ms`. True when an instant was served (the caller may look and go on).
  bool advance_one(int64_t limit_ms);

  int64_t now_ms() const { return clock_.now_ms(); }
  // Polls of a device area made, and those that failed, with the code of the last failure.
  uint64_t polls() const { return polls_; }
  uint64_t failed_polls() const { return failed_polls_; }
  int32_t last_poll_failure() const { return last_poll_failure_; }
  // When the next periodic trigger, device poll or waiting run's wake is due (INT64_MAX: none).
  int64_t next_due() const;
  // The run in progress (waiting), if any: its macro, cause and start; run.outcome is empty.
  const RunRecord* running() const { return active_ ? &active_->record : nullptr; }
  // The run that was still waiting when the session ended, if any.
  const std::optional<RunRecord>& cut_off() const { return cut_off_; }
  // Before start(): outside events served with the triggers (outlive the scheduler).
  void add_events(TimedEvents& events) { events_.push_back(&events); }
  // `observer` (may be null) must outlive the scheduler or be replaced first.
  void set_run_observer(RunObserver* observer) { observer_ = observer; }
  bool stopped() const { return stopped_; }
  // Why the session stopped: empty while it runs, or for a run that did not return (its own
  // report says it); the settle bound's or an interrupt's report otherwise.
  const std::string& stop_report() const { return stop_report_; }
  bool unsettled() const { return unsettled_; }
  // How the first run that did not return ended (kReturned: none).
  RunEnd end() const { return end_; }
  const std::vector<Trigger>& triggers() const { return triggers_; }
  // One entry per macro that has a trigger or ran, in the order of the project file.
  const std::vector<MacroStats>& stats() const { return stats_; }
  const MacroStats* stats_of(const std::string& macro) const;
  uint64_t run_count() const { return run_count_; }
  // The last runs, oldest first, at most kRecentRuns: a session may run for days.
  static constexpr size_t kRecentRuns = 64;
  const std::deque<RunRecord>& recent_runs() const { return recent_; }
  // The runs that failed (returned non-zero, failed requests, did not return), the first
  // kFailedRunsKept of them, and how many failed in all.
  static constexpr size_t kFailedRunsKept = 1000;
  const std::vector<RunRecord>& failed_runs() const { return failed_; }
  uint64_t failed_run_count() const { return failed_count_; }
  // Runs of a main macro that returned non-zero.
  uint64_t non_zero_results() const { return non_zero_results_; }
  // The result of the last run that returned (0 before).
  int last_result() const { return last_result_; }

 private:
  static constexpr size_t kByHandTrigger = SIZE_MAX;  // Firing::trigger of a run by hand
  struct Firing {
    size_t trigger = 0;
    int64_t at_ms = 0;
    size_t generation = 0;           // 0: from outside or a timer; n + 1: from the writes of a run of n
    std::vector<std::string> trail;  // the last macros of its chain, for the settle report
    size_t slot = 0;                 // the macro's (of stats_ and pending_)
    int16_t arg = 0;                 // by hand: of a sub-macro
  };
  // The run on the run's own stack: started, and waiting until wake_ms.
  struct ActiveRun {
    ActiveRun();  // declared, so that std::optional sees it inside this class already
    Firing firing;
    RunRecord record;          // macro, cause, start; the run's result once it returned
    int64_t wake_ms = 0;
    int64_t waited_ms = 0;     // of session time it waited through
    std::exception_ptr error;  // thrown inside the run, thrown again outside it
  };

  size_t slot_of(const std::string& macro);  // of stats_ and pending_, made on first use
  void fire(size_t trigger, int64_t at_ms, size_t generation, const std::vector<std::string>& trail);
  void fire_timers_before(int64_t ms);
  void poll_due_before(int64_t ms);
  // Reads the device's areas until one fails; whether all were read.
  bool poll_device(size_t device);
  // When the device is polled next after a poll due at `due_ms` that succeeded or failed.
  int64_t next_poll(size_t device, int64_t due_ms, bool answered);
  void evaluate_writes(size_t generation, const std::vector<std::string>& trail);
  bool changed(size_t trigger);
  void begin_run(const Firing& firing);
  static void run_body(void* scheduler);
  // After the run's stack handed control back: it waits, or it returned.
  void after_switch(bool returned);
  void finish_run();
  void end_waiting_run();
  void leave_waiting_run(void (*ask_to_leave)());
  // What a run wrote (so far), its firings being the next link of its chain.
  void evaluate_writes_of(const ActiveRun& run);
  bool step_time(int64_t limit_ms);
  void serve_now();
  void stop(const std::string& report);

  RegisterBank& registers_;
  std::vector<Trigger> triggers_;
  MacroRunner& runner_;
  SessionClock& clock_;
  SchedulerSettings settings_;
  RunObserver* observer_ = nullptr;
  std::vector<TimedEvents*> events_;
  RunFiber fiber_;
  std::optional<ActiveRun> active_;
  std::optional<RunRecord> cut_off_;
  bool cutting_off_ = false;
  uint64_t by_hand_done_ = 0;  // runs by hand that ended
  MacroRun last_by_hand_;
  TriggerIndex index_;
  std::vector<std::vector<WrittenBytes>> written_;  // per area, since the last evaluation
  std::set<std::pair<int64_t, size_t>> timers_;     // (next time due, trigger) of each kEvery
  std::vector<uint8_t> level_;                      // per trigger: the bit as last seen
  std::vector<std::vector<uint8_t>> seen_bytes_;    // per trigger: kChange only
  std::vector<size_t> found_;
  AreaPoller* poller_ = nullptr;
  std::vector<PolledDevice> polled_;
  std::set<std::pair<int64_t, size_t>> poll_times_;  // (next time due, device) of each polled device
  std::vector<uint32_t> poll_failures_;               // per polled device: polls failed in a row
  uint64_t polls_ = 0;
  uint64_t failed_polls_ = 0;
  int32_t last_poll_failure_ = 0;
  std::deque<Firing> queue_;
  std::vector<MacroStats> stats_;
  std::vector<char> pending_;                       // per slot: queued or running
  std::vector<size_t> slot_;                        // per trigger
  std::deque<RunRecord> recent_;
  std::vector<RunRecord> failed_;
  uint64_t run_count_ = 0;
  uint64_t failed_count_ = 0;
  uint64_t non_zero_results_ = 0;
  int last_result_ = 0;
  bool started_ = false;
  bool stopped_ = false;
  bool unsettled_ = false;
  RunEnd end_ = RunEnd::kReturned;
  std::string stop_report_;
};

}  // namespace panelsim::triggers

#endif
