#include "panelsim/test_run/case_run.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>

#include "panelsim/commands/fault_injection.h"
#include "panelsim/registers/register_set.h"
#include "panelsim/case_pool/case_console.h"
#include "panelsim/checks/expectations.h"
#include "panelsim/partners/modbus_peer_changes.h"
#include "panelsim/partners/modbus_peers.h"
#include "panelsim/partners/peers.h"
#include "panelsim/checks/session_observation.h"
#include "panelsim/test_run/step_run.h"
#include "panelsim/session/register_write.h"
#include "panelsim/session/run_report.h"
#include "panelsim/session/simulator.h"

namespace panelsim::scenario {
namespace {

// A case's mistake that only shows against the project: no such area, a bad --fail rule.
class CaseError : public std::runtime_error {
 public:
  CaseError(const SourcePos& pos, const std::string& message) : std::runtime_error(pos.str() + ": " + message) {}
};

void write_given_files(const Case& c, const std::filesystem::path& folder) {
  std::error_code ec;
  for (const GivenFile& file : c.given.files) {
    const std::filesystem::path path = folder / file.path;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << file.bytes;
    if (!out) throw CaseError(file.pos, "cannot write " + path.string());
  }
}

// Stores `writes` as every write from outside is stored: those on a device area on its device,
// one of `devices`.
void apply_writes(RegisterBank& registers, ModbusAreas& devices, const std::vector<RegisterWrite>& writes,
                  bool retentive_only) {
  for (const RegisterWrite& write : writes) {
    RegisterSet set;
    std::string problem = parse_register_set(write.text, &set);
    const RegisterArea* area = registers.find(set.area);
    if (problem.empty() && retentive_only && area != nullptr && !area->retentive) {
      problem = "area '" + set.area + "' is not retentive (retentive = true in the project)";
    }
    if (problem.empty()) problem = write_registers(registers, devices, set, WriteTime::kBeforeTheStart).problem;
    if (!problem.empty()) throw CaseError(write.pos, problem);
  }
}

std::string describe(Outcome outcome) {
  switch (outcome) {
    case Outcome::kReturns: return "the macro returns";
    case Outcome::kCrashes: return "the macro crashes";
    case Outcome::kTimesOut: return "the run times out";
    case Outcome::kStopped: break;
  }
  return "the run stops";
}

// `runs` runs were started; the last ended as `last` did.
std::string request_summary(const Observation& seen, const std::string& macro, int runs, const RunOutcome& last) {
  std::ostringstream out;
  if (!macro.empty()) {  // a case of steps says what ran in its steps' summary
    out << "ran " << macro << " " << runs << (runs == 1 ? " time" : " times") << ", ";
    if (last.end == RunEnd::kReturned) {
      out << "result " << seen.result << "\n";
    } else {
      out << (runs == 1 ? "the run " : "the last run ") << describe_end(last) << "\n";
    }
  }
  out << "requests:";
  bool any = false;
  for (int i = 0; i < kCommandCount; ++i) {
    if (seen.counts[i] == 0) continue;
    out << " " << command_name(i) << " " << seen.counts[i];
    any = true;
  }
  out << (any ? "" : " none") << "\n";
  for (const FailedRequests& f : seen.failures) {
    out << "failed: " << f.command << " with code " << f.code << ", " << f.count << (f.count == 1 ? " time" : " times")
        << (f.unexpected ? "" : f.allowed ? " (allowed)" : " (injected)") << ", first of " << f.first << "\n";
  }
  return out.str();
}

// The case's trace.jsonl, from what the session kept. A trace that cannot be written makes a
// passing case an error; a case that failed already keeps its own report, which says so too.
void write_kept_trace(const KeptTrace& kept, const std::filesystem::path& folder, CaseReport* report) {
  if (kept.empty()) return;  // no run started
  const std::filesystem::path path = folder / kTraceFileName;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << kept.text();
  out.flush();
  if (out) return;
  const std::string problem = "cannot write the case's trace " + path.string();
  if (report->verdict == Verdict::kPassed) {
    report->verdict = Verdict::kError;
    report->error = problem;
  } else {
    report->output += problem + "\n";
  }
}

// Whether `folder` holds the files the case was given, as they were given, the folders they lie
// in, and nothing else: then the case left nothing of its own there.
bool holds_only_given(const std::filesystem::path& folder, const std::vector<GivenFile>& files) {
  if (files.empty()) {  // most cases: one read of the folder
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool empty = true;
    // readdir64: on a 32-bit build, readdir fails at the first entry whose place in the folder
    // does not fit 32 bits (ext4's are hashes), which would make a full folder look empty.
    errno = 0;
    while (const dirent64* entry = ::readdir64(dir)) {
      const std::string_view name = entry->d_name;
      empty = empty && (name == "." || name == "..");
    }
    empty = empty && errno == 0;  // a folder that could not be read holds something, for all we know
    ::closedir(dir);
    return empty;
  }
  std::map<std::string, const std::string*> given;
  std::set<std::string> folders;
  for (const GivenFile& file : files) {
    const std::filesystem::path path = file.path.lexically_normal();
    given[path.string()] = &file.bytes;
    for (std::filesystem::path up = path.parent_path(); !up.empty(); up = up.parent_path()) folders.insert(up.string());
  }
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator entry(folder, ec), end; entry != end; entry.increment(ec)) {
    if (ec) return false;
    const std::string name = entry->path().lexically_relative(folder).string();
    const std::filesystem::file_status status = entry->symlink_status(ec);
    if (std::filesystem::is_directory(status)) {
      if (folders.count(name) == 0) return false;
      continue;
    }
    const auto file = given.find(name);
    if (ec || !std::filesystem::is_regular_file(status) || file == given.end()) return false;
    if (entry->file_size(ec) != file->second->size() || ec) return false;
    std::ifstream in(entry->path(), std::ios::binary);
    if (!in) return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes != *file->second) return false;
  }
  return !ec;
}

