#include "panelsim/triggers/scheduler.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "panelsim/modbus/device_back_off.h"
#include "panelsim/registers/register_values.h"
#include "panelsim/dispatch/run_stop.h"
#include "panelsim/session/run_marks.h"
#include "panelsim/triggers/schedule_report.h"

namespace panelsim::triggers {
namespace {

// A settle report names at most this many macros before the one that broke the bound; older names
// drop off the front of the trail.
constexpr size_t kTrailShown = 6;

// Converts element ranges to half-open byte ranges, the unit in which writes are logged: first 10,
// count 2 and 2-byte elements give bytes 20 to 24. The trigger's position goes along, so a hit in
// the index leads back to triggers_.
std::vector<WatchedBytes> watched_bytes(const RegisterBank& registers, const std::vector<Trigger>& triggers) {
  std::vector<WatchedBytes> watched;
  for (size_t i = 0; i < triggers.size(); ++i) {
    const Trigger& t = triggers[i];
    if (!watches_registers(t.kind)) continue;
    const size_t size = registers.areas()[t.area].element_size;
    watched.push_back({t.area, size_t{t.first} * size, (size_t{t.first} + t.count) * size, i});
  }
  return watched;
}

}  // namespace

Scheduler::ActiveRun::ActiveRun() = default;

// The index is built from the member triggers_, because the parameter has been moved from by then;
// this relies on triggers_ being declared before index_.
Scheduler::Scheduler(RegisterBank& registers, std::vector<Trigger> triggers, MacroRunner& runner,
                     SessionClock& clock, SchedulerSettings settings)
    : registers_(registers),
      triggers_(std::move(triggers)),
      runner_(runner),
      clock_(clock),
      settings_(settings),
      index_(watched_bytes(registers, triggers_)),
      written_(registers.areas().size()),
      level_(triggers_.size(), 0),
      seen_bytes_(triggers_.size()) {
  for (const Trigger& t : triggers_) slot_.push_back(slot_of(t.macro));
  // The journals keep pointers to the elements of written_, so that vector must not be resized
  // after this.
  for (size_t a = 0; a < registers_.areas().size(); ++a) registers_.areas()[a].journal.log_writes_to(&written_[a]);
}

Scheduler::~Scheduler() {
  try {
    finish();
  } catch (...) {  // the run's error has nobody left to hear it
  }
  for (RegisterArea& area : registers_.areas()) area.journal.log_writes_to(nullptr);
}

// stats_ and pending_ grow together, so one slot number serves both. A new macro may move their
// storage: hold the slot, not a reference, across a call that can add one.
size_t Scheduler::slot_of(const std::string& macro) {
  for (size_t i = 0; i < stats_.size(); ++i) {
    if (stats_[i].macro == macro) return i;
  }
  stats_.push_back(MacroStats{macro});
  pending_.push_back(0);
  return stats_.size() - 1;
}

const MacroStats* Scheduler::stats_of(const std::string& macro) const {
  for (const MacroStats& s : stats_) {
    if (s.macro == macro) return &s;
  }
  return nullptr;
}

void Scheduler::poll_devices(AreaPoller& poller, std::vector<PolledDevice> devices) {
  poller_ = &poller;
  polled_ = std::move(devices);
  poll_failures_.assign(polled_.size(), 0);
}

bool Scheduler::poll_device(size_t device) {
  for (const size_t area : polled_[device].areas) {
    ++polls_;
    const int32_t code = poller_->poll(area);
    if (code != 0) {
      ++failed_polls_;
      last_poll_failure_ = code;
      return false;  // the device's other areas would fail the same way, each after its wait
    }
    // Looked at as a write of the whole area: the triggers compare with what they saw last.
    written_[area].push_back(WrittenBytes{0, registers_.areas()[area].bytes.size()});
  }
  return true;
}

int64_t Scheduler::next_poll(size_t device, int64_t due_ms, bool answered) {
  const ModbusDevice& polled = polled_[device].device;
  // Counted from the poll's end: a device that keeps failing is tried less and less often.
  const int64_t now = clock_.now_ms();
  if (!answered) return now + device_back_off(polled, ++poll_failures_[device]).count();
  poll_failures_[device] = 0;
  // Polls that a run kept from their time are not made up for: the next is the next period.
  const int64_t period = polled.poll_ms;
  int64_t next = due_ms + period;
  if (next <= now) next = now - (now - due_ms) % period + period;
  return next;
}

void Scheduler::poll_due_before(int64_t ms) {
  bool polled = false;
  while (!stopped_ && !poll_times_.empty() && poll_times_.begin()->first < ms) {
    const auto [due, device] = *poll_times_.begin();
    poll_times_.erase(poll_times_.begin());
    const bool answered = poll_device(device);
    polled = true;
    poll_times_.insert({next_poll(device, due, answered), device});
  }
  if (polled) evaluate_writes(0, {});
}

void Scheduler::start() {
  if (started_) return;
  started_ = true;
  const int64_t now = clock_.now_ms();
  for (size_t d = 0; d < polled_.size(); ++d) {
    const bool answered = poll_device(d);
    poll_times_.insert({next_poll(d, now, answered), d});
  }
  for (size_t i = 0; i < triggers_.size(); ++i) {
    changed(i);  // takes the value as it is now
    if (triggers_[i].kind == TriggerKind::kEvery) timers_.insert({now + triggers_[i].period_ms, i});
  }
  for (auto& log : written_) log.clear();  // what was written before the start is the start
  for (size_t i = 0; i < triggers_.size(); ++i) {
    if (triggers_[i].kind == TriggerKind::kStart) fire(i, now, 0, {});
  }
  serve_now();
}

void Scheduler::serve_writes() {
  if (!started_) return;
  evaluate_writes(0, {});
  serve_now();
}

MacroRun Scheduler::run_by_hand(const std::string& macro, int16_t arg) {
  serve_now();
  if (stopped_) return {};
  Firing by_hand;
  by_hand.trigger = kByHandTrigger;
  by_hand.at_ms = clock_.now_ms();
  by_hand.slot = slot_of(macro);
  by_hand.arg = arg;
  const uint64_t done = by_hand_done_ + 1 + static_cast<uint64_t>(std::count_if(
      queue_.begin(), queue_.end(), [](const Firing& f) { return f.trigger == kByHandTrigger; }));
  queue_.push_back(std::move(by_hand));
  // Time passes while it, or what runs before it, waits.
  while (!stopped_ && by_hand_done_ < done) {
    serve_now();
    if (stopped_ || by_hand_done_ >= done) break;
    if (!step_time(INT64_MAX)) break;
  }
  end_waiting_run();
  if (by_hand_done_ < done) return {};
  serve_now();
  return last_by_hand_;
}

void Scheduler::advance_to(int64_t ms) {
  serve_now();
  while (!stopped_ && step_time(ms)) {
  }
  end_waiting_run();
}

bool Scheduler::advance_one(int64_t limit_ms) {
  serve_now();
  const bool served = !stopped_ && step_time(limit_ms);
  end_waiting_run();
  return served;
}

bool Scheduler::step_time(int64_t limit_ms) {
  const int64_t due = next_due();
  const bool comes = due <= limit_ms;
  const int64_t until = comes ? due : limit_ms;
  if (until != INT64_MAX && !clock_.wait_until(until)) {
    stop("interrupted while waiting for the triggers");
    return false;
  }
  if (!comes) return false;
  serve_now();
  return !stopped_;
}

void Scheduler::finish() {
  // The run leaves at the request it waits in, as a stop inside a run does.
  struct CuttingOff {
    bool& flag;
    ~CuttingOff() { flag = false; }
  } cutting{cutting_off_ = true};
  leave_waiting_run(request_run_cut_off);
}

void Scheduler::end_waiting_run() {
  // A session that stops (an interrupt, the settle bound) ends the run that waits.
  if (stopped_) leave_waiting_run(request_run_stop);
}

void Scheduler::leave_waiting_run(void (*ask_to_leave)()) {
  // It leaves at the request it waits in, as a stop inside a run does.
  while (active_) {
    ask_to_leave();
    after_switch(fiber_.resume());
  }
}

int64_t Scheduler::next_due() const {
  const int64_t timer = timers_.empty() ? INT64_MAX : timers_.begin()->first;
  const int64_t poll = poll_times_.empty() ? INT64_MAX : poll_times_.begin()->first;
  int64_t due = active_ ? active_->wake_ms : INT64_MAX;
  for (const TimedEvents* events : events_) due = std::min(due, events->next_due());
  return std::min({timer, poll, due});
}

void Scheduler::serve_now() {
  if (!started_) return;
  while (!stopped_) {
    // At one instant: the outside events, a run that wakes (as one that returned then would
    // have), the periods and polls due, the runs queued.
    bool served = false;
    for (TimedEvents* events : events_) {
      if (events->next_due() > clock_.now_ms()) continue;
      events->serve_due(clock_.now_ms());
      served = true;
    }
    if (served) evaluate_writes(0, {});  // what they wrote to the registers, as a write from outside
    if (active_ && active_->wake_ms <= clock_.now_ms()) {
      after_switch(fiber_.resume());
      continue;
    }
    fire_timers_before(clock_.now_ms() + 1);
    poll_due_before(clock_.now_ms() + 1);
    if (active_ || queue_.empty()) return;  // one run at a time: the rest waits
    const Firing firing = std::move(queue_.front());
    queue_.pop_front();
    begin_run(firing);
  }
}

void Scheduler::fire_timers_before(int64_t ms) {
  // In the order they came due; at the same time, in the order of the file.
  while (!stopped_ && !timers_.empty() && timers_.begin()->first < ms) {
    const auto [due, next] = *timers_.begin();
    timers_.erase(timers_.begin());
    const int64_t period = triggers_[next].period_ms;
    if (pending_[slot_[next]]) {
      // Every firing that falls while the macro is queued or running is skipped, at once.
      const int64_t missed = (ms - 1 - due) / period + 1;
      stats_[slot_[next]].skipped += static_cast<uint64_t>(missed);
      timers_.insert({due + missed * period, next});
    } else {
      // fire() marks the macro as pending, so if more of its periods have passed, the next round
      // of the loop counts them as skipped.
      fire(next, due, 0, {});
      timers_.insert({due + period, next});
    }
  }
}

void Scheduler::fire(size_t trigger, int64_t at_ms, size_t generation, const std::vector<std::string>& trail) {
  if (stopped_) return;
  const size_t slot = slot_[trigger];
  if (pending_[slot]) {
    ++stats_[slot].skipped;
    return;
  }
  if (generation > settings_.settle_runs) {
    std::string chain;
    for (const std::string& name : trail) chain += name + " > ";
    unsettled_ = true;
    return stop("the triggers did not settle: " + std::to_string(generation) +
                " runs in a row each started by the writes of the run before, at " + seconds_text(at_ms) +
                " (the bound is " + std::to_string(settings_.settle_runs) + ")\n  the last of the chain: ... " +
                chain + triggers_[trigger].macro + " (" + triggers_[trigger].text + ", " + triggers_[trigger].place + ")");
  }
  pending_[slot] = 1;
  queue_.push_back(Firing{trigger, at_ms, generation, trail, slot, 0});
}

void Scheduler::begin_run(const Firing& firing) {
  const bool by_hand = firing.trigger == kByHandTrigger;
  const size_t slot = firing.slot;
  MacroStats& stats = stats_[slot];
  const int64_t start = clock_.now_ms();
  if (!by_hand && triggers_[firing.trigger].kind == TriggerKind::kEvery && start > firing.at_ms) {
    const int64_t late = start - firing.at_ms;
    ++stats.late;
    stats.late_total_ms += late;
    stats.late_max_ms = std::max(stats.late_max_ms, late);
  }
  pending_[slot] = 1;
  active_.emplace();
  active_->firing = firing;
  active_->record.macro = stats.macro;
  active_->record.cause = by_hand ? kByHand : triggers_[firing.trigger].text;
  active_->record.start_ms = start;
  if (observer_ != nullptr) observer_->run_started(active_->record.macro, active_->record.cause, start);
  after_switch(fiber_.start(&Scheduler::run_body, this));
}

void Scheduler::run_body(void* scheduler) {
  auto* self = static_cast<Scheduler*>(scheduler);
  ActiveRun& active = *self->active_;
  try {
    active.record.run = self->runner_.run(active.record.macro, active.firing.arg);
  } catch (...) {
    // Nothing unwinds off the run's stack: the error is thrown again outside it.
    active.error = std::current_exception();
  }
}

void Scheduler::after_switch(bool returned) {
  for (TimedEvents* events : events_) events->after_run(clock_.now_ms());
  if (returned) return finish_run();
  ActiveRun& active = *active_;
  active.wake_ms = clock_.now_ms() + fiber_.wait_ms();
  // Counted as it starts: a wait that the session ends is not made up for after the run either.
  if (!clock_.skips_waits()) active.waited_ms += fiber_.wait_ms();
  // What the run wrote so far is seen while it waits, as the world sees it on the panel.
  evaluate_writes_of(active);
  if (clock_.skips_waits()) {
    // A clock that skips a run's waits (a served session in virtual time): nothing happens
    // meanwhile, and the run's skipped time moves the clock when it returns.
    while (!fiber_.resume()) {
    }
    finish_run();
  }
}

void Scheduler::finish_run() {
  ActiveRun active = std::move(*active_);
  active_.reset();
  const size_t slot = active.firing.slot;
  if (active.error) {
    pending_[slot] = 0;
    std::rethrow_exception(active.error);
  }
  MacroRun& run = active.record.run;
  // Only what it skipped without waiting through it moves the clock now.
  const double waited_s = static_cast<double>(active.waited_ms) / 1000.0;
  clock_.account_run(run.outcome.elapsed_s, std::max(0.0, run.outcome.skipped_s - waited_s));
  const int64_t end = clock_.now_ms();
  active.record.end_ms = end;
  if (cutting_off_) {
    // Not a run that failed: the session ended while it waited.
    pending_[slot] = 0;
    cut_off_ = active.record;
    if (observer_ != nullptr) observer_->run_cut_off(active.record);
    return;
  }
  const bool by_hand = active.firing.trigger == kByHandTrigger;
  ++stats_[slot].runs;
  const bool returned = run.outcome.end == RunEnd::kReturned;
  ++run_count_;
  if (returned) last_result_ = run.outcome.result;
  if (run.failed) ++non_zero_results_;
  if (run.failed || run.failed_requests > 0 || !returned) {
    ++stats_[slot].failed;
    if (failed_count_++ < kFailedRunsKept) failed_.push_back(active.record);
  }
  if (observer_ != nullptr) observer_->run_ended(active.record);
  if (by_hand) {
    ++by_hand_done_;
    last_by_hand_ = run;
  }
  if (recent_.size() == kRecentRuns) recent_.pop_front();
  recent_.push_back(active.record);
  if (!returned) {
    end_ = run.outcome.end;
    pending_[slot] = 0;
    stop("");
    return;
  }
  // The periods that fell while it ran; its own are skipped.
  fire_timers_before(end);
  pending_[slot] = 0;
  evaluate_writes_of(active);
}

void Scheduler::evaluate_writes_of(const ActiveRun& run) {
  // Its firings are the next link of its chain.
  std::vector<std::string> trail = run.firing.trail;
  trail.push_back(run.record.macro);
  if (trail.size() > kTrailShown) trail.erase(trail.begin());
  evaluate_writes(run.firing.generation + 1, trail);
}

// Looks at the values as they are now, not at each write, so several writes to one element give at
// most one firing per trigger.
void Scheduler::evaluate_writes(size_t generation, const std::vector<std::string>& trail) {
  found_.clear();
  for (size_t a = 0; a < written_.size(); ++a) {
    for (const WrittenBytes& w : written_[a]) index_.find(a, w.offset, w.offset + w.length, found_);
    written_[a].clear();
  }
  // Sorting gives the order of triggers_, and removing duplicates keeps a trigger hit by two
  // writes from being looked at twice.
  std::sort(found_.begin(), found_.end());
  found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
  const int64_t now = clock_.now_ms();
  for (const size_t trigger : found_) {
    // changed() has already recorded the new value when fire() skips a pending macro, so that
    // change does not fire again later.
    if (changed(trigger)) fire(trigger, now, generation, trail);
  }
}

// Compares the watched elements with what was last seen and records the new state in the same
// call, so asking twice gives false the second time.
bool Scheduler::changed(size_t trigger) {
  const Trigger& t = triggers_[trigger];
  if (!watches_registers(t.kind)) return false;
  const RegisterArea& area = registers_.areas()[t.area];
  const uint8_t* at = area.bytes.data() + size_t{t.first} * area.element_size;
  if (t.kind == TriggerKind::kChange) {
    std::vector<uint8_t>& seen = seen_bytes_[trigger];
    const size_t length = size_t{t.count} * area.element_size;
    if (seen.size() == length && std::memcmp(seen.data(), at, length) == 0) return false;
    // Nothing was seen before: the bytes are recorded as the starting value and do not count as a
    // change.
    const bool first_look = seen.empty();
    seen.assign(at, at + length);
    return !first_look;
  }
  const uint32_t value = decode_register_element(area, at);
  // A negative bit watches the whole element, which is 1 for any non-zero value. With bit 3, the
  // value 0x08 gives 1 and 0x07 gives 0.
  const uint8_t level = t.bit < 0 ? value != 0 : (value >> t.bit) & 1u;
  const uint8_t before = level_[trigger];
  level_[trigger] = level;
  switch (t.kind) {
    case TriggerKind::kRising: return before == 0 && level == 1;
    case TriggerKind::kFalling: return before == 1 && level == 0;
    case TriggerKind::kEdge: return before != level;
    default: return false;
  }
}

void Scheduler::stop(const std::string& report) {
  if (!stopped_ || stop_report_.empty()) stop_report_ = report;
  stopped_ = true;
  queue_.clear();
}

}  // namespace panelsim::triggers
