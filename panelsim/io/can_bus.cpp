#include "panelsim/io/can_bus.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "can/can_frame.h"
#include "can/can_link.h"
#include "can/exchange_store.h"
#include "can/command_log.h"
#include "panelsim/text/input_excerpt.h"
#include "panelsim/io/text_lines.h"

#ifndef PANELSIM_INSTALLED_TOOLS_DIR
#error "the CAN service needs the installed stand-ins' folder relative to the executable's"
#endif

namespace panelsim {

namespace {

constexpr char kDevice[] = "can0";  // the one interface the device functions use
constexpr int kReceiverStopMs = 1000;
// A frame is at most 26 characters; comment lines may be longer, a dump of a long session large.
constexpr TextLimits kInjectionFileLimits{4096, size_t{64} << 20};

std::string tools_dir() { return device_root() + "/bin/cantools"; }

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}


bool is_up(const std::string& line) { return line == std::string("ip link set ") + kDevice + " up"; }

}  // namespace

std::string normal_frame(const std::string& text, std::string* problem) {
  can_standin::CanFrame frame;
  if (const char* why = can_standin::parse_frame(text.c_str(), &frame)) {
    *problem = why;
    return "";
  }
  char out[can_standin::kFrameTextCapacity];
  can_standin::format_frame(frame, out, sizeof out);
  return out;
}

std::string device_root() { return can_standin::device_root(); }

namespace {

bool usable_root(const std::string& root) {
  return root.size() > 1 && root[0] == '/' && root.size() <= 512 && root.find_first_of("'\n") == std::string::npos;
}

// A folder of the user's own: made when missing, and refused when it is anything else (a link, a
// file, another user's folder), since the tools of the macros run from it.
void make_own_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make the device root " + path + ": " + std::strerror(errno));
  }
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    throw std::runtime_error("cannot use the device root " + path + ": it is not a folder of this user's");
  }
}

}  // namespace

std::string settle_device_root() {
  if (const char* given = std::getenv(can_standin::kDeviceRootVariable); given != nullptr && given[0] != '\0') {
    // The plug-ins and the stand-ins would pass over a root they cannot use for their own.
    if (given[0] != '/' || std::strlen(given) > 1024 || std::strpbrk(given, "'\n") != nullptr) {
      throw std::runtime_error(std::string(can_standin::kDeviceRootVariable) + " = " + input_excerpt(given) +
                               ": the device root must be an absolute path of at most 1024 bytes without "
                               "a quote or a line break");
    }
    return "";
  }
  char exe[4096];
  const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return "";
  exe[length] = '\0';
  const std::filesystem::path tools =
      (std::filesystem::path(exe).parent_path() / PANELSIM_INSTALLED_TOOLS_DIR).lexically_normal();
  if (::access((tools / "cansend2").c_str(), X_OK) != 0) return "";  // the build tree's panelsim

  std::string root;
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir != nullptr && usable_root(runtime_dir)) {
    root = std::string(runtime_dir) + "/macro-toolkit";
  } else {
    const char* temporary = std::getenv("TMPDIR");
    root = std::string(temporary != nullptr && usable_root(temporary) ? temporary : "/tmp") + "/macro-toolkit-" +
           std::to_string(::getuid());
  }
  while (root.find("//") != std::string::npos) root.erase(root.find("//"), 1);
  if (!usable_root(root)) root = "/tmp/macro-toolkit-" + std::to_string(::getuid());
  const std::string tools_text = tools.string();
  if (tools_text.find_first_of("'\n") != std::string::npos) {
    throw std::runtime_error("the installed CAN stand-ins lie in " + input_excerpt(tools_text) +
                             ", a path with a quote or a line break that no command line can hold");
  }
  make_own_folder(root);
  for (const char* folder : {"/bin", "/bin/cantools", "/dev", "/run", "/tmp"}) make_own_folder(root + folder);
  for (const char* tool : {"ip", "candump2", "cansend2"}) {
    const std::string launcher = root + "/bin/cantools/" + tool;
    const std::string temporary = launcher + "." + std::to_string(::getpid());
    FILE* file = std::fopen(temporary.c_str(), "w");
    const bool written = file != nullptr &&
                         std::fprintf(file, "#!/bin/sh\nexec '%s/%s' \"$@\"\n", tools_text.c_str(), tool) > 0;
    if (file == nullptr || std::fclose(file) != 0 || !written || ::chmod(temporary.c_str(), 0700) != 0 ||
        std::rename(temporary.c_str(), launcher.c_str()) != 0) {
      ::unlink(temporary.c_str());
      throw std::runtime_error("cannot write " + launcher + ": " + std::strerror(errno));
    }
  }
  ::setenv(can_standin::kDeviceRootVariable, root.c_str(), 1);
  return root;
}

std::vector<InjectedFrame> read_can_injections(const std::vector<std::string>& arguments) {
  std::vector<InjectedFrame> frames;
  for (const std::string& argument : arguments) {
    std::string problem;
    const std::string frame = normal_frame(argument, &problem);
    if (!frame.empty()) {
      frames.push_back({frame, "command line"});
      continue;
    }
    std::vector<std::string> lines;
    if (::access(argument.c_str(), F_OK) != 0) {
      throw std::invalid_argument("--can-inject: " + input_excerpt(argument) + " is neither a frame (" +
                                  problem + ") nor a file");
    }
    try {
      lines = read_text_lines(argument, kInjectionFileLimits);
    } catch (const std::runtime_error& error) {
      throw std::invalid_argument(std::string("--can-inject: ") + error.what());
    }
    for (size_t number = 1; number <= lines.size(); ++number) {
      const std::string text = trim(lines[number - 1]);
      if (text.empty() || text[0] == '#') continue;
      const std::string origin = argument + ":" + std::to_string(number);
      const std::string normalised = normal_frame(text, &problem);
      if (normalised.empty()) {
        throw std::invalid_argument("--can-inject: " + origin + ": " + input_excerpt(text) + ": " + problem);
      }
      frames.push_back({normalised, origin});
    }
  }
  return frames;
}

