// The scheduler with a fake macro runner and the virtual clock: what each kind of trigger fires,
// the order of runs, skipped and late firings, the settle bound, and runs that fail.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "panelsim/registers/register_set.h"
#include "panelsim/registers/register_values.h"
#include "panelsim/session/register_write.h"
#include "panelsim/triggers/scheduler.h"

namespace panelsim::triggers {
namespace {

// One area "W" of 64 two-byte elements and one "D" of 8 four-byte elements.
RegisterBank make_bank() {
  RegisterBank bank;
  // The order here fixes the area numbers that the triggers below use: 0 is W and 1 is D.
  for (const auto& [name, size, count] : {std::tuple{"W", 2u, 64u}, std::tuple{"D", 4u, 8u}}) {
    RegisterArea area;
    area.name = name;
    area.element_size = size;
    area.element_count = count;
    area.bytes.assign(size_t{size} * count, 0);
    bank.areas().push_back(std::move(area));
  }
  return bank;
}

// As a macro writes: through the area's journal.
void poke(RegisterBank& bank, const std::string& area_name, uint32_t index, int64_t value) {
  RegisterArea& area = *bank.find(area_name);
  // The journal must be told before the store, while the bytes still hold their old values.
  area.journal.before_write(area.bytes, size_t{index} * area.element_size, area.element_size);
  RegisterValue v;
  v.integer = value;
  // A failed ASSERT in a helper leaves only the helper; the test that called poke() goes on.
  ASSERT_EQ(store_register_value(area, index, v), "");
}

// As a write from outside: stored, then served.
std::string write(Scheduler& scheduler, RegisterBank& bank, const RegisterSet& set) {
  // An empty device list: the registers are written in the bank alone.
  ModbusAreas no_devices({});
  const RegisterWrite written = write_registers(bank, no_devices, set);
  // Triggers are served only for a write that was stored. By the time this returns, the runs that
  // the write set off are over, so the tests can check them at once.
  if (written.stored) scheduler.serve_writes();
  return written.problem;
}

uint32_t peek(RegisterBank& bank, const std::string& area, uint32_t index) {
  return load_register_element(*bank.find(area), index);
}

// Macros by name: what each does to the registers and how long it takes (in skipped delays).
class FakeRunner : public MacroRunner {
 public:
  // The defaults describe a macro that does nothing, takes no time and returns 0, so a test sets
  // only what matters to it.
  struct Behaviour {
    std::function<void()> body = [] {};
    int64_t takes_ms = 0;
    RunEnd end = RunEnd::kReturned;
    int result = 0;
  };
  // Tests fill this after constructing the scheduler, which works because run() looks a macro up
  // only when it is run.
  std::map<std::string, Behaviour> macros;
  std::vector<std::string> order;  // every run, in order

