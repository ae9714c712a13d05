/*
 * Plays the dispatcher for services under test: a macro's request is looked up in the harness's
 * command table, run between the opening and closing of a trace line, and answered with the
 * handler's result. Call is static and has no object, so it finds its harness through the pointer
 * current. A harness puts the previous one back when it ends, so nested harnesses must end in
 * reverse order of creation.
 */
#include "io_harness.h"

#include "panelsim/error_codes.h"

namespace io_test {

namespace {
IoHarness* current = nullptr;
}

IoHarness::IoHarness(const std::string& project_text, bool virtual_time,
                     std::vector<std::string> can_inject)
    : project_(toml::parse(project_text, std::string_view("project.toml"))),
      trace_(&trace_text_),
      previous_(current) {
  context_.reset(new panelsim::ServiceContext{project_, ".", ".", registers_, console_, trace_,
                                              virtual_time, std::move(can_inject)});
  current = this;
}

IoHarness::~IoHarness() {
  services_.clear();
  current = previous_;
}

int IoHarness::Call(const char* command, void* params, int32_t* err) {
  const panelsim::Handler* handler = current->table_.find(command);
  // An unknown command is answered before a trace line is opened, so it leaves none.
  if (handler == nullptr) {
    *err = panelsim::kUnsupportedCommand;
    return 0;
  }
  current->trace_.begin(macroID, command, 1);
  const int result = (*handler)(panelsim::Request{command, params, err, macroID});
  current->trace_.end(result, *err);
  return result;
}

std::vector<std::string> IoHarness::trace_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(trace_text_.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string IoHarness::shut_down() {
  std::ostringstream report;
  for (auto& service : services_) service->on_shutdown(report);
  return report.str();
}

}  // namespace io_test
