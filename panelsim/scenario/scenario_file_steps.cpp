/*
 * Reads the steps of a case over time, in file order, and derives from them the run settings of
 * the whole case. read_steps gives each array item to read_step, which finds the step's kind from
 * its action key; checks go on to read_check, and their timing lists to read_run_times. Refusals
 * go through the TomlReader with the node at fault, and the code after r.fail relies on it not
 * returning. steps_run_spec then works on the finished steps alone.
 */
#include <algorithm>
#include <climits>
#include <string_view>

#include "panelsim/scenario/scenario_file_parts.h"
#include "panelsim/triggers/duration_text.h"

namespace panelsim::scenario::file_parts {
namespace {

// These four keys may stand together in one step. tolerance_ms and within_ms are left out because
// they only qualify a check and cannot make a step on their own.
bool is_check_key(std::string_view key) {
  return key == "expect" || key == "runs" || key == "run_times" || key == "running";
}

// Each key of the table is a macro's name and its value the list of that macro's runs; an empty
// list still gives an entry, with no runs in it.
std::vector<RunTimesExpect> read_run_times(const TomlReader& r, const toml::node& node) {
  std::vector<RunTimesExpect> all;
  for (const auto& [macro, list] : r.table(node, "step.run_times")) {
    RunTimesExpect e;
    e.macro = std::string(macro.str());
    e.pos = pos(list);
    const std::string where = "step.run_times." + e.macro;
    for (const toml::node& item : r.array(list, where)) {
      const toml::table& t = r.table(item, where + " item");
      r.only_keys(t, where + " item", {"start_ms", "end_ms", "cause", "result", "stopped"});
      RunTime run;
      run.pos = pos(item);
      const toml::node* start = t.get("start_ms");
      if (start == nullptr) r.fail(item, "a run's time needs start_ms (and end_ms once it has ended)");
      run.start_ms = r.integer(*start, where + ".start_ms", 0, triggers::kLongestDurationMs);
      if (const toml::node* end = t.get("end_ms")) {
        run.end_ms = r.integer(*end, where + ".end_ms", 0, triggers::kLongestDurationMs);
        // A run may end in the millisecond it started: start 50 with end 50 passes, end 49 does
        // not.
        if (*run.end_ms < run.start_ms) r.fail(*end, "end_ms comes before start_ms");
      }
      if (const toml::node* cause = t.get("cause")) run.cause = r.string(*cause, where + ".cause");
      if (const toml::node* result = t.get("result")) {
        run.result = static_cast<int>(r.integer(*result, where + ".result", INT_MIN, INT_MAX));
      }
      if (const toml::node* stopped = t.get("stopped")) run.stopped = r.string(*stopped, where + ".stopped");
      if ((run.result || run.stopped) && !run.end_ms) r.fail(item, "a run that has not ended has no result: give end_ms");
      if (run.result && run.stopped) r.fail(item, "a run either returns ('result') or stops ('stopped'), not both");
      // Comparing with the run before is enough, as the earlier pairs have passed already. Equal
      // starts are allowed: 0, 100, 100 is in order, while 0, 100, 90 fails at the third.
      if (!e.runs.empty() && run.start_ms < e.runs.back().start_ms) {
        r.fail(*start, "the runs are listed in the order they started");
      }
      // Tested when the next run turns up, so a run without end_ms is accepted as long as nothing
      // follows it in the list.
      if (!e.runs.empty() && !e.runs.back().end_ms) {
        r.fail(item, "only the last run may be still running (without end_ms)");
      }
      e.runs.push_back(run);
    }
    all.push_back(std::move(e));
  }
  return all;
}

void read_check(const TomlReader& r, const std::filesystem::path& base, const toml::table& t, Step& step) {
  r.only_keys(t, "a check step", {"expect", "runs", "run_times", "tolerance_ms", "running", "within_ms"});
  step.kind = StepKind::kExpect;
  if (const toml::node* expect = t.get("expect")) {
    const toml::table& e = r.table(*expect, "step.expect");
    // Keys that belong to the end of the case are refused before read_expect sees the table, so
    // that the message can say where they go.
    if (const toml::node* outcome = e.get("outcome")) {
      r.fail(*outcome, "a step does not expect an outcome: [case.expect] outcome says how the case ends");
    }
    for (const char* key : {"modbus_writes", "modbus_map"}) {
      if (const toml::node* modbus = e.get(key)) {
        r.fail(*modbus, std::string("a step does not expect ") + key +
                            ": [case.expect] checks what the Modbus devices received when the case ends");
      }
    }
    // The presence of the key counts, not its value: within_ms = 0 rules out frame and pixels too.
    if (t.contains("within_ms")) {
      for (const char* key : {"frame", "pixels"}) {
        if (const toml::node* frame = e.get(key)) {
          r.fail(*frame, std::string("a step with within_ms does not expect ") + key +
                             ": the screen is checked at one instant, in a step of its own");
        }
      }
    }
    step.expect = read_expect(r, base, e);
  }
  if (const toml::node* runs = t.get("runs")) {
    for (const auto& [macro, count] : r.table(*runs, "step.runs")) {
      const std::string name(macro.str());
      // 0 is a valid count, and the lower bound keeps a negative number from turning into a huge
      // one in the unsigned cast.
      step.runs.push_back(RunCountExpect{
          name, static_cast<uint64_t>(r.integer(count, "step.runs." + name, 0, INT32_MAX)), pos(count)});
    }
  }
  if (const toml::node* times = t.get("run_times")) step.run_times = read_run_times(r, *times);
  if (const toml::node* tolerance = t.get("tolerance_ms")) {
    // Relies on run_times having been read just above. A run_times table without entries counts as
    // none.
    if (step.run_times.empty()) r.fail(*tolerance, "tolerance_ms is the tolerance of 'run_times', and the step has none");
    step.tolerance_ms = r.integer(*tolerance, "step.tolerance_ms", 0, triggers::kLongestDurationMs);
  }
  if (const toml::node* running = t.get("running")) {
    step.running = r.string(*running, "step.running");
    step.running_pos = pos(*running);
  }
  if (const toml::node* within = t.get("within_ms")) {
    step.within_ms = r.integer(*within, "step.within_ms", 0, triggers::kLongestDurationMs);
  }
}

Step read_step(const TomlReader& r, const std::filesystem::path& base, const toml::node& node) {
  const toml::table& t = r.table(node, "[[case.step]]");
  Step step;
  step.pos = pos(node);
  // A check step holds any of `expect` (the keys of [case.expect]), `runs`, `run_times` and
  // `running`; the other steps do one thing each.
  const std::vector<std::string_view> actions = {"write", "advance_ms", "run", "peer", "expect", "runs", "run_times", "running"};
  const toml::node* action = nullptr;
  bool check = false;
  // The keys are tried in the order of `actions`, not of the file: in { advance_ms = 10, write =
  // [...] } the write becomes the action and advance_ms gets the message. Check keys may join a
  // check, but `run` beside `runs` fails.
  for (const std::string_view key : actions) {
    const toml::node* n = t.get(key);
    if (n == nullptr) continue;
    const bool check_beside_check = action != nullptr && check && is_check_key(key);
    if (action != nullptr && !check_beside_check) {
      r.fail(*n, "a step does one thing: write, advance_ms, run, peer, or check (expect, runs, run_times, running)");
    }
    if (action == nullptr) {
      action = n;
      check = is_check_key(key);
    }
  }
  if (action == nullptr) {
    // Unknown keys are looked for first, so a misspelt action is reported as such. What reaches
    // the next message is an empty step or one with only qualifiers, such as `arg` alone.
    r.only_keys(t, "[[case.step]]", {"write", "advance_ms", "run", "arg", "peer", "expect", "runs", "run_times",
                                     "tolerance_ms", "running", "within_ms"});
    r.fail(node, "a step needs one of 'write', 'advance_ms', 'run', 'peer', 'expect', 'runs', 'run_times' and 'running'");
  }
  // At this point the step has one kind only, so the order of the branches does not matter and
  // *action is the node of the key being tested. The only_keys call of each branch turns away
  // qualifiers of other kinds, such as `arg` beside `write`.
  if (t.contains("write")) {
    r.only_keys(t, "a write step", {"write"});
    step.kind = StepKind::kWrite;
    step.writes = register_list(r, *action, "step.write");
  } else if (t.contains("advance_ms")) {
    r.only_keys(t, "an advance step", {"advance_ms"});
    step.kind = StepKind::kAdvance;
    step.advance_ms = r.integer(*action, "step.advance_ms", 0, triggers::kLongestDurationMs);
  } else if (t.contains("run")) {
    r.only_keys(t, "a run step", {"run", "arg"});
    step.kind = StepKind::kRun;
    step.macro = r.string(*action, "step.run");
    if (const toml::node* arg = t.get("arg")) step.arg = static_cast<int16_t>(r.integer(*arg, "step.arg", -32768, 32767));
  } else if (t.contains("peer")) {
    r.only_keys(t, "a peer step", {"peer"});
    step.kind = StepKind::kPeer;
    step.peer = read_peer_set(r, *action);
  } else {
    // read_check looks its keys up in the table again, since `action` is only the first of
    // possibly several.
    read_check(r, base, t, step);
  }
  return step;
}

}  // namespace

std::vector<Step> read_steps(const TomlReader& r, const std::filesystem::path& base, const toml::node& node) {
  std::vector<Step> steps;
  for (const toml::node& item : r.array(node, "step")) steps.push_back(read_step(r, base, item));
  if (steps.empty()) r.fail(node, "a case of steps needs at least one step");
  return steps;
}

RunSpec steps_run_spec(const std::vector<Step>& steps, bool virtual_time, const SourcePos& case_pos) {
  RunSpec run;
  run.pos = case_pos;
  // The conditional covers the whole sum, so steps add no waiting under virtual time. In real time
  // an advance of 500 ms and a check within 200 ms make 700; a negative within_ms counts as 0.
  for (const Step& step : steps) run.waited_ms += virtual_time ? 0 : step.advance_ms + std::max<int64_t>(step.within_ms, 0);
  // One more than the number of steps, so 3 steps give 4, capped at the limit that read_run sets
  // for `runs`. The minimum is taken in 64 bits, so the cast to int fits.
  run.runs = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(steps.size()) + 1, 1000000));
  return run;
}

}  // namespace panelsim::scenario::file_parts
