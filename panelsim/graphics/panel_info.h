#ifndef PANELSIM_PANEL_INFO_H
#define PANELSIM_PANEL_INFO_H

// "LoadSysInfo": the panel's pixel format and screen size. It fills flags bit 0 (1: channel
// order blue high), color_bits, pixel_bits, screen_width and screen_height; the other bytes of
// SysInfo are set to 0.

#include "panelsim/project/project_file.h"
#include "panelsim/dispatch/service.h"

namespace panelsim {

class PanelInfoService : public Service {
 public:
  explicit PanelInfoService(const PanelConfig& panel) : panel_(panel) {}
  void register_commands(CommandTable& table) override;
  int load_sys_info(const Request& request) const;

 private:
  PanelConfig panel_;
};

}  // namespace panelsim

#endif
