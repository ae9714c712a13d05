/*
 * Appends one line per finished tool to a shared log and reads such lines back. A reader notes
 * command_log_size() before it starts something and later passes that offset to read_commands().
 * Logging failures are dropped, so they never change a tool's result.
 */
#include "can/command_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "can/can_link.h"

namespace can_standin {

std::string command_log_path() { return run_dir() + "/commands.log"; }

void log_command(const char* tool, int argc, char** argv, int status) {
  const char* session = std::getenv(kSessionVariable);
  std::string line = std::to_string(status) + " " +
                     (session != nullptr && *session != '\0' ? session : "-") + " " + tool;
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  line += "\n";
  if (!make_state_dirs()) return;
  // One write of the whole line: the lines of tools that end at once never interleave.
  const int fd = ::open(command_log_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd == -1) return;
  if (::write(fd, line.data(), line.size()) < 0) {
    // Nothing to do: the tool's own result stands.
  }
  ::close(fd);
}

size_t command_log_size() {
  struct stat info;
  // A log that does not exist yet counts as 0, so a later read starts at its first line.
  return ::stat(command_log_path().c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
}

// The offset should be the start of a line, as the log's size is between writes.
std::vector<LoggedCommand> read_commands(size_t offset) {
  std::vector<LoggedCommand> commands;
  std::ifstream log(command_log_path(), std::ios::binary);
  if (!log || !log.seekg(static_cast<std::streamoff>(offset))) return commands;
  for (std::string line; std::getline(log, line);) {
    const size_t first = line.find(' ');
    // In "0 4242 cansend2 can0" the spaces are at 1 and 6: status "0", session "4242", and the
    // rest is the command. Lines with fewer than two spaces are skipped.
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) continue;
    commands.push_back({line.substr(second + 1), std::atoi(line.substr(0, first).c_str()),
                        line.substr(first + 1, second - first - 1)});
  }
  return commands;
}

}  // namespace can_standin