  MacroRun run(const std::string& macro, int16_t) override {
    // Recorded before the body runs, so a body that reads `order` finds its own run at the end.
    order.push_back(macro);
    // operator[] adds a default Behaviour for a name the test never set up, so a trigger may name
    // a macro without any preparation.
    const Behaviour& b = macros[macro];
    b.body();
    MacroRun run;
    run.outcome.end = b.end;
    run.outcome.result = b.result;
    // No real time passes. The run's length is reported as skipped delay in seconds, so 250 ms
    // becomes 0.25, and the expected start times below follow from it.
    run.outcome.skipped_s = static_cast<double>(b.takes_ms) / 1000.0;
    // Only a run that returned can count as failed; a crash is told by `end` alone.
    run.failed = b.end == RunEnd::kReturned && b.result != 0;
    return run;
  }
};

// `area` is the position in the bank and `element` counts elements, not bytes. A `bit` of -1
// watches the whole element, where the edges are between zero and non-zero. `text` is what the
// observer test later hears as the cause of a run.
Trigger on_bit(const std::string& macro, TriggerKind kind, size_t area, uint32_t element, int bit) {
  Trigger t;
  t.macro = macro;
  t.kind = kind;
  t.area = area;
  t.first = element;
  t.bit = bit;
  t.text = macro + " trigger";
  return t;
}

// The first firing comes one period after the start, not at the start: with 100 ms the first run
// is at 100.
Trigger every(const std::string& macro, int64_t period_ms) {
  Trigger t;
  t.macro = macro;
  t.kind = TriggerKind::kEvery;
  t.period_ms = period_ms;
  t.text = "every";
  return t;
}

// Watches elements first to first + count - 1, so first 10 and count 3 cover 10, 11 and 12.
Trigger on_change(const std::string& macro, size_t area, uint32_t first, uint32_t count) {
  Trigger t = on_bit(macro, TriggerKind::kChange, area, first, -1);
  t.count = count;
  return t;
}

// The values go to consecutive elements from `index` on, as one write.
RegisterSet set_of(const std::string& area, uint32_t index, std::vector<int64_t> values) {
  RegisterSet set;
  set.area = area;
  set.index = index;
  for (const int64_t value : values) {
    RegisterValue v;
    v.integer = value;
    set.values.push_back(v);
  }
  return set;
}

// A macro without statistics counts as 0 runs, so a test can ask about one that never ran.
uint64_t runs_of(const Scheduler& s, const std::string& macro) {
  const MacroStats* stats = s.stats_of(macro);
  return stats == nullptr ? 0 : stats->runs;
}

TEST(Scheduler, EachKindOfTriggerFiresOnItsOwnChangesOfAWrittenElement) {
  struct Row {
    const char* what;
    Trigger trigger;
    std::vector<RegisterSet> writes;
    uint64_t runs;
  };
  // `runs` is the total after all writes of a row, each served before the next. For rising on bit
  // 3, 0x8 sets the bit, 0xC keeps it, 0x0 clears it and 0x8 sets it again: 2 runs. For the range
  // 10 to 12, the write at 9 changes element 10, the first 4 changes element 12, the second 4
  // changes nothing, 13 lies outside, and the six zeros from 8 on change 10 and 12 back in one
  // firing: 3 runs.
  const std::vector<Row> rows = {
      {"rising on bit 3", on_bit("m", TriggerKind::kRising, 0, 5, 3),
       {set_of("W", 5, {0x8}), set_of("W", 5, {0xC}), set_of("W", 5, {0x0}), set_of("W", 5, {0x8})}, 2},
      {"falling on bit 3", on_bit("m", TriggerKind::kFalling, 0, 5, 3),
       {set_of("W", 5, {0x8}), set_of("W", 5, {0x0}), set_of("W", 5, {0x1}), set_of("W", 5, {0x8}),
        set_of("W", 5, {0x4})},
       2},
      {"either edge on bit 3", on_bit("m", TriggerKind::kEdge, 0, 5, 3),
       {set_of("W", 5, {0x8}), set_of("W", 5, {0x9}), set_of("W", 5, {0x0})}, 2},
      {"rising on a whole element: 0 to non-zero", on_bit("m", TriggerKind::kRising, 0, 5, -1),
       {set_of("W", 5, {7}), set_of("W", 5, {9}), set_of("W", 5, {0}), set_of("W", 5, {0x8000})}, 2},
      {"a bit of a 4-byte element", on_bit("m", TriggerKind::kRising, 1, 2, 31),
       {set_of("D", 2, {0x7FFFFFFF}), set_of("D", 2, {0x80000000})}, 1},
      {"change of a range: any element, also a write over it", on_change("m", 0, 10, 3),
       {set_of("W", 9, {1, 1}), set_of("W", 12, {4}), set_of("W", 12, {4}), set_of("W", 13, {4}),
        set_of("W", 8, {0, 0, 0, 0, 0, 0})},
       3},
      {"writes beside the element fire nothing", on_bit("m", TriggerKind::kEdge, 0, 5, -1),
       {set_of("W", 4, {1}), set_of("W", 6, {1}), set_of("D", 2, {1})}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new bank for each row, since a value left by the row before would change which writes are
    // edges.
    RegisterBank bank = make_bank();
    FakeRunner runner;
    VirtualClock clock;
    Scheduler scheduler(bank, {row.trigger}, runner, clock);
    scheduler.start();
    for (const RegisterSet& set : row.writes) ASSERT_EQ(write(scheduler, bank, set), "");
    EXPECT_EQ(runs_of(scheduler, "m"), row.runs);
  }
}

TEST(Scheduler, AValueSetBeforeTheStartIsNoEdgeAndStartTriggersRunFirstInFileOrder) {
  RegisterBank bank = make_bank();
  poke(bank, "W", 0, 1);  // a --set before the start
  FakeRunner runner;
  VirtualClock clock;
  // `kind` is left at its default, which is the trigger that fires at the start.
  Trigger start_b;
  start_b.macro = "b";
  Trigger start_a = start_b;
  start_a.macro = "a";
  Scheduler scheduler(bank, {start_b, on_bit("c", TriggerKind::kRising, 0, 0, 0), start_a}, runner, clock);
  scheduler.start();
  // b stands before a in the trigger list, so the order is that of the list and not of the names.
  EXPECT_EQ(runner.order, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(runs_of(scheduler, "c"), 0u);
}

TEST(Scheduler, TriggersThatFireTogetherRunInFileOrderAndEachRunsAfterTheOneBefore) {
  RegisterBank bank = make_bank();
  FakeRunner runner;
  VirtualClock clock;
  // One write of three words fires all three; the third is declared first.
  Scheduler scheduler(bank,
                      {on_bit("third", TriggerKind::kRising, 0, 2, -1), on_bit("first", TriggerKind::kRising, 0, 0, -1),
                       on_bit("second", TriggerKind::kRising, 0, 1, -1)},
                      runner, clock);
  // All three are queued at 0. "third" runs 0-30 and "first" 30-40, so "second" starts at 40.
  runner.macros["third"].takes_ms = 30;
  runner.macros["first"].takes_ms = 10;
  scheduler.start();
  ASSERT_EQ(write(scheduler, bank, set_of("W", 0, {1, 1, 1})), "");
  EXPECT_EQ(runner.order, (std::vector<std::string>{"third", "first", "second"}));
  // ASSERT and not EXPECT, because the next lines index into the runs.
  ASSERT_EQ(scheduler.run_count(), 3u);
  EXPECT_EQ(scheduler.recent_runs()[1].start_ms, 30);  // one at a time
  EXPECT_EQ(scheduler.recent_runs()[2].start_ms, 40);
}

TEST(Scheduler, AFiringWhileTheMacroIsQueuedOrRunningIsSkippedAndCounted) {
  RegisterBank bank = make_bank();
  FakeRunner runner;
  VirtualClock clock;
  // "slow" runs 250 ms every 100 ms: of the firings at 100..1000 it takes those when it is idle.
  // "other" is queued behind "blocker"; a second edge while queued is skipped.
  Scheduler scheduler(bank,
                      {every("slow", 100), on_bit("blocker", TriggerKind::kRising, 0, 0, -1),
                       on_bit("other", TriggerKind::kEdge, 0, 1, -1)},
                      runner, clock);
  runner.macros["slow"].takes_ms = 250;
  scheduler.start();
  scheduler.advance_to(1000);
  // Runs at 100-350, 400-650, 700-950 and 1000-1250; skipped 200, 300, 500, 600, 800, 900, 1100
  // and 1200.
  EXPECT_EQ(runs_of(scheduler, "slow"), 4u);
  // The run that starts at 1000 ends at 1250, past the time asked for, and the firings during it
  // count too. Together 4 runs and 8 skips make up the 12 firings from 100 to 1200.
  EXPECT_EQ(scheduler.stats_of("slow")->skipped, 8u);

  // The poke happens inside the run of "blocker", but its edge is looked at after the return.
  // "other" is not queued then, so it runs once and nothing is skipped.
  runner.macros["blocker"].body = [&] {
    poke(bank, "W", 1, 1);  // "other" fires after the return ...
  };
  runner.macros["blocker"].takes_ms = 10;
  runner.macros["other"].body = [] {};
  ASSERT_EQ(write(scheduler, bank, set_of("W", 0, {1})), "");
  EXPECT_EQ(runs_of(scheduler, "other"), 1u);
  EXPECT_EQ(scheduler.stats_of("other")->skipped, 0u);
}

TEST(Scheduler, AnEdgeThatComesWhileItsMacroIsQueuedIsSkipped) {
  RegisterBank bank = make_bank();
  FakeRunner runner;
  VirtualClock clock;
  // "first" writes W1 twice over in one run: only the last value counts; then "second"'s own edge
  // comes from "first"'s writes while "second" waits behind "third".
  Scheduler scheduler(bank,
                      {on_bit("first", TriggerKind::kRising, 0, 0, -1), on_bit("third", TriggerKind::kRising, 0, 2, -1),
                       on_bit("second", TriggerKind::kEdge, 0, 1, -1)},
                      runner, clock);
  // Both edges are found when "first" returns. "third" is declared before "second", so it runs
  // first and leaves "second" waiting in the queue.
  runner.macros["first"].body = [&] {
    poke(bank, "W", 1, 1);
    poke(bank, "W", 2, 1);
  };
  runner.macros["third"].body = [&] { poke(bank, "W", 1, 0); };  // the edge back while "second" is queued
  scheduler.start();
  ASSERT_EQ(write(scheduler, bank, set_of("W", 0, {1})), "");
  EXPECT_EQ(runner.order, (std::vector<std::string>{"first", "third", "second"}));
  // W1 went from 0 to 1, which queued "second", and back to 0 during "third", which is the skipped
  // edge. "second" still runs once, for the first edge.
  EXPECT_EQ(scheduler.stats_of("second")->skipped, 1u);
}

TEST(Scheduler, AMacrosWritesFireAfterItReturnsAndAPulseWithinOneRunFiresNothing) {
  RegisterBank bank = make_bank();
  FakeRunner runner;
  VirtualClock clock;
  Scheduler scheduler(bank,
                      {on_bit("setter", TriggerKind::kRising, 0, 0, 0), on_bit("follower", TriggerKind::kRising, 0, 1, 0),
                       on_bit("pulsed", TriggerKind::kEdge, 0, 2, 0)},
                      runner, clock);
  std::vector<std::string> seen_while_setter_ran;
  runner.macros["setter"].body = [&] {
    poke(bank, "W", 1, 1);
    // A copy taken right after the write to W1: had the write started "follower" at once, its name
    // would be in it.
    seen_while_setter_ran = runner.order;  // nothing else has run inside it
    // W2 goes from 0 to 1 and back to 0 within the run. The values before and after the run are
    // equal, so even a trigger on both edges sees no change.
    poke(bank, "W", 2, 1);
    poke(bank, "W", 2, 0);
  };
  runner.macros["setter"].takes_ms = 5;
  scheduler.start();
  ASSERT_EQ(write(scheduler, bank, set_of("W", 0, {1})), "");
  EXPECT_EQ(seen_while_setter_ran, (std::vector<std::string>{"setter"}));
  EXPECT_EQ(runner.order, (std::vector<std::string>{"setter", "follower"}));
  // "follower" starts when "setter" has ended, after its 5 ms, and not at the time of the write.
  EXPECT_EQ(scheduler.recent_runs()[1].start_ms, 5);
  EXPECT_EQ(runs_of(scheduler, "pulsed"), 0u);
}

TEST(Scheduler, APeriodicFiringThatAnotherRunHoldsUpIsLateByTheTimeItWaited) {
  RegisterBank bank = make_bank();
  FakeRunner runner;
  VirtualClock clock;
  Scheduler scheduler(bank, {every("tick", 500), on_bit("slow", TriggerKind::kRising, 0, 0, -1)}, runner, clock);
  runner.macros["slow"].takes_ms = 1200;
  scheduler.start();
  // Stopping at 400 puts the write between two periods, so "slow" is already running when the
  // firing at 500 falls due.
  scheduler.advance_to(400);
  ASSERT_EQ(write(scheduler, bank, set_of("W", 0, {1})), "");  // slow: 400-1600
  scheduler.advance_to(2000);
  const MacroStats& tick = *scheduler.stats_of("tick");
  // 500 waits until 1600 (late 1100 ms), 1000 and 1500 fall while it is queued, 2000 is on time.
  EXPECT_EQ(tick.runs, 2u);
  EXPECT_EQ(tick.late, 1u);
  // The wait is counted from the time the firing was due: 1600 - 500 = 1100.
  EXPECT_EQ(tick.late_max_ms, 1100);
  EXPECT_EQ(tick.skipped, 2u);
  // "tick" takes no time, so its run at 2000 leaves the clock exactly there.
  EXPECT_EQ(clock.now_ms(), 2000);
}

TEST(Scheduler, TenSimulatedMinutesOfPeriodsPassWithoutWaiting) {
  RegisterBank bank = make_bank();
  FakeRunner runner;
  VirtualClock clock;
  Scheduler scheduler(bank, {every("logger", 500), every("view", 1000)}, runner, clock);
  runner.macros["logger"].takes_ms = 20;
  scheduler.start();
  // 600000 ms hold 1200 periods of 500 ms and 600 of 1000 ms; the firing at the end time itself is
  // included.
  scheduler.advance_by(10 * 60 * 1000);
  EXPECT_EQ(runs_of(scheduler, "logger"), 1200u);
  EXPECT_EQ(runs_of(scheduler, "view"), 600u);
  // "view" falls due with "logger" every second and waits for it: 20 ms late each time.
  EXPECT_EQ(scheduler.stats_of("view")->late, 600u);
  EXPECT_EQ(scheduler.stats_of("view")->late_max_ms, 20);
  // "logger" is declared first, so it goes ahead of "view" whenever both are due, and its 20 ms
  // are over long before its next period.
  EXPECT_EQ(scheduler.stats_of("logger")->late, 0u);
}

TEST(Scheduler, AChainOfTriggersThatNeverSettlesIsStoppedAtTheBound) {
  RegisterBank bank = make_bank();
  FakeRunner runner;
  VirtualClock clock;
  SchedulerSettings settings;
  // A small bound keeps the chain short. The run that goes beyond it is still made, so the session
  // stops after 11 runs and not 10.
  settings.settle_runs = 10;
  Trigger a = on_bit("a", TriggerKind::kFalling, 0, 0, 0);
  // The place is set by hand so that the stop report has a position to name.
  a.place = "demo.toml:12:3";
  Scheduler scheduler(bank, {a, on_bit("b", TriggerKind::kRising, 0, 0, 0), every("tick", 100)}, runner, clock,
                      settings);
  // The two macros undo each other's write: a sets bit 0, whose rise fires b, and b clears it,
  // whose fall fires a.
  runner.macros["a"].body = [&] { poke(bank, "W", 0, 1); };
  runner.macros["b"].body = [&] { poke(bank, "W", 0, 0); };
  scheduler.start();
  ASSERT_EQ(write(scheduler, bank, set_of("W", 0, {1})), "");  // b, a, b, a ...
  EXPECT_TRUE(scheduler.stopped());
  EXPECT_TRUE(scheduler.unsettled());
  EXPECT_EQ(runner.order.size(), 11u);
  // These checks look for parts of the report, so text around them may change, but the wording and
  // the order of names inside them may not.
  EXPECT_NE(scheduler.stop_report().find("did not settle: 11 runs in a row"), std::string::npos)
      << scheduler.stop_report();
  // b takes the odd turns, so the eleventh run is b. The chain in the report closes with a, whose
  // trigger and place it names.
  EXPECT_NE(scheduler.stop_report().find("... a > b > a > b > a > b > a (a trigger, demo.toml:12:3)"),
            std::string::npos)
      << scheduler.stop_report();
  // "tick" would fall due ten times up to here, so an unchanged count shows that periodic triggers
  // are no longer served either.
  scheduler.advance_to(1000);  // a stopped session serves nothing more
  EXPECT_EQ(runner.order.size(), 11u);
}

TEST(Scheduler, ARunThatCrashesStopsTheSessionAndAFailedOneIsCountedWithItsTime) {
  RegisterBank bank = make_bank();
  FakeRunner runner;
  VirtualClock clock;
  Scheduler scheduler(bank, {every("failing", 100), on_bit("crasher", TriggerKind::kRising, 0, 0, -1)}, runner,
                      clock);
  // A non-zero result marks the run as failed but does not stop the session, while the crash below
  // does.
  runner.macros["failing"].result = 3;
  runner.macros["crasher"].end = RunEnd::kCrashed;
  scheduler.start();
  // "failing" runs at 100 and 200. The clock then stands at 250, between two periods, so the crash
  // gets a start time of its own.
  scheduler.advance_to(250);
  EXPECT_EQ(scheduler.stats_of("failing")->failed, 2u);
  EXPECT_FALSE(scheduler.stopped());
  ASSERT_EQ(write(scheduler, bank, set_of("W", 0, {1})), "");
  EXPECT_TRUE(scheduler.stopped());
  EXPECT_EQ(scheduler.end(), RunEnd::kCrashed);
  EXPECT_EQ(scheduler.recent_runs().back().start_ms, 250);
  scheduler.advance_to(1000);
  // The firings from 300 to 1000 are not served after the crash, so the count stays at 2.
  EXPECT_EQ(runs_of(scheduler, "failing"), 2u);
}

// The observer hears each run start with its cause, and end with its record, the last one too,
// which did not return and stopped the session; and it hears of a run's end before the runs
// that the run's writes fired start.
TEST(Scheduler, TheRunObserverHearsEachRunStartAndEndInOrder) {
  // `heard` is declared before the scheduler and so outlives it, which matters because the
  // scheduler is given only a pointer to it.
  struct Heard : RunObserver {
    std::vector<std::string> lines;
    void run_started(const std::string& macro, const std::string& cause, int64_t start_ms) override {
      lines.push_back("start " + macro + " (" + cause + ") at " + std::to_string(start_ms));
    }
    void run_ended(const RunRecord& record) override {
      lines.push_back("end " + record.macro + " at " + std::to_string(record.end_ms) +
                      (record.run.outcome.end == RunEnd::kReturned ? "" : " without returning"));
    }
  } heard;
  RegisterBank bank = make_bank();
  FakeRunner runner;
  VirtualClock clock;
  Scheduler scheduler(bank,
                      {on_bit("setter", TriggerKind::kRising, 0, 0, -1), on_bit("crasher", TriggerKind::kRising, 0, 1, -1)},
                      runner, clock);
  // Set before start(), so that no run can go unheard.
  scheduler.set_run_observer(&heard);
  runner.macros["setter"].body = [&] { poke(bank, "W", 1, 1); };
  runner.macros["setter"].takes_ms = 20;
  runner.macros["crasher"].end = RunEnd::kCrashed;
  scheduler.start();
  ASSERT_EQ(write(scheduler, bank, set_of("W", 0, {1})), "");
  // "setter" runs 0-20 and its write to W1 fires "crasher", which starts at 20 and takes no time.
  // The end of "setter" comes before that start, and the text in brackets is the trigger's own
  // `text`.
  EXPECT_EQ(heard.lines, (std::vector<std::string>{"start setter (setter trigger) at 0", "end setter at 20",
                                                   "start crasher (crasher trigger) at 20",
                                                   "end crasher at 20 without returning"}));
  EXPECT_TRUE(scheduler.stopped());
}

TEST(Scheduler, ARunByHandWaitsForTheQueueAndItsWritesFireTriggers) {
  RegisterBank bank = make_bank();
  FakeRunner runner;
  VirtualClock clock;
  Scheduler scheduler(bank, {on_change("copy", 0, 20, 2)}, runner, clock);
  // "source" has no trigger, so only the call by hand can run it. It writes element 21, the last
  // of the range 20 to 21 that "copy" watches.
  runner.macros["source"].body = [&] { poke(bank, "W", 21, 5); };
  scheduler.start();
  // The result is that of "source" itself, though "copy" has also run by the time the call
  // returns.
  const MacroRun run = scheduler.run_by_hand("source");
  EXPECT_EQ(run.outcome.end, RunEnd::kReturned);
  EXPECT_EQ(runner.order, (std::vector<std::string>{"source", "copy"}));
  EXPECT_EQ(scheduler.recent_runs()[0].cause, "by hand");
  EXPECT_EQ(peek(bank, "W", 21), 5u);
}

TEST(Scheduler, AWriteThatDoesNotFitIsRefusedAndFiresNothing) {
  RegisterBank bank = make_bank();
  FakeRunner runner;
  VirtualClock clock;
  Scheduler scheduler(bank, {on_change("m", 0, 60, 4)}, runner, clock);
  scheduler.start();
  // W has elements 0 to 63, so the second value has no place and the whole write is refused.
  // Element 63 lies in the watched range 60 to 63, so "m" would run if the first value were stored
  // and served.
  EXPECT_NE(write(scheduler, bank, set_of("W", 63, {1, 2})), "");
  // An unknown area is refused with a message that names it, and this one is compared whole.
  EXPECT_EQ(write(scheduler, bank, set_of("X", 0, {1})), "the project has no area \"X\"");
  EXPECT_EQ(runs_of(scheduler, "m"), 0u);
}

}  // namespace
}  // namespace panelsim::triggers
