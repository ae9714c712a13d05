// Runs that wait in the session's time: what falls due while a run waits happens first, in time
// order; a step's time ends exactly there, run in progress or not; a run still waiting at the
// end is cut off. The macros are fakes that wait as "Delay" does (RunFiber::wait).

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "panelsim/dispatch/run_fiber.h"
#include "panelsim/dispatch/run_stop.h"
#include "panelsim/registers/register_set.h"
#include "panelsim/registers/register_values.h"
#include "panelsim/session/register_write.h"
#include "panelsim/services/io_words.h"
#include "panelsim/triggers/scheduler.h"

namespace panelsim::triggers {
namespace {

// One area "W" of 16 two-byte elements.
RegisterBank make_bank() {
  RegisterBank bank;
  RegisterArea area;
  area.name = "W";
  area.element_size = 2;
  area.element_count = 16;
  area.bytes.assign(32, 0);
  bank.areas().push_back(std::move(area));
  return bank;
}

class Fake : public MacroRunner {
 public:
  explicit Fake(RegisterBank& bank) : bank_(bank) {}
  // What each macro does; it waits with wait() and reads and writes with get() and set().
  std::map<std::string, std::function<int()>> macros;
  std::vector<std::string> log;  // "<macro> at <ms>" as each run starts and "... woke at <ms>"
  const SessionClock* clock = nullptr;

  MacroRun run(const std::string& macro, int16_t) override {
    log.push_back(macro + " at " + std::to_string(clock->now_ms()));
    MacroRun run;
    stopped_ = false;
    run.outcome.result = macros.at(macro)();
    if (stopped_) run.outcome.end = RunEnd::kInterrupted;
    clear_run_stop();
    return run;
  }

  // As "Delay": false once the session has ended the run (it leaves at its request).
  bool wait(int64_t ms) {
    if (!RunFiber::wait(ms)) throw std::logic_error("the run is not on its own stack");
    stopped_ = run_stop_requested();
    return !stopped_;
  }
  uint32_t get(uint32_t index) { return load_register_element(bank_.areas()[0], index); }
  void set(uint32_t index, int64_t value) {
    RegisterArea& area = bank_.areas()[0];
    area.journal.before_write(area.bytes, size_t{index} * 2, 2);
    RegisterValue v;
    v.integer = value;
    ASSERT_EQ(store_register_value(area, index, v), "");
  }