// Every text of the report names the case's folder, not the working folder it ran in.
void name_case_folder_in(CaseReport* report, const std::filesystem::path& working, const std::filesystem::path& kept) {
  const std::string from = working.string(), to = kept.string();
  name_case_folder(report->error, from, to);
  name_case_folder(report->output, from, to);
  for (std::string& note : report->notes) name_case_folder(note, from, to);
  for (std::string& line : report->run_report) name_case_folder(line, from, to);
  for (Mismatch& m : report->mismatches) {
    for (std::string* text : {&m.what, &m.expected, &m.actual}) name_case_folder(*text, from, to);
  }
}

// After the case: its working folder becomes its folder when the case did not pass, when asked,
// or when the case left files of its own; otherwise it is emptied for the next case. A folder
// that cannot be kept makes a passing case an error; a case that failed keeps its report, which
// then says so too.
void settle_folder(const Case& c, const CaseSettings& settings, CaseReport* report) {
  WorkingFolder& working = *settings.working;
  const bool keep = report->verdict != Verdict::kPassed || settings.keep_all ||
                    !holds_only_given(working.path(), c.given.files);
  std::string problem;
  if (!keep) {
    if (!c.given.files.empty()) problem = working.empty_out();
    if (problem.empty()) return;
  } else {
    problem = working.keep_as(settings.folder);
    if (problem.empty()) return;
    problem = "cannot keep the case's folder: " + problem;
  }
  if (report->verdict == Verdict::kPassed && keep) {
    report->verdict = Verdict::kError;
    report->error = problem;
  } else {
    report->output += problem + "\n";
  }
}

void mark(const CaseSettings& settings, CasePhase phase) {
  if (settings.phase != nullptr) settings.phase->set(phase);
}

}  // namespace

RunLimitSettings case_run_limits(const Case& c) {
  RunLimitSettings limits;
  if (c.run.timeout_ms) {
    limits.timeout_s = static_cast<double>(*c.run.timeout_ms) / 1000;
    limits.timeout_setting = "run.timeout_ms = " + std::to_string(*c.run.timeout_ms) + " at " + c.run.timeout_pos.str();
  }
  return limits;
}

