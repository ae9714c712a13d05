#ifndef PANELSIM_IO_BUZZER_H
#define PANELSIM_IO_BUZZER_H

// The panel's buzzer. Macros reach it without requests: _BeepOut opens the misc device
// <root>/dev/pxmisc and sends its request with ioctl, which the session hands, through the device
// seam of every plug-in, to the misc-device stand-in: the device is always there (no node is made
// in the root) and each request is recorded instead of sounding anything. This service lists the
// session's requests.

#include <cstddef>
#include <string>
#include <vector>

#include "panelsim/dispatch/service.h"

namespace panelsim {

class BuzzerService : public Service {
 public:
  explicit BuzzerService(const ServiceContext& context);

  void register_commands(CommandTable& table) override { (void)table; }
  void on_run_end() override;
  void on_shutdown(std::ostream& report) override;

  // The requests of this session so far, as the report shows them: "level 50, duration 1000".
  std::vector<std::string> requests() const;

 private:
  const ServiceContext& context_;
  size_t first_request_ = 0;  // requests recorded before this session
  size_t shown_ = 0;          // requests already shown on the console
};

}  // namespace panelsim

#endif
