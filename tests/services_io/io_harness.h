#ifndef TESTS_SERVICES_IO_IO_HARNESS_H
#define TESTS_SERVICES_IO_IO_HARNESS_H

// A small simulator for one I/O service: a project file from text, the console and the trace
// captured, and a HostCall that hands every request to the service's handlers as the dispatcher
// does (trace line opened before, closed after). Macro API calls made while a harness is alive
// reach its command table.

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "macro_runtime/macro_api.h"
#include "panelsim/command_table.h"
#include "panelsim/service.h"
#include "panelsim/trace.h"

namespace io_test {

// An address as the word that carries it.
inline MacroWord word(const void* address) { return reinterpret_cast<MacroWord>(address); }

// Milliseconds of the steady clock since `since`.
inline long elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - since)
                               .count());
}

class IoHarness {
 public:
  explicit IoHarness(const std::string& project_text = "", bool virtual_time = false,
                     std::vector<std::string> can_inject = {});
  ~IoHarness();
  IoHarness(const IoHarness&) = delete;
  IoHarness& operator=(const IoHarness&) = delete;

  const panelsim::ServiceContext& context() const { return *context_; }

  // Takes the service and registers its commands.
  template <typename ServiceType>
  ServiceType& install(std::unique_ptr<ServiceType> service) {
    service->register_commands(table_);
    ServiceType& installed = *service;
    services_.push_back(std::move(service));
    return installed;
  }

  HostCall host() const { return &IoHarness::Call; }
  std::string console() const { return console_.str(); }
  std::vector<std::string> trace_lines() const;
  // What the services report when the simulator ends.
  std::string shut_down();

 private:
  static int Call(const char* command, void* params, int32_t* err);

  toml::table project_;
  std::ostringstream console_;
  std::ostringstream trace_text_;
  panelsim::Trace trace_;
  panelsim::RegisterBank registers_;
  std::unique_ptr<panelsim::ServiceContext> context_;
  panelsim::CommandTable table_;
  std::vector<std::unique_ptr<panelsim::Service>> services_;
  IoHarness* previous_ = nullptr;
};

}  // namespace io_test

#endif
