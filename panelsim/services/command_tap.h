#ifndef PANELSIM_SERVICES_COMMAND_TAP_H
#define PANELSIM_SERVICES_COMMAND_TAP_H

// The simulator's own system(): it runs every command line exactly as the C library does and
// keeps the ones that start the CAN tools, with their exit status, so that the CAN service can
// list the frames that macros sent. The simulator's executable exports it, so plug-ins loaded
// with dlopen bind to it; the device functions themselves are not changed.

#include <cstddef>
#include <string>

namespace panelsim::command_tap {

struct TappedCommand {
  std::string line;
  int status = -1;  // what system() returned
};

// Commands kept at most; later ones are counted but not kept.
constexpr size_t kCapacity = 4096;

// Command lines that run a program of `tools_dir` are kept. Call before the macros run.
void watch(const std::string& tools_dir);

// Commands kept since the start, oldest first.
size_t count();
bool command_at(size_t index, TappedCommand* out);

}  // namespace panelsim::command_tap

#endif
