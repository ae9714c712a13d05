#ifndef TOOLS_CAN_COMMAND_LOG_H
#define TOOLS_CAN_COMMAND_LOG_H

// What the CAN tools ran: each tool appends one line to <root>/run/commands.log when it ends,
// "<exit status> <session> <tool> <arguments...>" ("0 4242 cansend2 can0 123#11A2"), so that a
// simulator can list what its macros did without watching their system() calls. The session is
// the value of the environment variable MACRO_CAN_SESSION that the tool inherited ("-" without
// one): a simulator sets it for itself, and so for every command its macros run, to tell its
// commands from those of other programs that use the same root.

#include <cstddef>
#include <string>
#include <vector>

namespace can_standin {

struct LoggedCommand {
  std::string line;     // the tool's name and arguments, separated by single spaces
  int status = 0;       // its exit status
  std::string session;  // MACRO_CAN_SESSION of the tool, or "-"
};

constexpr char kSessionVariable[] = "MACRO_CAN_SESSION";

std::string command_log_path();

// Appends the command of `argv` (argv[0] is replaced by `tool`) and its exit status.
void log_command(const char* tool, int argc, char** argv, int status);

// The size of the log now: read_commands() of it later returns only the commands since.
size_t command_log_size();
// The commands logged from byte `offset` of the log on, oldest first.
std::vector<LoggedCommand> read_commands(size_t offset);

}  // namespace can_standin

#endif
