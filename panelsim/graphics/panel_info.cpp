/*
 * Answers the system-information request from the PanelConfig handed over at construction, writing
 * straight into the struct that the request's parameters point to.
 */
#include "panelsim/graphics/panel_info.h"

#include <cstring>

#include "panelsim/errors/error_codes.h"
#include "macro_runtime/commands.h"
#include "macro_runtime/canvas_records.h"

namespace panelsim {

void PanelInfoService::register_commands(CommandTable& table) {
  table.add<kLoadSysInfo, &PanelInfoService::load_sys_info>(this);
}

int PanelInfoService::load_sys_info(const Request& request) const {
  const auto* p = static_cast<const LoadSysInfoParam*>(request.params);
  // Without a destination the request fails through both request.err and the return value, and
  // nothing is written.
  if (p->info == nullptr) {
    *request.err = kBadArgument;
    return kRequestFailed;
  }
  SysInfo& info = *p->info;
  // Has to come before the assignments, since it clears every field.
  std::memset(&info, 0, sizeof info);
  info.flags = panel_.blue_high ? MACRO_SYS_FLAG_BLUE_HIGH : 0u;
  info.color_bits = panel_.color_bits;
  info.pixel_bits = panel_.pixel_bits;
  info.screen_width = panel_.width;
  info.screen_height = panel_.height;
  return 1;
}

}  // namespace panelsim