 private:
  RegisterBank& bank_;
  bool stopped_ = false;
};

Trigger every(const std::string& macro, int64_t period_ms) {
  Trigger t;
  t.macro = macro;
  t.kind = TriggerKind::kEvery;
  t.period_ms = period_ms;
  t.text = "every " + std::to_string(period_ms) + " ms";
  return t;
}

Trigger on_rise(const std::string& macro, uint32_t element) {
  Trigger t;
  t.macro = macro;
  t.kind = TriggerKind::kRising;
  t.area = 0;
  t.first = element;
  t.bit = -1;
  t.text = "on W" + std::to_string(element);
  return t;
}

void write(Scheduler& scheduler, RegisterBank& bank, uint32_t index, int64_t value) {
  RegisterSet set;
  set.area = "W";
  set.index = index;
  RegisterValue v;
  v.integer = value;
  set.values.push_back(v);
  ModbusAreas no_devices({});
  ASSERT_EQ(write_registers(bank, no_devices, set).problem, "");
  scheduler.serve_writes();
}

uint64_t runs_of(const Scheduler& s, const std::string& macro) {
  const MacroStats* stats = s.stats_of(macro);
  return stats == nullptr ? 0 : stats->runs;
}

struct Session {
  RegisterBank bank = make_bank();
  Fake fake{bank};
  VirtualClock clock;
  std::unique_ptr<Scheduler> scheduler;
  explicit Session(std::vector<Trigger> triggers) {
    fake.clock = &clock;
    scheduler = std::make_unique<Scheduler>(bank, std::move(triggers), fake, clock);
  }
};

// A macro that runs every second and waits 1.5 s inside each run: a step's time ends at its time,
// and only the runs that ended by then are counted.
TEST(WaitingRun, AStepEndsAtItsTimeAndCountsTheRunsThatEndedBy) {
  struct Row {
    std::vector<int64_t> steps;
    int64_t end_ms;
    uint64_t runs;
  };
  for (const Row& row : {Row{{9100}, 9100, 4}, Row{{10000, 600}, 10600, 5}, Row{{2499}, 2499, 0},
                         Row{{2500}, 2500, 1}}) {
    Session s({every("poll", 1000)});
    s.fake.macros["poll"] = [&] { return s.fake.wait(1500) ? 0 : 1; };
    s.scheduler->start();
    for (const int64_t ms : row.steps) s.scheduler->advance_by(ms);
    EXPECT_EQ(s.scheduler->now_ms(), row.end_ms);
    EXPECT_EQ(runs_of(*s.scheduler, "poll"), row.runs) << "at " << row.end_ms;
    const bool running_at_end = row.end_ms >= 1000 && (row.end_ms - 1000) % 2000 < 1500;
    EXPECT_EQ(s.scheduler->running() != nullptr, running_at_end) << "at " << row.end_ms;
    // The periods that fell while it waited were skipped, not queued.
    EXPECT_EQ(s.fake.log.size(), row.runs + (running_at_end ? 1u : 0u));
  }
}

// The handshake: raise the request, poll the acknowledgement every 100 ms for up to 2 s, write the
// result. A write from outside lands while the macro waits.
int handshake(Fake& fake) {
  fake.set(0, 1);  // the request
  for (int waited = 0; waited < 2000; waited += 100) {
    if (!fake.wait(100)) return 9;
    if (fake.get(1) == 1) {
      fake.set(2, 1);  // acknowledged
      return 0;
    }
  }
  fake.set(2, 2);  // never acknowledged
  return 0;
}

TEST(WaitingRun, AWriteFromOutsideLandsWhileTheMacroWaits) {
  Session s({on_rise("handshake", 3)});
  s.fake.macros["handshake"] = [&] { return handshake(s.fake); };
  s.scheduler->start();
  write(*s.scheduler, s.bank, 3, 1);  // start it at 0 ms
  s.scheduler->advance_by(350);
  // In the middle of the run: the request is up, no result yet.
  EXPECT_EQ(s.fake.get(0), 1u);
  EXPECT_EQ(s.fake.get(2), 0u);
  ASSERT_NE(s.scheduler->running(), nullptr);
  EXPECT_EQ(s.scheduler->running()->macro, "handshake");
  write(*s.scheduler, s.bank, 1, 1);  // the acknowledgement at 350 ms
  s.scheduler->advance_by(49);
  EXPECT_EQ(s.fake.get(2), 0u) << "seen before the poll at 400 ms";
  s.scheduler->advance_by(1);
  EXPECT_EQ(s.fake.get(2), 1u) << "the poll at 400 ms sees the acknowledgement";
  EXPECT_EQ(s.scheduler->running(), nullptr);
  ASSERT_EQ(s.scheduler->recent_runs().size(), 1u);
  EXPECT_EQ(s.scheduler->recent_runs().back().start_ms, 0);
  EXPECT_EQ(s.scheduler->recent_runs().back().end_ms, 400);
}

TEST(WaitingRun, AHandshakeNeverAcknowledgedGivesUpAfterItsTime) {
  Session s({on_rise("handshake", 3)});
  s.fake.macros["handshake"] = [&] { return handshake(s.fake); };
  s.scheduler->start();
  write(*s.scheduler, s.bank, 3, 1);
  s.scheduler->advance_by(1999);
  EXPECT_EQ(s.fake.get(2), 0u);
  s.scheduler->advance_by(1);
  EXPECT_EQ(s.fake.get(2), 2u);
}

// At one instant: the run that wakes goes on first, then the periods due then (its own skipped),
// then the runs queued.
TEST(WaitingRun, AtOneInstantTheWakingRunGoesOnBeforeThePeriodsDueThen) {
  Session s({every("slow", 1000), every("other", 500)});
  s.fake.macros["slow"] = [&] { return s.fake.wait(1000) ? 0 : 1; };  // 1000 to 2000
  s.fake.macros["other"] = [&] {
    s.fake.set(5, s.fake.get(5) + 1);
    return 0;
  };
  s.scheduler->start();
  s.scheduler->advance_by(2000);
  const std::vector<std::string> expected = {"other at 500", "slow at 1000", "other at 2000", "slow at 2000"};
  EXPECT_EQ(s.fake.log, expected) << "'other' at 1000 and 1500 was late: it queued behind the waiting run";
  const MacroStats* other = s.scheduler->stats_of("other");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->skipped, 2u) << "its firings at 1500 and 2000 fell while it was queued";
  EXPECT_EQ(other->late, 1u);
  EXPECT_EQ(other->late_max_ms, 1000);
}

TEST(WaitingRun, ARunStillWaitingAtTheEndIsCutOffNotFailed) {
  Session s({every("poll", 1000)});
  s.fake.macros["poll"] = [&] { return s.fake.wait(1500) ? 0 : 1; };
  s.scheduler->start();
  s.scheduler->advance_by(1200);
  s.scheduler->finish();
  EXPECT_EQ(s.scheduler->running(), nullptr);
  ASSERT_TRUE(s.scheduler->cut_off().has_value());
  EXPECT_EQ(s.scheduler->cut_off()->macro, "poll");
  EXPECT_EQ(s.scheduler->cut_off()->start_ms, 1000);
  EXPECT_EQ(runs_of(*s.scheduler, "poll"), 0u);
  EXPECT_EQ(s.scheduler->failed_run_count(), 0u);
  EXPECT_FALSE(s.scheduler->stopped());
  EXPECT_EQ(s.scheduler->now_ms(), 1200);
}

TEST(WaitingRun, WhatTheRunThrowsIsThrownOutsideItsStack) {
  Session s({every("bad", 100)});
  s.fake.macros["bad"] = [&]() -> int {
    s.fake.wait(10);
    throw std::runtime_error("the trace cannot be written");
  };
  s.scheduler->start();
  EXPECT_THROW(s.scheduler->advance_by(200), std::runtime_error);
}

// A run by hand lets time pass: the session's periods go on while it waits.
TEST(WaitingRun, ARunByHandReturnsWhenItEndsAndTimePassedMeanwhile) {
  Session s({every("tick", 100)});
  s.fake.macros["tick"] = [&] {
    s.fake.set(6, s.fake.get(6) + 1);
    return 0;
  };
  s.fake.macros["long"] = [&] { return s.fake.wait(350) ? 7 : 1; };
  s.scheduler->start();
  const MacroRun run = s.scheduler->run_by_hand("long");
  EXPECT_EQ(run.outcome.result, 7);
  EXPECT_EQ(s.scheduler->now_ms(), 350);
  EXPECT_EQ(s.fake.get(6), 1u) << "one tick, late, after the run; the others were skipped while queued";
}

// Outside events at times of their own: served in time order while a run waits, before the run
// that wakes at the same instant; a run's write may set one to come.
class Acknowledger : public TimedEvents {
 public:
  Acknowledger(Fake& fake, int64_t after_ms) : fake_(fake), after_ms_(after_ms) {}
  int64_t next_due() const override { return due_; }
  void serve_due(int64_t) override {
    due_ = INT64_MAX;
    fake_.set(1, 1);
  }
  void after_run(int64_t now_ms) override {
    if (due_ == INT64_MAX && !armed_ && fake_.get(0) == 1) {
      armed_ = true;
      due_ = now_ms + after_ms_;
    }
  }

