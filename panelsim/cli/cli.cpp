/*
 * Binds the options of the subcommands to plain structs and variables, parses the arguments once,
 * then passes control to the module of the subcommand that was given. The run command is driven
 * from here: its arguments become SimulatorOptions, the recording and the simulator are made,
 * registers are set, and then either the project's triggers or a named macro run. Both ways end in
 * finish_run, which prints what was asked for and gives the exit code. Errors travel as exceptions
 * up to run_cli, which turns std::invalid_argument into 2 and other std::exceptions into 1.
 */
#include "panelsim/cli/cli.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "panelsim/commands/command_code.h"
#include "panelsim/commands/fault_injection.h"
#include "panelsim/text/input_excerpt.h"
#include "panelsim/text/number_text.h"
#include "panelsim/text/shown_path.h"
#include "panelsim/cli/new_macro.h"
#include "panelsim/cli/record_option.h"
#include "panelsim/cli/register_dump.h"
#include "panelsim/cli/run_triggers.h"
#include "panelsim/cli/serve_module.h"
#include "panelsim/plugins/plugin_loader.h"
#include "panelsim/project/project_file.h"
#include "panelsim/project/run_limits.h"
#include "panelsim/registers/register_set.h"
#include "panelsim/registers/register_values.h"
#include "panelsim/dispatch/run_guard.h"
#include "panelsim/mutation/mutate_command.h"
#include "panelsim/test_run/runner.h"
#include "panelsim/cli/replay_module.h"
#include "panelsim/io/can_bus.h"
#include "panelsim/session/register_write.h"
#include "panelsim/session/run_report.h"
#include "panelsim/session/simulator.h"
#include "panelsim/session/verdict.h"
#include "panelsim/cli/summary.h"
#include "panelsim/triggers/duration_text.h"

