#ifndef PANELSIM_CLI_SERVE_COMMAND_H
#define PANELSIM_CLI_SERVE_COMMAND_H

// `panelsim serve PROJECT [--port N] [--bind ADDR] [--plugin-dir DIR] [--virtual-time] [--record FILE]`: the
// project's triggers served live for a browser page or a script (docs/serve.md); at SIGINT or
// SIGTERM the summary of `panelsim run --for` and its exit status.

#include <ostream>
#include <string>

#include "panelsim/cli/record_option.h"

namespace panelsim {

struct ServeArguments {
  std::string project;
  int port = 0;
  std::string bind = "127.0.0.1";
  std::string plugin_dir;
  bool virtual_time = false;
  RecordOptions record;
};

int serve_command(const ServeArguments& arguments, std::ostream& out, std::ostream& err);

}  // namespace panelsim

#endif
