#ifndef TESTS_SUPPORT_SERVICE_HARNESS_H
#define TESTS_SUPPORT_SERVICE_HARNESS_H

// A simulator context for testing services: a fresh folder as the project folder, a project table
// parsed from TOML text, a register bank, a console and a trace, and a command table that the
// services under test register into, served by the simulator's own dispatcher as if from a macro
// with the ID kHarnessMacroId, so the macro API can be called against the real services. The
// harness is a scope: while it lives, HostCall reaches it (the innermost one, when several are).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "macro_runtime/macro_api.h"
#include "panelsim/dispatch/command_table.h"
#include "panelsim/dispatch/dispatcher.h"
#include "panelsim/errors/error_codes.h"
#include "panelsim/registers/register_bank.h"
#include "panelsim/dispatch/service.h"
#include "panelsim/dispatch/trace.h"

namespace test_support {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The macro ID that requests of the harness carry.
inline constexpr char kHarnessMacroId[] = "0123456789abcdef4123456789abcdef";

struct AreaSpec {
  std::string name;
  uint32_t element_size;
  uint32_t element_count;
  bool retentive;
};

struct HarnessOptions {
  std::filesystem::path project_dir;    // empty: a fresh temporary folder
  bool virtual_time = false;            // --virtual-time
  std::vector<std::string> can_inject = {};  // --can-inject
};

class ServiceHarness {
 public:
  // `project_toml` is the project file's text (the services read only their own sections).
  explicit ServiceHarness(const std::string& project_toml = "", HarnessOptions options = {});
  ~ServiceHarness();
  ServiceHarness(const ServiceHarness&) = delete;
  ServiceHarness& operator=(const ServiceHarness&) = delete;
  static void* operator new(size_t) = delete;  // a scope: on the stack only

  // Replaces the register areas (zero-filled); call before constructing the retentive store.
  void set_areas(const std::vector<AreaSpec>& areas);

  // Constructs a service on this context and registers its commands.
  template <typename ServiceType>
  ServiceType& add() {
    return install(std::make_unique<ServiceType>(context));
  }
  // Takes a service made elsewhere and registers its commands.
  template <typename ServiceType>
  ServiceType& install(std::unique_ptr<ServiceType> service) {
    ServiceType& installed = *service;
    installed.register_commands(table);
    services_.push_back(std::move(service));
    return installed;
  }

  // What the simulator does after each top-level run, and when it ends (returns the report).
  void end_run();
  std::string shut_down();

  // Serves one request as the dispatcher would; the error word is `error_word`.
  template <typename Record>
  int call(const char* command, Record& record) {
    return serve(command, &record, &error_word);
  }
  int serve(const char* command, void* params, int32_t* err);

  // A HostCall that reaches the innermost harness.
  HostCall host() const { return &panelsim::Dispatcher::host_call; }

  std::vector<std::string> trace_lines() const;

  std::unique_ptr<TempFolder> owned_dir;
  std::filesystem::path dir;
  toml::table project;
  panelsim::RegisterBank registers;
  std::ostringstream console;
  std::ostringstream trace_text;
  panelsim::Trace trace;
  panelsim::ServiceContext context;
  panelsim::CommandTable table;
  int32_t error_word = 0;

 private:
  panelsim::Dispatcher dispatcher_;
  panelsim::Dispatcher::Serving serving_;
  std::vector<std::unique_ptr<panelsim::Service>> services_;
};

// Milliseconds of the steady clock since `since`, for the services' timeouts and delays.
inline long elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - since)
                               .count());
}

// A MacroWord that carries `pointer`.
template <typename T>
MacroWord word(T* pointer) {
  return static_cast<MacroWord>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace test_support

#endif