namespace panelsim {
namespace {

// The values of run as the parser stores them. Registers, fault rules, ranges and durations stay
// text here and are read by run_command and its helpers, after the parser is done.
struct RunArguments {
  std::string project;
  std::string macro;
  std::vector<std::string> sets;
  int repeat = 1;
  int arg = 0;
  std::string frames;
  bool no_frames = false;
  std::string trace;
  std::string output;
  std::string plugin_dir;
  std::vector<std::string> fails;
  std::vector<std::string> allowed_failures;
  std::string dump;
  std::vector<std::string> shows;
  bool virtual_time = false;
  std::vector<std::string> can_injects;
  // Empty when the option is not given, which leaves the project's own limit in force; a typed 0
  // is a value of its own and means no limit.
  std::optional<double> timeout_s;
  std::optional<int64_t> max_requests;  // signed, so that "-3" is refused rather than wrapped
  uint64_t trace_cap = kDefaultTraceCapBytes;
  std::string for_duration;                                 // no MACRO: run the project's triggers
  std::vector<std::pair<std::string, std::string>> ats;     // TIME, AREA:INDEX=VALUE[,VALUE...]
  RecordOptions record;                                     // with --for
};

// "AREA:INDEX=VALUE[,VALUE...]": consecutive elements from INDEX, stored as every write from
// outside is (a device area's on its device). Returns the area set.
const RegisterArea& apply_set(Simulator& simulator, const std::string& text) {
  // An empty problem means success, so the write is tried only after the text was read, and both
  // kinds of failure leave through the one throw with the option's name in front.
  RegisterSet set;
  std::string problem = parse_register_set(text, &set);
  if (problem.empty()) {
    problem = write_registers(simulator.registers(), simulator.modbus_areas(), set, WriteTime::kBeforeTheStart).problem;
  }
  if (!problem.empty()) throw std::invalid_argument("--set: " + problem);
  // The pointer is dereferenced without a check: a set that was written without a problem names an
  // area that exists. Keep this after the throw.
  return *simulator.registers().find(set.area);
}

// What --show and --dump ask for, then the exit status; returns the exit code.
int finish_run(std::ostream& out, Simulator& simulator, const std::vector<RegisterRange>& shows,
               const std::string& dump, const std::vector<RegisterChange>& changes, ExitStatus status) {
  // Reads the registers as they stand now, so finish_run belongs after the run. The ranges were
  // parsed earlier, against the same register set.
  for (const RegisterRange& range : shows) {
    out << "registers " << range.area << " " << range.first << "-" << range.last << ":\n";
    print_register_range(out, simulator.registers(), range);
  }
  // An empty name means that no dump was asked for. If writing throws, no exit status is printed
  // and the handlers in run_cli choose the exit code.
  if (!dump.empty()) {
    write_register_dump(dump, simulator.registers(), changes);
    out << "registers written to " << dump << "\n";
  }
  print_exit_status(out, status);
  return exit_code(status);
}

// The project's triggers run with --for, a named macro without; the options of one are refused
// with the other.
void check_run_form(const RunArguments& a, const CLI::App& run_app) {
  // MACRO and --for are exclusive and one of them is needed: "run p.toml" is refused here, "run
  // p.toml --for 5s" passes, and "run p.toml blink --for 5s" is refused further down.
  if (a.macro.empty() && a.for_duration.empty()) {
    throw std::invalid_argument("name the MACRO to run, or run the project's triggers with --for DURATION");
  }
  if (a.macro.empty()) {
    for (const char* option : {"--repeat", "--arg"}) {
      // Asks the parser whether the option was typed instead of looking at its value: "--repeat 1"
      // equals the default in RunArguments and would go unnoticed otherwise.
      if (run_app.count(option) > 0) {
        throw std::invalid_argument(std::string(option) + " runs a named macro; --for runs the project's triggers");
      }
    }
    // The checks below are for a named macro; --at and --record are allowed with --for.
    return;
  }
  if (!a.for_duration.empty()) {
    throw std::invalid_argument("--for runs the project's triggers: name no MACRO (" + input_excerpt(a.macro) + ")");
  }
  // From here a macro is named and --for is absent, so what belongs to a session of triggers is
  // refused.
  if (!a.ats.empty()) throw std::invalid_argument("--at needs --for DURATION, and no MACRO");
  if (!a.record.file.empty()) {
    throw std::invalid_argument(std::string(kRecordOption) +
                                " records a session of the project's triggers: use it with --for DURATION and no "
                                "MACRO, or with serve");
  }
}

// The order matters: text options are read first, then the recording is made, then the simulator,
// so that a mistake in the arguments ends the command before a macro has run.
int run_command(const RunArguments& a, std::ostream& out, std::ostream& err) {
  TriggeredArguments triggered;
  // Filled for a run of the triggers only; with a named macro it keeps its defaults and is not
  // used.
  if (a.macro.empty()) triggered = parse_triggered_arguments(a.for_duration, a.ats, a.virtual_time);
  SimulatorOptions options;
  options.plugin_dir = a.plugin_dir;
  options.output_dir = a.output;
  options.frames_dir = a.frames;
  options.write_frames = !a.no_frames;
  options.trace_file = a.trace;
  options.virtual_time = a.virtual_time;
  options.can_inject = a.can_injects;
  // Over the project's [run] limits (project/run_limits.h), named as typed for the stop message.
  options.command_line_limits.timeout_s = a.timeout_s;
  // The setting's text goes with the value so that a stop can name what the user typed. Without
  // the option both stay unset.
  if (a.timeout_s) options.command_line_limits.timeout_setting = "--timeout " + number_text(*a.timeout_s);
  if (a.max_requests) {
    // The cast cannot wrap, because the parser's range check lets no negative number through; -3
    // would otherwise become 18446744073709551613, in effect no limit.
    options.command_line_limits.max_requests = static_cast<uint64_t>(*a.max_requests);
    options.command_line_limits.max_requests_setting = "--max-requests " + std::to_string(*a.max_requests);
  }
  options.trace_cap = a.trace_cap;
  for (const std::string& rule : a.fails) options.faults.push_back(FaultInjection::parse(rule));
  for (const std::string& allowed : a.allowed_failures) {
    options.allowed_failures.push_back(parse_command_code(
        allowed, "--allow-failure", "--allow-failure takes COMMAND:CODE, not \"" + allowed + "\""));
  }

  // Made before anything runs: a file that cannot be made is a mistake of the command line.
  recording::RecordingHeader header{"run", a.project, a.virtual_time, {}};
  // Needed only for a recording: with no file named, the condition ends before the text is parsed
  // and header.sets stays empty.
  for (const std::string& text : a.sets) {
    // A --set that cannot be read is refused below with its message; the header keeps those that can.
    if (RegisterSet set; !a.record.file.empty() && parse_register_set(text, &set).empty()) header.sets.push_back(set);
  }
  // Declared before the simulator and so destroyed after it, which keeps the recorder that
  // run_project_triggers receives alive for as long as the simulator exists. A run of a named
  // macro gets here with no file, as check_run_form refuses --record there.
  SessionRecording recording(a.record, header, err);

  // From here on SIGINT and SIGTERM end the run and the session with the summary.
  InterruptScope interrupts;
  Simulator simulator(load_project(a.project), options, out);
  // Applied in the order typed, so when two --set options name the same register, the later one is
  // written last.
  for (const std::string& set : a.sets) {
    // As an operator's entry on the panel: a retentive area keeps it with the run's state.
    if (const RegisterArea& area = apply_set(simulator, set); area.retentive) {
      out << "retentive: --set " << set << ": area '" << area.name
          << "' is retentive, so the value is saved with the state after the run\n";
    }
  }
  // Read before the run although they are printed after it: a range that is refused then costs no
  // run. They need the simulator, since they are checked against its registers.
  std::vector<RegisterRange> shows;
  for (const std::string& show : a.shows) shows.push_back(parse_register_range(show, simulator.registers()));
  // The recording has the last word on the status here: what its verdict returns is what
  // finish_run prints and turns into the exit code.
  if (a.macro.empty()) {
    const TriggeredOutcome done = run_project_triggers(simulator, triggered, out, recording.recorder());
    return finish_run(out, simulator, shows, a.dump, done.changes, recording.verdict(done.status, out));
  }
  // Null for a name the project does not have. That is not refused here: sub_macro is then false
  // and run_by_hand still gets the name.
  const RuntimeMacro* macro = simulator.macros().find_by_name(a.macro);
  const bool sub_macro = macro != nullptr && macro->plugin->sub_entry != nullptr;
  RunReport report;
  report.macro = a.macro;
  SessionEvents events;
  // The signal is looked at before each round, the first included, so a signal that came while the
  // session was being set up leaves report.runs at 0. With --repeat 5 and a signal during the
  // second run, no third one starts.
  for (int i = 0; i < a.repeat && InterruptScope::signal_seen() == 0; ++i) {
    // The cast keeps the value, because the parser accepts only -32768 to 32767 for --arg.
    report.outcome = simulator.run_by_hand(a.macro, static_cast<int16_t>(a.arg));
    // Counts every run that was started, also one that did not return; last_result and failed_runs
    // take in only runs that returned.
    ++report.runs;
    events.last_end = report.outcome.end;
    // A run that ended in another way has no result to read and ends the repetition. The reason is
    // already kept in events.last_end for the verdict.
    if (report.outcome.end != RunEnd::kReturned) break;
    report.last_result = report.outcome.result;
    // A main macro reports failure by a result other than 0, while a sub-macro's result is a value
    // for its caller. Results 0, 3, 0 give one failed run for a main macro and none for a
    // sub-macro; last_result is 0 in both cases.
    if (!sub_macro && report.outcome.result != 0) ++report.failed_runs;
  }
  std::vector<std::string> plugins;
  for (const RuntimeMacro& m : simulator.macros().macros()) plugins.push_back(shown_path(m.plugin->path));
  print_run_report(out, report.outcome, simulator.limits(), plugins);
  // Comes before the changes, failures and signal are read, so that whatever the shutdown still
  // does to them is part of the report.
  simulator.shutdown(out);
  report.changes = register_changes(simulator.registers());
  // Asked again after the shutdown, since the loop may have ended for another reason and a signal
  // may have come since.
  events.interrupted = InterruptScope::signal_seen() != 0;
  events.macro_failed = report.failed_runs > 0;
  events.requests_failed = simulator.failures().any_unexpected();
  report.status = verdict(events);
  report.interrupt_signal = InterruptScope::signal_seen();
  print_summary(out, simulator, report);
  (void)err;
  return finish_run(out, simulator, shows, a.dump, report.changes, report.status);
}

}  // namespace

int run_cli(int argc, char** argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"panelsim: runs the project's macro plug-ins on a PC, as the panel would"};
  // Exactly one subcommand is required. The dispatch at the end relies on this: when none of the
  // others was parsed, it must be new-macro.
  app.require_subcommand(1);

