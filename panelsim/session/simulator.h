#ifndef PANELSIM_SIMULATOR_H
#define PANELSIM_SIMULATOR_H

// One simulator session: the project's register areas, every plug-in loaded and checked, the
// dispatcher with every service of services_registry.cpp, the screen and its frames. Runs macros
// one top-level run at a time.

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "panelsim/graphics/canvas_service.h"
#include "panelsim/services/chaining.h"
#include "panelsim/dispatch/command_table.h"
#include "panelsim/dispatch/dispatcher.h"
#include "panelsim/commands/fault_injection.h"
#include "panelsim/graphics/frame_writer.h"
#include "panelsim/plugins/macro_directory.h"
#include "panelsim/plugins/plugin_loader.h"
#include "panelsim/project/project_file.h"
#include "panelsim/registers/register_bank.h"
#include "panelsim/dispatch/request_failures.h"
#include "panelsim/dispatch/run_guard.h"
#include "panelsim/graphics/screen.h"
#include "panelsim/modbus/modbus_areas.h"
#include "panelsim/dispatch/service.h"
#include "panelsim/trace_lines/kept_trace.h"
#include "panelsim/dispatch/trace.h"
#include "panelsim/session/run_sequence_clock.h"

namespace panelsim {

struct SimulatorOptions {
  std::filesystem::path plugin_dir;  // empty: the project's plug-in folder
  std::filesystem::path output_dir;  // empty: the project's [output] dir
  std::filesystem::path frames_dir;  // empty: the project's [output] frames, else <output>/frames
  bool write_frames = true;          // false: "Render" updates the screen but writes no PNG
  std::filesystem::path trace_file;  // empty: the project's [output] trace, if any; "-": console
  std::vector<FaultRule> faults;
  std::vector<CommandCode> allowed_failures;  // failures the macro expects (--allow-failure)
  bool virtual_time = false;
  std::vector<std::string> can_inject;  // CAN frames from another node, or files of them
  // The run limits that a scenario case and the command line set, over the project's [run]; one
  // rule settles them (project/run_limits.h).
  RunLimitSettings case_limits;
  RunLimitSettings command_line_limits;
  uint64_t trace_cap = kDefaultTraceCapBytes;  // bytes, 0: no cap
  // Not null: the trace is kept there, in memory, instead of written (a scenario case's, which
  // the case writes when someone will read it); it must outlive the session.
  KeptTrace* kept_trace = nullptr;
  // A scenario case: the files the services keep (database, retentive state) stay inside the
  // project folder, however the project names them (ServiceContext::confined).
  bool confine_files = false;
  // Plug-ins kept loaded across the sessions of this process (null: loaded for this session).
  ResidentPlugins* resident_plugins = nullptr;
  // Hears the services' debug lines as they come (a live view); null: none.
  ServiceListener* listener = nullptr;
};

class Simulator {
 public:
  // Loads every plug-in of the project. Throws PluginError or std::runtime_error.
  Simulator(Project project, const SimulatorOptions& options, std::ostream& console);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // One top-level run of the macro named `name` in the project file (a sub-macro gets `arg`),
  // guarded and bounded by the limits (run_guard.h). Only a run that returned is a completed run
  // for the services (on_run_end: the retentive state is saved); after a crash the session takes
  // no more runs. Throws std::invalid_argument for an unknown name, std::logic_error after a crash,
  // and std::runtime_error when the trace file could not be written.
  RunOutcome run_to_end(const std::string& name, int16_t arg = 0);
  // The same between the marks of a run by hand in the trace: for a session without triggers
  // (a session of triggers marks each run through its scheduler, triggers/trace_run_marks.h).
  RunOutcome run_by_hand(const std::string& name, int16_t arg = 0);
  // The same as run_to_end, for callers that only want the entry point's result (0 when it did not return).
  int run(const std::string& name, int16_t arg = 0) { return run_to_end(name, arg).result; }
  // Tells every service that the session ends; runs once (the destructor calls it too).
  void shutdown(std::ostream& report);

  // The project as read; its areas have moved to registers().
  const Project& project() const { return project_; }
  RegisterBank& registers() { return registers_; }
  const RegisterBank& registers() const { return registers_; }
  const Dispatcher& dispatcher() const { return dispatcher_; }
  // For serving requests outside a run: hold a Dispatcher::Serving scope on it.
  Dispatcher& dispatcher() { return dispatcher_; }
  // The requests that failed, and whether any failed that was neither injected nor allowed.
  const RequestFailures& failures() const { return failures_; }
  const FaultInjection& faults() const { return faults_; }
  // For rules added and taken away while the session runs (serve's page).
  FaultInjection& faults() { return faults_; }
  const MacroDirectory& macros() const { return directory_; }
  const FrameWriter& frames() const { return frames_; }
  const CanvasService& canvases() const { return *canvas_service_; }
  const std::filesystem::path& output_dir() const { return output_dir_; }
  const std::filesystem::path& trace_path() const { return trace_path_; }
  const Trace& trace() const { return trace_; }
  // For what gives the trace its clock or marks its runs (a session of triggers); the trace's
  // clock is the run sequence's (run_sequence_clock.h) until one is given.
  Trace& trace() { return trace_; }
  const RunLimits& limits() const { return limits_; }
  const Screen& screen() const { return screen_; }
  // The connections to the project's Modbus devices and the areas bound to them: for the
  // triggers' polls and the live view. They serve no request, so they need no Dispatcher::Serving
  // scope.
  ModbusAreas& modbus_areas() { return modbus_; }
  const ModbusAreas& modbus_areas() const { return modbus_; }
  // The session's service of type T, or null: for those that look at what a run did.
  template <class T>
  T* find_service() const {
    for (const auto& service : services_) {
      if (T* found = dynamic_cast<T*>(service.get())) return found;
    }
    return nullptr;
  }

 private:
  void load_plugins(const std::filesystem::path& plugin_dir);
  // The macro named `name`; throws as run_to_end says when it cannot run.
  const RuntimeMacro& runnable(const std::string& name) const;
  // Throws std::runtime_error when a trace line could not be written.
  void check_trace_written();

  Project project_;
  std::ostream& console_;
  RegisterBank registers_;
  std::filesystem::path output_dir_;
  std::filesystem::path trace_path_;
  std::ofstream trace_file_;
  Trace trace_;
  RunSequenceClock run_sequence_clock_;
  FaultInjection faults_;
  RequestFailures failures_;
  CommandTable table_;
  Dispatcher dispatcher_;
  PluginLoader loader_;
  MacroDirectory directory_;
  Screen screen_;
  FrameWriter frames_;
  ModbusAreas modbus_;
  CanvasService* canvas_service_ = nullptr;
  std::unique_ptr<ServiceContext> context_;
  std::vector<std::unique_ptr<Service>> services_;
  RunLimits limits_;
  bool crashed_ = false;
  bool shut_down_ = false;
};

}  // namespace panelsim

#endif