 private:
  Fake& fake_;
  int64_t after_ms_;
  int64_t due_ = INT64_MAX;
  bool armed_ = false;
};

TEST(WaitingRun, APartnerThatAnswersAWriteLaterIsServedWhileTheRunWaits) {
  struct Row {
    int64_t answer_after_ms;
    int64_t result_at_ms;
    uint32_t result;
  };
  // 300: due at the same instant as the poll at 300, and served before it.
  for (const Row& row : {Row{250, 300, 1}, Row{300, 300, 1}, Row{301, 400, 1}, Row{2500, 2000, 2}}) {
    Session s({on_rise("handshake", 3)});
    Acknowledger partner(s.fake, row.answer_after_ms);
    s.scheduler->add_events(partner);
    s.fake.macros["handshake"] = [&] { return handshake(s.fake); };
    s.scheduler->start();
    write(*s.scheduler, s.bank, 3, 1);
    s.scheduler->advance_by(3000);
    ASSERT_EQ(s.scheduler->recent_runs().size(), 1u);
    EXPECT_EQ(s.scheduler->recent_runs().back().end_ms, row.result_at_ms) << row.answer_after_ms;
    EXPECT_EQ(s.fake.get(2), row.result) << row.answer_after_ms;
  }
}

// On the wall clock a wait for an answer (a port's or a socket's receive) lets the session serve
// what falls due meanwhile: here the very event that sends the answer.
class Answerer : public TimedEvents {
 public:
  Answerer(int fd, int64_t at_ms) : fd_(fd), due_(at_ms) {}
  int64_t next_due() const override { return due_; }
  void serve_due(int64_t) override {
    due_ = INT64_MAX;
    ASSERT_EQ(::write(fd_, "x", 1), 1);
  }
  void after_run(int64_t) override {}

 private:
  int fd_;
  int64_t due_;
};

TEST(WaitingRun, OnTheWallClockTheSessionGoesOnWhileARunWaitsForAnAnswer) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  RegisterBank bank = make_bank();
  Fake fake(bank);
  WallClock clock;
  fake.clock = &clock;
  Scheduler scheduler(bank, {}, fake, clock);
  Answerer partner(pipe_ends[1], 50);
  scheduler.add_events(partner);
  int ready = -2;
  fake.macros["receive"] = [&] {
    ready = io_words::wait_ready(pipe_ends[0], POLLIN, 3000);
    return 0;
  };
  scheduler.start();
  scheduler.run_by_hand("receive");
  EXPECT_EQ(ready, 1);
  EXPECT_LT(scheduler.now_ms(), 1000) << "the answer came only after the receive had timed out";
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

}  // namespace
}  // namespace panelsim::triggers