  // The parser keeps references to these fields and fills them in parse(), so this struct and the
  // ones below have to live in this scope, not in a helper that returns earlier.
  RunArguments run;
  CLI::App* run_app = app.add_subcommand("run", "Run a macro of a project, or its triggers, and print a summary");
  run_app->add_option("PROJECT", run.project, "Project file (TOML)")->required();
  run_app->add_option("MACRO", run.macro, "Name of the macro in the project file (none with --for)");
  run_app->add_option("--for", run.for_duration,
                      "Run the project's triggers for DURATION (500ms, 5s, 10m) instead of one macro");
  // Each --at takes two values, which become one pair: "--at 2s LW:0=1" adds ("2s", "LW:0=1").
  // Without extra arguments turned off it would go on and swallow PROJECT.
  run_app->add_option("--at", run.ats, "With --for: write registers at TIME: TIME AREA:INDEX=VALUE[,VALUE...]")
      ->allow_extra_args(false);
  // Repeatable options take one value each, so that PROJECT and MACRO may follow them.
  run_app->add_option("--set", run.sets, "Set registers before the run: AREA:INDEX=VALUE[,VALUE...]")
      ->allow_extra_args(false);
  // The lower bound keeps 0 and negative counts out, with which the loop in run_command would end
  // without a run.
  run_app->add_option("--repeat", run.repeat, "Run the macro N times")->check(CLI::Range(1, 1000000));
  run_app->add_option("--arg", run.arg, "Argument of a sub-macro")->check(CLI::Range(-32768, 32767));
  auto* frames = run_app->add_option("--frames", run.frames, "Folder for the PNG frames");
  // Giving both is a usage error, so run_command can copy the folder and the flag without deciding
  // between them.
  run_app->add_flag("--no-frames", run.no_frames, "Write no PNG frames")->excludes(frames);
  run_app->add_option("--trace", run.trace, "Write one JSON line per request to FILE ('-': console)");
  run_app->add_option("--output", run.output, "Output folder (frames, services' files)");
  run_app->add_option("--plugin-dir", run.plugin_dir, "Folder of the plug-ins (.so)");
  run_app->add_option("--fail", run.fails, "Make requests fail: COMMAND:CODE or COMMAND:CODE@N")
      ->allow_extra_args(false);
  run_app->add_option("--allow-failure", run.allowed_failures,
                      "Accept failures that the macro expects: COMMAND:CODE")
      ->allow_extra_args(false);
  run_app->add_option("--dump", run.dump, "Write every register after the run to FILE as JSON");
  run_app->add_option("--show", run.shows, "Print registers after the run: AREA:FIRST-LAST")
      ->allow_extra_args(false);
  run_app->add_flag("--virtual-time", run.virtual_time, "Delays advance a clock instead of sleeping");
  run_app->add_option("--can-inject", run.can_injects,
                      "CAN frames from another node: FRAME (123#11A2) or a FILE of frames")
      ->allow_extra_args(false);  // one value per --can-inject: PROJECT and MACRO may follow
  run_app->add_option("--timeout", run.timeout_s,
                      "Stop a run after SECONDS (virtual time with --virtual-time); 0: no limit; "
                      "default: the project's [run] timeout, else " + std::to_string(kDefaultRunTimeoutSeconds))
      ->check(CLI::Range(0.0, static_cast<double>(kMaxRunTimeoutSeconds)));
  run_app->add_option("--max-requests", run.max_requests, "Stop a run at its request N+1; 0: no limit")
      ->check(CLI::Range(int64_t{0}, std::numeric_limits<int64_t>::max()));
  // The transform replaces the text before it is stored, so trace_cap holds plain bytes: "2M"
  // arrives as 2 * 1024 * 1024 = 2097152.
  run_app->add_option("--trace-cap", run.trace_cap,
                      "Cut the trace at SIZE bytes (suffixes K, M, G: 1024-based); 0: no cap; default 64M")
      ->transform(CLI::AsSizeValue(false));
  add_record_options(*run_app, run.record);

