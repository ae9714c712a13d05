#ifndef TOOLS_CAN_CAN_LINK_H
#define TOOLS_CAN_CAN_LINK_H

// Where the stand-ins keep their state, and the interface state that `ip` records.
//
// Everything lies under the root the stand-ins were built for (MACRO_DEVICE_ROOT):
//   <root>/run/<dev>.link      the interface state, written by ip (one "key value" per line)
//   <root>/run/<dev>.bus       the loopback bus: the receiver's socket (can_bus.h)
//   <root>/run/<dev>.pid       the running receiver's process id
//   <root>/run/<dev>.log       what the background receiver reports
//   <root>/tmp/<dev>_tmp.data  standard frames, <root>/tmp/<dev>_tmp_kz.data extended frames

#include <stdint.h>

#include <string>

namespace can_standin {

struct LinkState {
  int32_t bitrate = 0;  // 0: never configured
  bool triple_sampling = false;
  bool up = false;
};

// An interface name: 1 to 15 lower-case letters and digits ("can0").
bool valid_device_name(const char* name);

// The device root: $MACRO_TOOLKIT_DEVICE_ROOT when it is set (the installed panelsim sets it for
// the tools that its macros start), else the root that the stand-ins were built for; the same
// rule as the device functions of host builds (macro_runtime/src/device/device_paths.h).
std::string device_root();
constexpr char kDeviceRootVariable[] = "MACRO_TOOLKIT_DEVICE_ROOT";
std::string run_dir();
std::string link_path(const std::string& dev);
std::string pid_path(const std::string& dev);
std::string log_path(const std::string& dev);
// The bus socket's name inside run_dir(); the tools work from there, which keeps the socket
// address short whatever the root.
std::string bus_name(const std::string& dev);
std::string exchange_path(const std::string& dev, bool extended);

// Creates <root>/run and <root>/tmp when missing. Returns false (errno set) on failure.
bool make_state_dirs();

// Reads the state of `dev`; an interface without a state file is down and unconfigured.
LinkState load_link(const std::string& dev);
// Replaces the state of `dev` at once (write and rename). Returns false (errno set) on failure.
bool save_link(const std::string& dev, const LinkState& state);

}  // namespace can_standin

#endif
