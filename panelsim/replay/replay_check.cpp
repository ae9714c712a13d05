/*
 * Follows a replayed case through observer callbacks and turns its departures from the recording
 * into dated sentences. While the case runs, ReplayWatch files runs under their macro and device
 * writes under their device, tagging a write with the macro whose run is going on. Afterwards
 * divergences() walks the recorded and the seen lists side by side, macro by macro and then device
 * by device, and leaves a list at its first difference, since later entries could no longer be
 * paired. It then adds the mismatches of the case's report that these comparisons did not cover,
 * and sorts the whole by time.
 */
#include "panelsim/replay/replay_check.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "panelsim/session/run_report.h"

namespace panelsim::replay {
namespace {

using scenario::ModbusSlave;

std::string values_text(const std::vector<uint16_t>& values) {
  std::string text;
  for (const uint16_t v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
  return "[" + text + "]";
}

std::string target_text(ModbusTable table, int address) {
  return std::string(modbus_table_name(table)) + " " + std::to_string(address);
}

// Brings its own leading space and is empty without a function, so callers append it
// unconditionally.
std::string function_text(std::optional<int> function) {
  return function ? " (function " + std::to_string(*function) + ")" : "";
}

std::string recorded_text(const RecordedDeviceWrite& w) {
  return target_text(w.table, w.address) + " = " + values_text(w.values) + function_text(w.function);
}

std::string counted(size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string run_name(const std::string& macro, const std::string& cause) { return macro + " (" + cause + ")"; }

std::string run_note(const RecordedRun& run) {
  return "run " + std::to_string(run.run) + ", line " + std::to_string(run.line);
}

std::string end_text(std::optional<int> result, const std::string& stopped) {
  return result ? "returned " + std::to_string(*result) : stopped;
}

// Pairs runs by their index, not by nearest time, and adds at most one divergence per macro: after
// a missing or extra run, each later pair would differ as well.
void compare_runs(const std::string& macro, const std::vector<RecordedRun>& recorded,
                  const std::vector<ReplayWatch::Run>& seen, int64_t tolerance, std::vector<Divergence>* out) {
  // Inclusive in both directions: with a tolerance of 20, starts at 100 and 120 agree, and 100 and
  // 121 do not.
  const auto near = [&](int64_t a, int64_t b) { return a - b <= tolerance && b - a <= tolerance; };
  for (size_t i = 0; i < std::max(recorded.size(), seen.size()); ++i) {
    // The replay has no time for a run it did not make, so the recorded start dates the
    // difference.
    if (i >= seen.size()) {
      const RecordedRun& r = recorded[i];
      out->push_back({r.start_ms, "the recording starts " + run_name(macro, r.cause) + " (" + run_note(r) +
                                      "); the replay does not (" + counted(seen.size(), "run", "runs") + " of " + macro + ")"});
      return;
    }
    const ReplayWatch::Run& s = seen[i];
    if (i >= recorded.size()) {
      out->push_back({s.start_ms, run_name(macro, s.cause) + " started; the recording has no more runs of " + macro +
                                      " (it has " + std::to_string(recorded.size()) + ")"});
      return;
    }
    const RecordedRun& r = recorded[i];
    // The cause must match exactly, the start only within the tolerance. The earlier of the two
    // starts dates the difference, as that is when the two first part; the tolerance is named only
    // when the time alone is at fault.
    if (s.cause != r.cause || !near(s.start_ms, r.start_ms)) {
      out->push_back({std::min(s.start_ms, r.start_ms),
                      run_name(macro, s.cause) + " started at " + replay_time_text(s.start_ms) + "; the recording has " +
                          run_name(macro, r.cause) + " start at " + replay_time_text(r.start_ms) + " (" + run_note(r) +
                          (s.cause == r.cause ? ", tolerance " + std::to_string(tolerance) + " ms" : "") + ")"});
      return;
    }
    // Two runs that were both still going agree. Comparing has_value() first means that *r.end_ms
    // is read only when both ends exist.
    if (s.end_ms.has_value() != r.end_ms.has_value() || (s.end_ms && !near(*s.end_ms, *r.end_ms))) {
      // INT64_MAX takes the place of a missing end so that min() picks the one that exists; at
      // least one does here.
      const int64_t at = std::min(s.end_ms.value_or(INT64_MAX), r.end_ms.value_or(INT64_MAX));
      out->push_back({at, run_name(macro, s.cause) + (s.end_ms ? " ended at " + replay_time_text(*s.end_ms) : " was still running at the end") +
                              "; the recording has it " +
                              (r.end_ms ? "end at " + replay_time_text(*r.end_ms) : std::string("still running at the end")) +
                              " (" + run_note(r) + ")"});
      return;
    }
    // Reached with both ends present or both absent; a run without an end has no outcome to
    // compare.
    if (s.end_ms && (s.result != r.result || s.stopped != r.stopped)) {
      out->push_back({*s.end_ms, run_name(macro, s.cause) + " " + end_text(s.result, s.stopped) + "; the recording has " +
                                     (r.result ? "it return " + std::to_string(*r.result) : "it end: " + r.stopped) + " (" +
                                     run_note(r) + ")"});
      return;
    }
  }
}

// Compares order, target, function, macro and values, but not times: a write made earlier or later
// than recorded still agrees if its place in the device's sequence is the same. Like
// compare_runs(), it stops at the first difference.
void compare_writes(const std::string& device, const std::vector<RecordedDeviceWrite>& recorded,
                    const std::vector<ReplayWatch::Write>& seen, std::vector<Divergence>* out) {
  for (size_t i = 0; i < std::max(recorded.size(), seen.size()); ++i) {
    if (i >= seen.size()) {
      const RecordedDeviceWrite& r = recorded[i];
      out->push_back({static_cast<int64_t>(r.t_ms), "the recording has " + r.macro + " write " + recorded_text(r) + " to " +
                                                        device + " (line " + std::to_string(r.line) + "); the replay made " +
                                                        counted(seen.size(), "write", "writes") + " to " + device + " in all"});
      return;
    }
    const ReplayWatch::Write& s = seen[i];
    const std::string who = s.macro.empty() ? "a write from outside" : s.macro;
    const std::string wrote = who + " wrote " + target_text(s.write.table, s.write.address) + " = " + values_text(s.write.values);
    if (i >= recorded.size()) {
      out->push_back({s.at_ms, wrote + " to " + device + "; the recording has no more writes to " + device + " (it has " +
                                   std::to_string(recorded.size()) + ")"});
      return;
    }
    const RecordedDeviceWrite& r = recorded[i];
    // A recorded write without a function matches whichever function the replay used. Writes from
    // outside have an empty macro on both sides, so they match only each other.
    const bool same_target = s.write.table == r.table && s.write.address == r.address &&
                             (!r.function || *r.function == s.write.function) && s.macro == r.macro;
    if (same_target && s.write.values == r.values) continue;
    const int64_t at = std::min(s.at_ms, static_cast<int64_t>(r.t_ms));
    // With the target equal only the values can differ, so the short message is enough; otherwise
    // the recorded write is given whole.
    if (same_target) {
      out->push_back({at, wrote + " to " + device + "; the recording has " + values_text(r.values) + " (line " +
                              std::to_string(r.line) + ")"});
    } else {
      out->push_back({at, wrote + function_text(s.write.function) + " to " + device + "; the recording has " + r.macro +
                              " write " + recorded_text(r) + " at " + replay_time_text(static_cast<int64_t>(r.t_ms)) +
                              " (line " + std::to_string(r.line) + ")"});
    }
    return;
  }
}

// rfind() with position 0 is a prefix test. Both functions classify by the wording of the report's
// `what`, so a change of that wording must be made here too, or a difference would be listed
// twice.
bool about_runs(const scenario::Mismatch& m) { return m.what.rfind("runs of ", 0) == 0; }
bool about_writes(const scenario::Mismatch& m) {
  return m.what.rfind("writes to ", 0) == 0 || (m.what.rfind("write ", 0) == 0 && m.what.find(" to ") != std::string::npos);
}

}  // namespace

// The end, result and stop text stay empty until run_ended(). running_ holds a single name, so
// writes are credited properly only while one run goes on at a time.
void ReplayWatch::run_started(const std::string& macro, const std::string& cause, int64_t start_ms) {
  runs_[macro].push_back(Run{macro, cause, start_ms, std::nullopt, std::nullopt, ""});
  running_ = macro;
}

// Closes the latest run of the macro, so a macro's run must end before its next one starts.
void ReplayWatch::run_ended(const triggers::RunRecord& record) {
  running_.clear();
  std::vector<Run>& runs = runs_[record.macro];
  if (runs.empty()) return;
  Run& run = runs.back();
  run.end_ms = record.end_ms;
  // Exactly one of result and stopped is filled; compare_runs() checks both against the recording.
  if (record.run.outcome.end == RunEnd::kReturned) {
    run.result = record.run.outcome.result;
  } else {
    run.stopped = describe_end(record.run.outcome);
  }
}

// Leaves end_ms empty, which is how the plan also represents a recorded run that was cut off, so
// two such runs agree.
void ReplayWatch::run_cut_off(const triggers::RunRecord&) { running_.clear(); }

void ReplayWatch::device_written(const std::string& device, const ModbusSlave::Write& write, int64_t at_ms) {
  writes_[device].push_back(Write{running_, at_ms, write});
}

std::vector<Divergence> divergences(const ReplayPlan& plan, const ReplayWatch& watch, const scenario::CaseReport& report) {
  std::vector<Divergence> found;
  // The union of both sides' names, so that a macro known to only one of them is compared with an
  // empty list instead of being passed over.
  std::set<std::string> macros;
  for (const auto& [macro, runs] : plan.runs) macros.insert(macro);
  for (const auto& [macro, runs] : watch.runs()) macros.insert(macro);
  static const std::vector<RecordedRun> kNoRuns;
  static const std::vector<ReplayWatch::Run> kNoneSeen;
  for (const std::string& macro : macros) {
    const auto r = plan.runs.find(macro);
    const auto s = watch.runs().find(macro);
    compare_runs(macro, r == plan.runs.end() ? kNoRuns : r->second, s == watch.runs().end() ? kNoneSeen : s->second,
                 plan.tolerance_ms, &found);
  }
  // Taken between the two passes, so that run differences and write differences can be told apart
  // below.
  const size_t run_differences = found.size();
  std::set<std::string> devices;
  for (const auto& [device, writes] : plan.device_writes) devices.insert(device);
  for (const auto& [device, writes] : watch.writes()) devices.insert(device);
  static const std::vector<RecordedDeviceWrite> kNoWrites;
  static const std::vector<ReplayWatch::Write> kNoWritesSeen;
  for (const std::string& device : devices) {
    const auto r = plan.device_writes.find(device);
    const auto s = watch.writes().find(device);
    compare_writes(device, r == plan.device_writes.end() ? kNoWrites : r->second,
                   s == watch.writes().end() ? kNoWritesSeen : s->second, &found);
  }
  const bool write_differences = found.size() > run_differences;
  // The case's own checks say the rest; those of runs and writes only where the above saw none.
  for (const scenario::Mismatch& m : report.mismatches) {
    if ((about_runs(m) && run_differences > 0) || (about_writes(m) && write_differences)) continue;
    // The report's mismatches carry no time of their own here, so they are dated at the end of the
    // plan.
    found.push_back({plan.end_ms, "(the end) " + m.what + ": expected " + m.expected + ", got " + m.actual});
  }
  // Stable, so that differences of the same millisecond keep the order in which they were found:
  // runs, writes, then the report's.
  std::stable_sort(found.begin(), found.end(), [](const Divergence& a, const Divergence& b) { return a.at_ms < b.at_ms; });
  return found;
}

std::string replay_time_text(int64_t ms) {
  char text[40];
  // The remainder is padded to three digits: 61005 gives "61.005 s", not "61.5 s".
  std::snprintf(text, sizeof text, "%lld.%03lld s", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
  return text;
}

}  // namespace panelsim::replay