  scenario::RunnerOptions test;
  CLI::App* test_app = app.add_subcommand("test", "Run the cases of a scenario file and check what they expect");
  test_app->add_option("SCENARIOS", test.scenario_file, "Scenario file (TOML)")->required();
  test_app->add_option("--junit", test.junit, "Write the results as JUnit XML to FILE");
  test_app->add_option("--filter", test.filter, "Run only the cases whose name matches PATTERN (a glob)");
  test_app->add_option("-j,--jobs", test.jobs, "Cases run at once")->check(CLI::Range(1, 256));
  test_app->add_flag("--update-golden", test.update_golden, "Rewrite the golden frames of the cases run");
  test_app->add_flag("--keep-all", test.keep_all,
                     "Keep every case's folder with its trace.jsonl, also of the cases that pass (by default only a case that "
                     "does not pass writes its trace, and one that passes keeps a folder only for files of its own)");
  test_app->add_flag("--fail-fast", test.fail_fast,
                     "End the run at the first case that does not pass: the running cases are ended, the rest not run");
  test_app->add_option("--plugin-dir", test.plugin_dir, "Folder of the plug-ins (.so)");
  test_app->add_option("--output", test.output, "Folder for the cases' folders (default <scenarios folder>/out/<suite>)");
  // The option is kept because the timeout below is tied to it: needs() makes the parser refuse a
  // coverage timeout without --coverage.
  CLI::Option* coverage = test_app->add_option(
      "--coverage", test.coverage,
      "Write the coverage of the macros that ran (HTML, Cobertura XML) to DIR; needs plug-ins built with coverage");
  // Held as text because the parser does not know durations such as 30s; it is converted after the
  // parse, where a bad one is caught with the other errors.
  std::string coverage_timeout;
  test_app->add_option(scenario::kCoverageTimeoutOption, coverage_timeout,
                       "With --coverage: end gcovr when the report takes longer than DURATION (30s, 10m); 0: no "
                       "limit; default " + triggers::duration_text(scenario::kDefaultCoverageTimeoutMs))
      ->needs(coverage);