CaseReport run_case(const Project& project, const Case& c, const CaseSettings& settings) {
  const auto started = std::chrono::steady_clock::now();
  CaseReport report;
  // What the session prints goes on to the runner as it comes (the case's output, bounded there).
  CaseConsole console(settings.console_fd);
  KeptTrace kept_trace;
  const std::filesystem::path& folder = settings.working->path();
  bool entered = false;
  try {
    settings.working->enter();
    entered = true;
    write_given_files(c, folder);
    // The case's folder stands in for the project's: data files, state file and output go here.
    Project fresh = project;
    fresh.dir = folder;
    RegisterBank initial;
    initial.areas() = fresh.areas;
    ModbusAreas no_devices({});  // a retentive area lives on no device
    apply_writes(initial, no_devices, c.given.retentive, true);
    fresh.areas = initial.areas();

    SimulatorOptions options;
    options.plugin_dir = settings.plugin_dir;
    options.resident_plugins = settings.resident_plugins;
    options.output_dir = folder;  // the session writes no output of its own there
    options.write_frames = false;  // golden frames are compared in memory
    options.kept_trace = &kept_trace;  // written below when someone will read it
    options.confine_files = true;  // a state file or database named outside stays in the folder
    options.virtual_time = c.given.virtual_time;
    options.case_limits = case_run_limits(c);  // each run's limit, enforced in the session
    for (const FailureExpect& failure : expected_failures(c)) {
      options.allowed_failures.push_back(CommandCode{failure.command, failure.code});
    }
    for (const RegisterWrite& rule : c.given.faults) {
      try {
        options.faults.push_back(FaultInjection::parse(rule.text));
      } catch (const std::invalid_argument& error) {
        throw CaseError(rule.pos, error.what());
      }
    }
    bool uses_can = c.expect.can_sent.has_value();
    for (const Peer& peer : c.peers) uses_can = uses_can || peer.kind == PeerKind::kCan;
    if (uses_can) Peers::clear_can_bus();  // such cases run one at a time (runner.cpp)
    Peers peers(c.peers);
    options.can_inject = peers.frames_at_start();
    // The case's Modbus devices answer before the session connects to them; the project's other
    // devices cannot be reached.
    ModbusPeers modbus_peers(c.modbus_peers);
    modbus_peers.start(&fresh, folder);

    Observation seen;
    RunOutcome ended;
    int started_runs = 0;
    std::string steps_summary;  // a case of steps: what the triggers did
    {
      Simulator simulator(std::move(fresh), options, console);
      apply_writes(simulator.registers(), simulator.modbus_areas(), c.given.registers, false);
      if (c.steps.empty() && simulator.macros().find_by_name(c.run.macro) == nullptr) {
        throw CaseError(c.run.pos, "the project has no macro named '" + c.run.macro + "'");
      }
      // The peers end before the session does, also when a run throws.
      struct StopPeers {
        Peers& peers;
        ~StopPeers() { peers.stop(); }
      } stop_peers{peers};
      peers.start(simulator);
      if (!c.steps.empty()) {
        ModbusPeerChanges peer_changes(c.modbus_peers, modbus_peers);
        std::optional<ModbusWriteWatch> write_watch;
        if (settings.write_watch != nullptr) write_watch.emplace(c.modbus_peers, modbus_peers, *settings.write_watch);
        const StepsWatch watch{settings.run_watch, write_watch ? &*write_watch : nullptr};
        const StepsOutcome steps = run_steps(simulator, c, {folder, settings.update_golden, c.pos, settings.golden_writes, c.name}, console, peer_changes, peers, &report, watch);
        ended = steps.ended;
        seen.result = steps.result;
        steps_summary = steps.summary;
      }
      for (int i = 0; c.steps.empty() && i < c.run.runs; ++i) {
        ended = simulator.run_by_hand(c.run.macro, c.run.arg);
        ++started_runs;
        if (ended.end != RunEnd::kReturned) break;
        seen.result = ended.result;
      }
      // What follows the runs has a bound of its own in the runner, and a hang there is no
      // timeout of the macro's.
      mark(settings, CasePhase::kStoppingPeers);
      peers.stop();
      mark(settings, CasePhase::kChecking);
      std::vector<std::string> plugins;
      for (const RuntimeMacro& m : simulator.macros().macros()) plugins.push_back(m.plugin->path.string());
      // The crash or stop report, kept apart: the console shows it beside the mismatches (its
      // first line for a case that expected it), the JUnit file once in the case's output.
      std::ostringstream run_report;
      print_run_report(run_report, ended, simulator.limits(), plugins);
      std::istringstream lines(run_report.str());
      for (std::string line; std::getline(lines, line);) report.run_report.push_back(line);
      simulator.shutdown(console);
      modbus_peers.stop();  // after the session, which may still talk to them while it shuts down
      const int result = seen.result;
      seen = observe_session(simulator, {}, c.expect.frame || !c.expect.pixels.empty());
      seen.result = result;
    }
    seen.debug = console.debug_lines();
    for (const auto& [pos, problem] : peers.problems()) {
      report.mismatches.push_back({pos, "peer", "the script plays out", problem});
    }
    const Outcome outcome = ended.end == RunEnd::kReturned  ? Outcome::kReturns
                            : ended.end == RunEnd::kCrashed ? Outcome::kCrashes
                            : ended.end == RunEnd::kTimedOut ? Outcome::kTimesOut
                                                              : Outcome::kStopped;
    if (outcome != c.expect.outcome) {
      const SourcePos& pos = c.expect.outcome == Outcome::kReturns ? c.run.pos : c.expect.outcome_pos;
      report.mismatches.push_back({pos, "outcome", describe(c.expect.outcome),
                                   outcome == Outcome::kReturns ? "the macro returned " + std::to_string(seen.result)
                                                                : "the run " + describe_end(ended)});
    }
    report.ended_process = outcome != Outcome::kReturns;
    // The rest is checked after the runs returned, and after a crash or a stop that the case
    // expects, against what the session held when the run ended (its registers, files, frames,
    // CAN frames). After a crash or a stop that it did not expect, the outcome says what went wrong.
    if (outcome == Outcome::kReturns || outcome == c.expect.outcome) {
      CheckSettings check{folder, settings.update_golden, c.pos, settings.golden_writes, c.name};
      check_expectations(c.expect, seen, check, &report);
      modbus_peers.check(c.expect, &report);
    }
    report.verdict = report.mismatches.empty() ? Verdict::kPassed : Verdict::kFailed;
    report.output = steps_summary + request_summary(seen, c.run.macro, started_runs, ended) + modbus_peers.summary();
  } catch (const std::exception& error) {
    report.verdict = Verdict::kError;
    report.error = error.what();
  }
  if (entered) {
    if (report.verdict != Verdict::kPassed || settings.keep_all) write_kept_trace(kept_trace, folder, &report);
    settle_folder(c, settings, &report);
  }
  name_case_folder_in(&report, folder, settings.folder);
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return report;
}

}  // namespace panelsim::scenario
