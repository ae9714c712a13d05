// _HmiColorBits and _FRgb: the pixel format is asked for anew on every call, never cached.
#include <string.h>

#include "macro_runtime/commands.h"
#include "macro_runtime/graphics.h"
#include "src/request.h"

namespace {

// A zeroed block stands for a runtime that filled nothing: depth 0, 8-8-8, red high.
SysInfo load_sys_info(HostCall host) {
  SysInfo info;
  memset(&info, 0, sizeof info);
  LoadSysInfoParam record = {&info};
  macro_runtime::send<macro_runtime::Command::LOAD_SYS_INFO>(record, host);
  return info;
}

}  // namespace

extern "C" {

int _HmiColorBits(HostCall host) { return load_sys_info(host).color_bits; }

int _FRgb(int red, int green, int blue, HostCall host) {
  const uint32_t r = static_cast<uint32_t>(red) & 0xFFu;
  const uint32_t g = static_cast<uint32_t>(green) & 0xFFu;
  const uint32_t b = static_cast<uint32_t>(blue) & 0xFFu;
  const SysInfo info = load_sys_info(host);
  const bool blue_high = (info.flags & MACRO_SYS_FLAG_BLUE_HIGH) != 0;
  const uint32_t high = blue_high ? b : r;
  const uint32_t low = blue_high ? r : b;
  if (info.pixel_bits == 16) {
    return static_cast<int>(((high & 0xF8u) << 8) | ((g & 0xFCu) << 3) | (low >> 3));
  }
  return static_cast<int>((high << 16) | (g << 8) | low);
}

}