  mutation::MutateOptions mutate;
  CLI::App* mutate_app = app.add_subcommand(
      "mutate", "Mutation testing: which small faults in the macros' code the scenario file misses (a coverage build)");
  mutate_app->add_option("SCENARIOS", mutate.scenarios, "Scenario file (TOML)")->required();
  mutate_app->add_option("--build-dir", mutate.build, "The coverage build of the macros' plug-ins (cmake --preset coverage)")
      ->required();
  mutate_app->add_option("--macro", mutate.macro, "Mutate only this macro of the project");
  mutate_app->add_option("--filter", mutate.filter,
                         "Run only the cases whose name matches the glob PATTERN, as panelsim test --filter");
  mutate_app->add_option("-j,--jobs", mutate.jobs, "Mutants tried at once (default: the machine's cores)")
      ->check(CLI::Range(1, 256));
  mutate_app->add_option("--output", mutate.output,
                         "Folder of the reports: mutants.json, mutants.html, coverage/ (default BUILD/mutation/<suite>)");

  ServeArguments serve;
  CLI::App* serve_app = app.add_subcommand("serve", "Serve the project's triggers live, for a browser page or a script");
  serve_app->add_option("PROJECT", serve.project, "Project file (TOML)")->required();
  serve_app->add_option("--port", serve.port, "Port to listen on; 0 (the default): one the system picks")
      ->check(CLI::Range(0, 65535));
  serve_app->add_option("--bind", serve.bind, "Address to listen on (default 127.0.0.1; others are reachable from other machines)");
  serve_app->add_option("--plugin-dir", serve.plugin_dir, "Folder of the plug-ins (.so)");
  serve_app->add_flag("--virtual-time", serve.virtual_time, "Delays advance the clock instead of sleeping");
  add_record_options(*serve_app, serve.record);

