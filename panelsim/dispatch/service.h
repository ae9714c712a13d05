#ifndef PANELSIM_SERVICE_H
#define PANELSIM_SERVICE_H

// A service of the simulator: it registers the commands it serves and hears about the life of the
// simulator run. The simulator creates every service once, before the first macro runs.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "panelsim/dispatch/command_table.h"
#include "panelsim/registers/register_bank.h"

namespace panelsim {

class Trace;  // trace.h

// Hears what services show the user besides their answers, as it happens (a live view of the
// session). Called on the thread that runs the macros; it should be quick.
class ServiceListener {
 public:
  // A "Debug" line as the console shows it after "debug <macro>: ".
  virtual void on_debug_line(const std::string& macro, const std::string& text) = 0;

 protected:
  ~ServiceListener() = default;
};

struct ServiceContext {
  const toml::table& project;            // the whole project file; a service reads its own section
  std::filesystem::path project_dir;     // relative paths of the project file start here
  std::filesystem::path output_dir;      // where the run's outputs go
  RegisterBank& registers;
  std::ostream& console;                 // what the user sees
  Trace& trace;                          // annotate() adds a field to the current request's line
  bool virtual_time = false;             // --virtual-time: delays advance a clock, never sleep
  std::vector<std::string> can_inject;   // --can-inject: frames ("123#11A2") or files of frames
  std::string project_name;              // [project] name, else the project file's stem
  // A scenario case: every file a service keeps stays inside project_dir (the case's folder),
  // whatever path the project gives it (services/project_paths.h).
  bool confined = false;
  ServiceListener* listener = nullptr;   // may be null
};

class Service {
 public:
  virtual ~Service() = default;
  // Adds the service's handlers; called once, before any macro runs.
  virtual void register_commands(CommandTable& table) = 0;
  // After each top-level macro run has returned (not after runs started by "CallMacro").
  virtual void on_run_end() {}
  // When the simulator ends: release what macros left open and say so on `report`.
  virtual void on_shutdown(std::ostream& report) { (void)report; }
};

}  // namespace panelsim

#endif
