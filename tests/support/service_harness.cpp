/*
 * Builds a simulator context around a project folder and passes requests to the simulator's
 * dispatcher, which serves them from the command table that the services register into. Run end
 * and shutdown reach the services in the order they were added, and what they print at shutdown
 * comes back as one text.
 */
#include "service_harness.h"

#include <stdlib.h>

#include <stdexcept>

namespace test_support {
namespace {

std::filesystem::path make_temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "services-XXXXXX").string();
  // mkdtemp fills in the X's in place, so it needs a writable buffer, and the pattern holds the
  // real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

TempFolder::TempFolder() : path_(make_temp_folder()) {}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

// Members initialise in the header's order: owned_dir must exist before dir takes its path, and
// project before the context reads the name from it. The TOML text is parsed from memory; the path
// only names its source in parse errors.
ServiceHarness::ServiceHarness(const std::string& project_toml, HarnessOptions options)
    : owned_dir(options.project_dir.empty() ? std::make_unique<TempFolder>() : nullptr),
      dir(options.project_dir.empty() ? owned_dir->path() : options.project_dir),
      project(toml::parse(project_toml, (dir / "project.toml").string())),
      trace(&trace_text),
      context{project,
              dir,
              dir / "out",
              registers,
              console,
              trace,
              options.virtual_time,
              std::move(options.can_inject),
              project["project"]["name"].value_or(std::string())},
      dispatcher_(table, trace, nullptr, console),
      serving_(dispatcher_) {
  // This one frame stays for the harness's life, so tests push none before a request.
  dispatcher_.push(panelsim::MacroFrame{kHarnessMacroId, kHarnessMacroId});
}

// The services go while the context they were built on still exists.
ServiceHarness::~ServiceHarness() { services_.clear(); }

void ServiceHarness::set_areas(const std::vector<AreaSpec>& areas) {
  registers.areas().clear();
  for (const AreaSpec& wanted : areas) {
    panelsim::RegisterArea area;
    area.name = wanted.name;
    area.element_size = wanted.element_size;
    area.element_count = wanted.element_count;
    area.retentive = wanted.retentive;
    area.bytes.assign(static_cast<size_t>(wanted.element_size) * wanted.element_count, 0);
    registers.areas().push_back(std::move(area));
  }
}

void ServiceHarness::end_run() {
  for (auto& service : services_) service->on_run_end();
}

std::string ServiceHarness::shut_down() {
  std::ostringstream report;
  for (auto& service : services_) service->on_shutdown(report);
  return report.str();
}

int ServiceHarness::serve(const char* command, void* params, int32_t* err) {
  return dispatcher_.dispatch(command, params, err);
}

std::vector<std::string> ServiceHarness::trace_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(trace_text.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace test_support
