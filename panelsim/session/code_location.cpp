/*
 * Turns an address into a readable place in stages, each adding what it can. dladdr gives the
 * module, the offset and perhaps a nearby symbol; then an addr2line child process may replace that
 * symbol with the exact function and add the source line. When a stage finds nothing, the earlier
 * results stand, and describe prints only the fields that are filled.
 */
#include "panelsim/session/code_location.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

extern char** environ;

namespace panelsim {
namespace {

// The output of `addr2line -f -C -e module offset`: the function, then file:line; "??" for
// what it does not know. Empty when addr2line cannot be run.
std::string run_addr2line(const std::string& module, uintptr_t offset) {
  char address[32];
  std::snprintf(address, sizeof address, "0x%llx", static_cast<unsigned long long>(offset));
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Passed as separate arguments with no shell between, so a module path with spaces needs no
  // quoting.
  const char* argv[] = {"addr2line", "-f", "-C", "-e", module.c_str(), address, nullptr};
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "addr2line", &actions, nullptr,
                                   const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end before it reads: while that is open, the pipe never
  // reports its end and the loop below would hang.
  close(pipe_fds[1]);
  std::string text;
  if (spawned == 0) {
    // Drains the pipe before waiting, since a child blocked on a full pipe would never exit.
    char chunk[512];
    ssize_t n;
    while ((n = read(pipe_fds[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    int status = 0;
    waitpid(child, &status, 0);
    // Output of a child that failed or died of a signal may be partial, so it is dropped.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text.clear();
  }
  close(pipe_fds[0]);
  return text;
}

}  // namespace

std::string code_module(uintptr_t address) {
  Dl_info info{};
  if (address == 0 || dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fname == nullptr) return "";
  return info.dli_fname;
}

CodeLocation locate_code(uintptr_t address) {
  CodeLocation location;
  Dl_info info{};
  if (address == 0 || dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fname == nullptr) {
    return location;
  }
  location.module = info.dli_fname;
  location.offset = address - reinterpret_cast<uintptr_t>(info.dli_fbase);
  if (info.dli_sname != nullptr) {
    location.function = info.dli_sname;
    // For a symbol at offset 0x1100 and an address at 0x1139 this is 0x39.
    location.past_symbol = address - reinterpret_cast<uintptr_t>(info.dli_saddr);
  }
  const std::string answer = run_addr2line(location.module, location.offset);
  const size_t newline = answer.find('\n');
  // No newline means addr2line gave no usable answer; the dladdr result is returned as it is.
  if (newline == std::string::npos) return location;
  const std::string function = answer.substr(0, newline);
  std::string source = answer.substr(newline + 1);
  // Cuts the closing newline and any note that addr2line adds after the line number, such as
  // "(discriminator 2)".
  if (const size_t end = source.find_first_of(" \n"); end != std::string::npos) source.resize(end);
  // "$t", "$a", "$d": ARM's mapping symbols, which mark Thumb, ARM code and data, name no function.
  if (function != "??" && function.rfind('$', 0) != 0) {
    location.function = function;
    // Zero marks the function as the one that holds the address, which makes describe write "in"
    // and not "near".
    location.past_symbol = 0;
  }
  // "file:?" names no line: the module has symbols but no line table.
  const bool line_known = source.find(":0") == std::string::npos && source.find(":?") == std::string::npos;
  if (source.rfind("??", 0) != 0 && line_known) location.source = source;
  return location;
}

std::string describe(const CodeLocation& location) {
  if (location.module.empty()) return "an address in no loaded module";
  char offset[32];
  std::snprintf(offset, sizeof offset, "+0x%llx", static_cast<unsigned long long>(location.offset));
  std::string text = std::filesystem::path(location.module).filename().string() + offset;
  if (!location.function.empty() && location.past_symbol == 0) {
    text += " in " + location.function;
  } else if (!location.function.empty()) {
    // The buffer can be reused because text already holds a copy of the first offset. The result
    // reads like "+0x1139 near draw_links+0x39".
    std::snprintf(offset, sizeof offset, "+0x%llx", static_cast<unsigned long long>(location.past_symbol));
    text += " near " + location.function + offset;
  }
  if (!location.source.empty()) text += " at " + location.source;
  return text;
}

}  // namespace panelsim
