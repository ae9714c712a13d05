#include "panelsim/session/simulator.h"

#include <stdexcept>
#include <system_error>

#include "panelsim/text/input_excerpt.h"
#include "panelsim/text/shown_path.h"
#include "panelsim/project/project_sections.h"
#include "panelsim/session/run_marks.h"
#include "panelsim/session/exit_status.h"
#include "panelsim/session/services_registry.h"
#include "misc_device/misc_device.h"

namespace panelsim {
namespace {

// An empty `path` gives the base folder itself.
std::filesystem::path resolve(const std::filesystem::path& base, const std::filesystem::path& path) {
  return path.is_absolute() ? path : base / path;
}

// An empty result stands for no frames. A folder from the options is used as given, while one from
// the project is relative to the output folder.
std::filesystem::path frames_folder(const Project& project, const SimulatorOptions& options,
                                    const std::filesystem::path& output_dir) {
  if (!options.write_frames) return {};
  if (!options.frames_dir.empty()) return options.frames_dir;
  if (!project.output.frames.empty()) return resolve(output_dir, project.output.frames);
  return output_dir / "frames";
}

}  // namespace

Simulator::Simulator(Project project, const SimulatorOptions& options, std::ostream& console)
    : project_(std::move(project)),
      console_(console),
      output_dir_(options.output_dir.empty() ? resolve(project_.dir, project_.output.dir)
                                             : options.output_dir),
      run_sequence_clock_(options.virtual_time),
      dispatcher_(table_, trace_, &faults_, console),
      screen_(project_.panel),
      frames_(frames_folder(project_, options, output_dir_)),
      modbus_(project_.modbus_devices) {
  std::vector<std::string_view> sections = core_sections();
  for (const std::string_view section : service_sections()) sections.push_back(section);
  refuse_unknown_sections(project_.table, sections);

  registers_.areas() = std::move(project_.areas);  // the register bytes are held once
  const SettledRunLimits settled = settle_run_limits(project_.run, options.case_limits, options.command_line_limits);
  limits_.timeout_s = settled.timeout_s;
  limits_.timeout_setting = settled.timeout_setting;
  limits_.max_requests = settled.max_requests;
  limits_.max_requests_setting = settled.max_requests_setting;
  limits_.virtual_clock = options.virtual_time;
  trace_.set_cap(options.trace_cap);
  trace_.set_clock(run_sequence_clock_.trace_clock());
  set_sanitizer_exit_code(exit_code(ExitStatus::kMacroCrashed));
  for (const FaultRule& rule : options.faults) faults_.add(rule);
  for (const CommandCode& allowed : options.allowed_failures) failures_.allow(allowed);
  dispatcher_.set_failure_observer(&failures_);

  std::error_code ec;
  std::filesystem::create_directories(output_dir_, ec);
  if (ec) throw std::runtime_error("cannot create the output folder " + shown_path(output_dir_) + ": " + ec.message());
  if (const std::string problem = frames_.prepare(); !problem.empty()) throw std::runtime_error(problem);

  trace_path_ = options.trace_file;
  if (trace_path_.empty() && !project_.output.trace.empty()) {
    trace_path_ = resolve(output_dir_, project_.output.trace);
  }
  if (options.kept_trace != nullptr) {
    trace_path_.clear();
    trace_.keep_in(options.kept_trace);
  } else if (trace_path_ == "-") {
    trace_.set_output(&console_);  // watched as it comes: each line is flushed
  } else if (!trace_path_.empty()) {
    trace_file_.open(trace_path_, std::ios::trunc);
    if (!trace_file_) throw std::runtime_error("cannot write the trace file " + shown_path(trace_path_));
    trace_.set_output(&trace_file_);
    // Written in blocks, after each run and when a run is stopped: one write() per request made
    // the trace cost more than the requests.
    trace_.flush_each_line(false);
  }

  loader_.keep_loaded_in(options.resident_plugins);
  load_plugins(options.plugin_dir.empty() ? project_.plugin_dir : options.plugin_dir);

  context_.reset(new ServiceContext{project_.table, project_.dir, output_dir_, registers_, console_,
                                    trace_, options.virtual_time, options.can_inject,
                                    project_.name, options.confine_files, options.listener});
  Services services = create_services(
      *context_, {directory_, dispatcher_, project_.panel, screen_, frames_, console_, trace_, modbus_});
  canvas_service_ = services.canvas;
  services_ = std::move(services.all);
  for (auto& service : services_) service->register_commands(table_);
}

// Runs before any member is destroyed, so the services can still use the context and the session's
// parts. It does not run when the constructor throws.
Simulator::~Simulator() { shutdown(console_); }

void Simulator::load_plugins(const std::filesystem::path& plugin_dir) {
  // The buzzer's requests reach the misc-device stand-in, which the buzzer service reports.
  loader_.use_device_calls(&misc_device::present_device_calls());
  for (const MacroConfig& config : project_.macros) {
    const std::filesystem::path path = resolve(plugin_dir, config.plugin);
    // A plug-in kept loaded was there when it was loaded: no look at the file again each session.
    if (!loader_.kept_loaded(path) && !std::filesystem::exists(path)) {
      throw PluginError("macro '" + config.name + "': no plug-in at " + shown_path(path) +
                        " (build the plug-ins first, or name their folder with --plugin-dir)");
    }
    RuntimeMacro macro;
    macro.name = config.name;
    macro.plugin = &loader_.load(config.name, path, config.id);
    for (const VariableBinding& binding : config.variables) {
      macro.variables.push_back(
          BoundVariable{binding.name, registers_.find(binding.area), binding.first, binding.length});
    }
    directory_.add(std::move(macro));
  }
}

const RuntimeMacro& Simulator::runnable(const std::string& name) const {
  const RuntimeMacro* macro = directory_.find_by_name(name);
  if (macro == nullptr) {
    std::string known;
    for (const RuntimeMacro& m : directory_.macros()) known += (known.empty() ? "" : ", ") + m.name;
    throw std::invalid_argument("the project has no macro named " + input_excerpt(name) + " (it has: " + known + ")");
  }
  if (crashed_) throw std::logic_error("the session ended with a crash: it runs no more macros");
  return *macro;
}

RunOutcome Simulator::run_to_end(const std::string& name, int16_t arg) {
  const RuntimeMacro* macro = &runnable(name);
  failures_.start_run();
  if (trace_.enabled()) run_sequence_clock_.start();  // a session without a trace reads no clock
  RunOutcome outcome = run_guarded(dispatcher_, *macro, arg, limits_);
  // A run that did not return is no completed run: the services hear nothing of it, so that
  // nothing half-done is saved.
  if (outcome.end == RunEnd::kReturned) {
    for (auto& service : services_) service->on_run_end();
  }
  if (outcome.end == RunEnd::kCrashed) crashed_ = true;
  if (trace_file_.is_open()) trace_.flush();
  // A crash or a stop is reported first; a trace that could not be written is then secondary.
  if (outcome.end == RunEnd::kReturned) check_trace_written();
  return outcome;
}

RunOutcome Simulator::run_by_hand(const std::string& name, int16_t arg) {
  if (!trace_.enabled()) return run_to_end(name, arg);
  runnable(name);  // a run that cannot start gets no marks
  run_sequence_clock_.start();
  const TraceRun run{name, kByHand, trace_.now_ms()};
  trace_.mark_run_start(run);
  const RunOutcome outcome = run_to_end(name, arg);
  mark_run_end(trace_, run, trace_.now_ms(), outcome);  // flushes the trace
  return outcome;
}

void Simulator::check_trace_written() {
  // The trace is flushed after each run, so a full disk shows as a failed stream.
  if (trace_file_.is_open() && trace_file_.fail()) {
    throw std::runtime_error("cannot write the trace file " + shown_path(trace_path_) +
                             " (is the disk full?); the trace is incomplete");
  }
}

void Simulator::shutdown(std::ostream& report) {
  if (shut_down_) return;
  // Set before the loop, so that the destructor does not notify the services a second time if one
  // of them throws.
  shut_down_ = true;
  for (auto& service : services_) service->on_shutdown(report);
}

}  // namespace panelsim