  replay::ReplayOptions replay_options;
  CLI::App* replay_app = app.add_subcommand("replay", "Run a recorded session again, offline on virtual time, and compare it with the recording");
  replay_app->add_option("FILE", replay_options.recording, "The recording (serve --record, run --for --record)")->required();
  replay_app->add_flag("--strict", replay_options.strict, "Refuse a project file that differs from the one recorded");
  // Both bounds are int64_t so that Range checks in the type of the value. The upper one is 24 *
  // 60 * 60 * 1000 ms, one day.
  replay_app->add_option("--tolerance-ms", replay_options.tolerance_ms,
                         "How far a run's start and end may lie from the recorded ones (default " +
                             std::to_string(replay::kDefaultToleranceMs) + " ms)")
      ->check(CLI::Range(int64_t{0}, int64_t{86400000}));
  replay_app->add_option("--plugin-dir", replay_options.plugin_dir, "Folder of the plug-ins (.so)");
  replay_app->add_option("--project", replay_options.project, "The project file, in place of the one the recording names");
  replay_app->add_option("--to-scenario", replay_options.to_scenario,
                         "Write the replay as a scenario file OUT.scenarios.toml for panelsim test, instead of running it");

  // Filled by the parser as the structs above are. An empty macros_dir means that the option was
  // not given, and place_new_macro then looks for the folder itself.
  std::string macro_name;
  bool sub_macro = false;
  std::string macros_dir;
  CLI::App* new_app = app.add_subcommand(
      "new-macro", "Create a macro folder with a fresh macro ID here (in an empty folder: a new project)");
  new_app->add_option("NAME", macro_name, "Name of the macro (and its folder)")->required();
  new_app->add_flag("--sub", sub_macro, "A sub-macro (_macro_sub) instead of a main macro");
  new_app->add_option("--macros-dir", macros_dir, "The project's macros folder (default: macros/ here)");

  CLI::App* root_app = app.add_subcommand(
      "device-root", "Print the device root: the folder of the CAN tools and exchange files that the plug-ins use");

  // Only parsing happens in this block. The library also throws for --help, which is no error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Prints the help to out or the message to err and returns the library's own code: 0 for help,
    // 106 for a missing required option. All codes but 0 become 2, the code for bad usage.
    const int code = app.exit(error, out, err);
    return code == 0 ? 0 : 2;
  }

  // Kept apart from the parse so that errors of the commands get the program's name in front and
  // their own exit codes.
  try {
    if (run_app->parsed()) {
      check_run_form(run, *run_app);
      return run_command(run, out, err);
    }
    if (test_app->parsed()) {
      // Converted only when typed; otherwise the text is empty and coverage_timeout_ms keeps the
      // default that RunnerOptions gives it.
      if (test_app->count(scenario::kCoverageTimeoutOption) > 0) {
        test.coverage_timeout_ms = triggers::duration_option_ms(scenario::kCoverageTimeoutOption, coverage_timeout);
      }
      return scenario::run_scenarios(test, out, err);
    }
    if (mutate_app->parsed()) return mutation::run_mutate(mutate, out, err);
    if (serve_app->parsed()) return run_serve(serve, out, err);
    if (replay_app->parsed()) return run_replay_module(replay_options, out, err);
    if (root_app->parsed()) {
      out << device_root() << "\n";
      return 0;
    }
    // Only new-macro is left by now. The place is decided before anything is written, so a folder
    // that does not suit leaves no trace.
    const NewMacro made = create_macro_folder(place_new_macro(".", macros_dir), macro_name, sub_macro);
    // Filled only when a new project was started; the same test below chooses between the hint for
    // one macro and the commands for the whole project.
    if (!made.project_files.empty()) {
      out << "started a project of macros:";
      for (const std::filesystem::path& file : made.project_files) out << " " << shown_path(file);
      out << "\n";
    }
    out << "created " << shown_path(made.folder) << " with macro ID " << made.id << "\n"
        << "bind it in the project file:\n"
        << "  [macros." << macro_name << "]\n"
        << "  plugin = \"" << macro_name << ".so\"\n"
        << "  id = \"" << made.id << "\"\n";
    if (made.project_files.empty()) {
      out << "test it, once built: panelsim test " << shown_path(made.scenarios) << "\n";
    } else {
      out << "build and test the project (README.md):\n" << project_commands();
    }
    return 0;
  } catch (const std::invalid_argument& error) {
    // This handler has to stand before the one for std::exception, its base class, which would
    // otherwise take these errors and return 1. A macro name refused by create_macro_folder is a
    // std::runtime_error and so ends in 1.
    err << "panelsim: " << error.what() << "\n";
    return 2;
  } catch (const std::exception& error) {
    err << "panelsim: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace panelsim
