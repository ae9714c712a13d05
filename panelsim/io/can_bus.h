#ifndef PANELSIM_IO_CAN_BUS_H
#define PANELSIM_IO_CAN_BUS_H

// The CAN bus of the simulator. Macros reach it without requests: their device functions run the
// CAN stand-ins under the device root (<root>/bin/cantools/ip, candump2, cansend2) and read the
// exchange files under <root>/tmp. This service
//   - makes sure the device root is there and says so when the stand-ins are missing;
//   - stores the frames of --can-inject into the exchange files before the first run, as the
//     receiver stores frames that another node sends;
//   - lists, in the report, every frame that the macros sent and whether it was acknowledged;
//   - takes can0 down at the end when the macros brought it up, which ends the receiver.
// The details are on docs/host-services.md.

#include <cstddef>
#include <string>
#include <vector>

#include "can/command_log.h"
#include "panelsim/dispatch/service.h"

namespace panelsim {

// The device root of this run: $MACRO_TOOLKIT_DEVICE_ROOT when it is set, else the one this build
// was made for (a folder of the build tree), as for the plug-ins and the stand-ins.
std::string device_root();

// The installed panelsim, <prefix>/bin/panelsim with the stand-ins in
// <prefix>/libexec/MacroToolkit/, depends on no build tree: unless MACRO_TOOLKIT_DEVICE_ROOT is
// set already, it makes the user's own device root, $XDG_RUNTIME_DIR/macro-toolkit (or, without
// that, $TMPDIR or /tmp, /macro-toolkit-<uid>), with CAN tools that run the installed stand-ins,
// and sets MACRO_TOOLKIT_DEVICE_ROOT to it for the plug-ins and the tools they start. Returns
// that root; "" for the panelsim of a build tree or a root already given. Throws
// std::runtime_error when the root cannot be made.
std::string settle_device_root();

// The notation of `text` as the stand-ins write it ("123#11A2", upper-case digits), or "" with
// `problem` set when it is no frame.
std::string normal_frame(const std::string& text, std::string* problem);

// One frame of --can-inject.
struct InjectedFrame {
  std::string text;    // normalised notation, "123#11A2"
  std::string origin;  // "command line" or "file:line"
};

// Reads the --can-inject arguments: each is a frame in the notation "123#11A2" /
// "18FF50E5#0102", or a file of such frames, one a line (blank lines and lines starting with "#"
// are skipped). Throws std::invalid_argument naming the argument, file and line of a mistake.
std::vector<InjectedFrame> read_can_injections(const std::vector<std::string>& arguments);

class CanBusService : public Service {
 public:
  // Throws std::invalid_argument for a bad --can-inject and std::runtime_error when the device
  // root cannot be made.
  explicit CanBusService(const ServiceContext& context);

  void register_commands(CommandTable& table) override { (void)table; }
  void on_shutdown(std::ostream& report) override;

  // Stores one frame from another node now, as --can-inject does before the first run: the
  // notation "123#11A2". Returns the frame as stored, or "" with `problem` set.
  std::string inject(const std::string& text, std::string* problem);

  // What the macros sent so far (after the session's end: until then), in the notation, each
  // followed by " (not acknowledged)" when the sender failed.
  std::vector<std::string> sent_frames() const;
  // The frames of --can-inject, stored before the first run.
  const std::vector<InjectedFrame>& injected() const { return injected_; }

 private:
  const ServiceContext& context_;
  // Into the receiver's exchange files; `frame` in the normal notation.
  static bool store(const std::string& frame);
  // The commands of the stand-ins' log (can/command_log.h) that this session's macros ran; after
  // the session's end, those it had run then.
  std::vector<can_standin::LoggedCommand> session_commands() const;
  std::vector<can_standin::LoggedCommand> commands_at_end_;

  std::string session_;       // MACRO_CAN_SESSION of this session
  size_t first_command_ = 0;  // where this session's commands start in the stand-ins' log
  std::vector<InjectedFrame> injected_;
  bool shut_down_ = false;
};

}  // namespace panelsim

#endif