CanBusService::CanBusService(const ServiceContext& context)
    : context_(context), injected_(read_can_injections(context.can_inject)) {
  // The tools that the macros start inherit the variable and log this session's name with their
  // commands, which tells them from the commands of other programs on the same root.
  session_ = std::to_string(::getpid());
  ::setenv(can_standin::kSessionVariable, session_.c_str(), 1);
  first_command_ = can_standin::command_log_size();
  // The device root is made and its stand-ins looked for once per process and root: a process
  // that holds many sessions one after another (a case process of panelsim test) finds them as
  // the first session left them. Each session still says what is missing.
  struct CheckedRoot {
    std::string root;
    std::string missing_tool;  // the first stand-in that was missing, or ""
  };
  static CheckedRoot checked;
  const std::string root = device_root();
  if (checked.root != root) {
    if (!can_standin::make_state_dirs()) throw std::runtime_error("cannot make the device root " + root);
    checked.missing_tool.clear();
    for (const char* tool : {"ip", "candump2", "cansend2"}) {
      if (::access((tools_dir() + "/" + tool).c_str(), X_OK) != 0) {
        checked.missing_tool = tool;
        break;
      }
    }
    checked.root = root;
  }
  if (!checked.missing_tool.empty()) {
    context_.console << "can: " << tools_dir() << "/" << checked.missing_tool
                     << " is missing: build the target can_standins for the CAN functions\n";
  }
  for (const InjectedFrame& frame : injected_) {
    if (!store(frame.text)) {
      throw std::runtime_error("--can-inject: cannot store " + frame.text + " under " +
                               device_root() + "/tmp");
    }
  }
  if (!injected_.empty()) {
    context_.console << "can: " << injected_.size() << " frame"
                     << (injected_.size() == 1 ? "" : "s") << " from another node stored for "
                     << kDevice << "\n";
  }
}

bool CanBusService::store(const std::string& frame) {
  can_standin::CanFrame parsed;
  can_standin::parse_frame(frame.c_str(), &parsed);
  return can_standin::store_frame(can_standin::exchange_path(kDevice, false),
                                  can_standin::exchange_path(kDevice, true), parsed);
}

std::string CanBusService::inject(const std::string& text, std::string* problem) {
  const std::string frame = normal_frame(text, problem);
  if (frame.empty()) return "";
  if (!store(frame)) {
    *problem = "cannot store " + frame + " under " + device_root() + "/tmp";
    return "";
  }
  return frame;
}

std::vector<can_standin::LoggedCommand> CanBusService::session_commands() const {
  if (shut_down_) return commands_at_end_;
  // The log only grows: as long as it did not, no command of the session's is in it.
  if (can_standin::command_log_size() == first_command_) return {};
  std::vector<can_standin::LoggedCommand> commands = can_standin::read_commands(first_command_);
  commands.erase(std::remove_if(commands.begin(), commands.end(),
                                [&](const can_standin::LoggedCommand& command) {
                                  return command.session != session_;
                                }),
                 commands.end());
  return commands;
}

std::vector<std::string> CanBusService::sent_frames() const {
  const std::string head = std::string("cansend2 ") + kDevice + " ";
  std::vector<std::string> frames;
  for (const can_standin::LoggedCommand& command : session_commands()) {
    if (command.line.rfind(head, 0) != 0) continue;
    const std::string given = trim(command.line.substr(head.size()));
    std::string problem;
    const std::string frame = normal_frame(given, &problem);
    frames.push_back((frame.empty() ? given : frame) +
                     (command.status == 0 ? "" : " (not acknowledged)"));
  }
  return frames;
}

void CanBusService::on_shutdown(std::ostream& report) {
  if (shut_down_) return;
  // What the session's macros ran, read once: the report, the frames sent and the checks after
  // the session all see this.
  commands_at_end_ = session_commands();
  shut_down_ = true;
  for (const InjectedFrame& frame : injected_) {
    report << "can: injected " << frame.text << " (" << frame.origin << ")\n";
  }
  for (const std::string& frame : sent_frames()) report << "can: sent " << frame << "\n";

  // Take the interface down only when this session's macros brought it up: another program may
  // be using the same device root.
  bool brought_up = false;
  for (const can_standin::LoggedCommand& command : commands_at_end_) {
    brought_up = brought_up || is_up(command.line);
  }
  if (!brought_up) return;
  can_standin::LinkState link = can_standin::load_link(kDevice);
  if (!link.up) return;
  link.up = false;  // what "ip link set can0 down" records; the receiver watches it
  if (!can_standin::save_link(kDevice, link)) {
    report << "can: could not take " << kDevice << " down\n";
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReceiverStopMs);
  struct stat pid_file;
  while (::stat(can_standin::pid_path(kDevice).c_str(), &pid_file) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool stopped = ::stat(can_standin::pid_path(kDevice).c_str(), &pid_file) != 0;
  report << "can: " << kDevice << " taken down"
         << (stopped ? ", receiver stopped" : ", the receiver has not stopped yet") << "\n";
}

}  // namespace panelsim
