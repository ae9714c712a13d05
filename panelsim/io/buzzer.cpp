/*
 * Reports the buzzer requests macros made, reading them from a log that misc_device keeps outside
 * this class. The constructor marks where that log stands, so earlier entries are left out.
 * on_run_end prints what has been added since its last call and moves shown_ on, while on_shutdown
 * lists the session again from first_request_, whatever shown_ is.
 */
#include "panelsim/io/buzzer.h"

#include <cstdio>
#include <ostream>

#include "macro_runtime/device_types.h"
#include "misc_device/misc_device.h"

namespace panelsim {

namespace {

std::string describe(const misc_device::Request& request) {
  if (request.number == MACRO_BEEP_REQUEST) {
    return "level " + std::to_string(request.words[0]) + ", duration " +
           std::to_string(request.words[1]);
  }
  char number[32];
  std::snprintf(number, sizeof number, "0x%lx", request.number);
  return std::string("request ") + number + " (refused: not a buzzer request)";
}

}  // namespace

// Only a reference to context is kept, so it must outlive the service.
BuzzerService::BuzzerService(const ServiceContext& context) : context_(context) {
  first_request_ = misc_device::request_count();
  shown_ = first_request_;
}

std::vector<std::string> BuzzerService::requests() const {
  std::vector<std::string> out;
  misc_device::Request request;
  for (size_t i = first_request_; misc_device::request_at(i, &request); ++i) {
    out.push_back(describe(request));
  }
  // The count can exceed what request_at returns: with 10 earlier requests, a total of 15 and 3
  // read back, the last line says 2 more.
  const size_t total = misc_device::request_count();
  if (total > first_request_ + out.size()) {
    out.push_back(std::to_string(total - first_request_ - out.size()) + " more not kept");
  }
  return out;
}

void BuzzerService::on_run_end() {
  // The user hears nothing, so each request is shown once as it happens (at the end of its run).
  misc_device::Request request;
  for (; misc_device::request_at(shown_, &request); ++shown_) {
    context_.console << "buzzer: " << describe(request) << "\n";
  }
}

void BuzzerService::on_shutdown(std::ostream& report) {
  const size_t total = misc_device::request_count() - first_request_;
  if (total == 0) return;
  report << "buzzer: " << total << " request" << (total == 1 ? "" : "s") << "\n";
  const std::vector<std::string> all = requests();
  for (const std::string& line : all) report << "buzzer: " << line << "\n";
}

}  // namespace panelsim
